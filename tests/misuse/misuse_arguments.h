// The arguments of one call of an exported function in the misuse test: the kinds the generated
// table (misuse_table.h) gives each argument, and the object its calls take them from.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "vexacap_frame.h"
#include "vexacap_identity.h"

// What an argument is, as generate_table.py infers it from its type and name.
enum class Kind {
    index,       // int index, first: the camera slot (or the position of an attached camera)
    value,       // any other int
    real,        // double
    flag,        // bool
    format,      // int format: an output format word
    size,        // int size, length, count, width or height of a call with a buffer
    int_out,     // int*
    real_out,    // double*
    flag_out,    // bool*
    size_inout,  // int* size or length of a call with a buffer: the size in, maybe out
    text,        // char*: a character buffer
    bytes,       // unsigned char*: a byte buffer
    words,       // unsigned int*: a buffer of 32-bit words
    param,       // ISPParam*
    key,         // const char*: a key text
};

struct ArgumentKind {
    const char* name;
    Kind kind;
};

class Arguments;

struct Function {
    const char* name;
    std::vector<ArgumentKind> arguments;
    int (*call)(Arguments&);
};

// Storage for every argument position. Values are set by the test; pointers point into the
// storage, or are null where the test says so. Outputs start as a canary, so that a write shows.
class Arguments {
  public:
    static constexpr int MAX = 8;

    int integer(int i) const { return ints[i]; }
    double real(int i) const { return reals[i]; }
    bool flag(int i) const { return flags[i]; }
    int* int_ptr(int i) { return null[i] ? nullptr : &ints[i]; }
    double* real_ptr(int i) { return null[i] ? nullptr : &reals[i]; }
    bool* flag_ptr(int i) { return null[i] ? nullptr : reinterpret_cast<bool*>(&flag_bytes[i]); }
    char* text(int i) { return null[i] ? nullptr : reinterpret_cast<char*>(buffers[i].data()); }
    unsigned char* bytes(int i) { return null[i] ? nullptr : buffers[i].data(); }
    unsigned int* words(int i) {
        return null[i] ? nullptr : reinterpret_cast<unsigned int*>(buffers[i].data());
    }
    ISPParam* param(int i) { return null[i] ? nullptr : &params[i]; }
    CameraIdentity* identity(int i) {  // the bytes buffer, at least as large as the record
        return null[i] ? nullptr : reinterpret_cast<CameraIdentity*>(buffers[i].data());
    }
    VexaCapFrameInfo* frame_info(int i) {  // likewise
        return null[i] ? nullptr : reinterpret_cast<VexaCapFrameInfo*>(buffers[i].data());
    }
    const char* key(int i) const { return null[i] ? nullptr : keys[i].c_str(); }

    int ints[MAX] = {};
    double reals[MAX] = {};
    bool flags[MAX] = {};
    unsigned char flag_bytes[MAX] = {};  // a bool output, read back as its byte
    bool null[MAX] = {};
    std::vector<unsigned char> buffers[MAX];  // text, bytes and words, allocated to their size
    ISPParam params[MAX] = {};
    std::string keys[MAX];
};
