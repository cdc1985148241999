// Every exported function against every misuse: bad indexes, an empty slot, a freed slot, a
// virtual camera (no device), an emulated camera, and the same camera after it was unplugged;
// each with null pointers, bad sizes and values at the extremes. The functions come from the
// table generated from the public headers (misuse_table.h), so a new function is tried without
// an edit here.
//
// Every call must return 0 or 1 without a crash (the sanitizer builds watch memory); a failure
// leaves a code of the table of error codes, and the expected one where it is plain; a failing
// call leaves its outputs as they were, except where the header says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "emulated.h"
#include "misuse_table.h"
#include "streaming.h"

namespace {

// ---- What the header says of single functions ----

// Functions without a camera index.
const std::set<std::string> NO_INDEX = {"CameraGetVersion", "CameraGetLastError", "CameraGetCount"};
// The index names an attached camera, not a slot.
const std::set<std::string> ATTACHED_POSITION = {"CameraGetName", "CameraGetID",
                                                 "CameraGetAttachedIdentity"};
// They open a slot: on an open camera's slot they fail with code 6.
const std::set<std::string> OPENERS = {"CameraInit", "CameraInitIO", "CameraInitVirtual"};
// They return 0 whatever happens (the code still tells).
const std::set<std::string> ALWAYS_ZERO = {"CameraGetVersion", "CameraGetLastError",
                                           "CameraGetCount", "CameraFree"};
const char* const TEARDOWN = "CameraFree";  // tried last on an open camera
// Fail without a new code in the cases the header names: no strobe output, anti-flicker off,
// fewer attached cameras than the position asked for (a lookup; bring-up stores 5), a
// serial-number buffer missing or shorter than 12 bytes.
const std::set<std::string> FAIL_WITHOUT_A_CODE = {
    "CameraGetStrobe", "CameraGetStrobePolarity", "CameraGetName",
    "CameraGetID",     "CameraGetAntiFlicker",    "CameraReadSerialNumber"};
// Flag getters that store false when they fail.
const std::set<std::string> FALSE_ON_FAILURE = {
    "CameraGetAGC",     "CameraGetAEC",         "CameraGetAWB",         "CameraGetMirrorX",
    "CameraGetMirrorY", "CameraGetEnhancement", "CameraGetGlobalReset", "CameraGetHighspeed"};
// Outputs the header lets a failing call write: the strobe state, the word count of the LV query,
// the image of a grey pass whose automatic exposure could not reach the camera.
const std::set<std::string> WRITE_ON_FAILURE = {"CameraGetStrobe", "CameraGetStrobePolarity",
                                                "CameraQueryImageLV", "CameraISP"};
// Pointers the header allows to be null, as "function argument".
const std::set<std::string> MAY_BE_NULL = {
    "CameraGetName serial",   "CameraGetName name",        "CameraGetID model_index",
    "CameraGetID product_id", "CameraQueryImage2 slot",    "CameraInitVirtual param",
    "CameraGetLUT table",     "CameraSetResolution width", "CameraSetResolution height"};

// ---- Codes ----

const std::set<int> TABLE_CODES = {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 17};
constexpr int UNTOUCHED = -99;  // stored before each call: a failure must replace it

int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

// ---- Arguments ----

constexpr unsigned char CANARY = 0xA5;
constexpr int CANARY_INT = 0x5A5A5A5A;
constexpr int TEXT_BYTES = 64;
const double CANARY_REAL = -12345.678;

bool is_pointer(Kind k) {
    switch (k) {
        case Kind::int_out:
        case Kind::real_out:
        case Kind::flag_out:
        case Kind::size_inout:
        case Kind::text:
        case Kind::bytes:
        case Kind::words:
        case Kind::param:
        case Kind::key:
            return true;
        default:
            return false;
    }
}

bool has_kind(const Function& f, Kind k) {
    return std::any_of(f.arguments.begin(), f.arguments.end(),
                       [k](const ArgumentKind& a) { return a.kind == k; });
}

// What a scenario's good arguments are made from.
struct Setting {
    int slot;
    bool camera_open;  // sizes come from the camera in `slot`
};

// The good arguments of `f` for `setting`: values that an open camera accepts, buffers of the
// right size, outputs filled with the canary.
struct Call {
    const Function& f;
    Arguments a;
    std::string what;  // "CameraX argument case"

    Call(const Function& function, const Setting& s) : f(function) {
        int width = 640, height = 480;
        if (s.camera_open && CameraGetImageSize(s.slot, &width, &height) != 0)
            width = 640, height = 480;
        const size_t capacity = std::max<size_t>(size_t(width) * size_t(height) * 4, 4096);
        for (size_t i = 0; i < f.arguments.size(); ++i) {
            switch (f.arguments[i].kind) {
                case Kind::index:
                    a.ints[i] = s.slot;
                    break;
                case Kind::value:
                    a.ints[i] = 1;
                    break;
                case Kind::real:
                    a.reals[i] = 1.0;
                    break;
                case Kind::flag:
                    a.flags[i] = true;
                    break;
                case Kind::format:
                    a.ints[i] = VEXACAP_FORMAT_COLOR;
                    break;
                case Kind::int_out:
                    a.ints[i] = CANARY_INT;
                    break;
                case Kind::real_out:
                    a.reals[i] = CANARY_REAL;
                    break;
                case Kind::flag_out:
                    a.flag_bytes[i] = CANARY;
                    break;
                case Kind::text:
                    a.buffers[i].assign(TEXT_BYTES, CANARY);
                    break;
                case Kind::bytes:
                case Kind::words:
                    a.buffers[i].assign(capacity, CANARY);
                    break;
                case Kind::param:
                    a.params[i] = good_param();
                    break;
                case Kind::key:
                    a.keys[i] = "none";
                    break;
                case Kind::size:
                case Kind::size_inout:
                    break;  // below, once the buffers are known
            }
        }
        for (size_t i = 0; i < f.arguments.size(); ++i) {
            const Kind k = f.arguments[i].kind;
            if (k == Kind::size || k == Kind::size_inout)
                a.ints[i] = good_size(f.arguments[i].name, s, width, height);
        }
    }

    static ISPParam good_param() {
        ISPParam p{};
        for (int i = 0; i < 9; ++i) p.ccm[i] = i % 4 == 0 ? 1.0 : 0.0;
        p.gamma = p.saturation = p.contrast = 1.0;
        p.wb_gain_r = p.wb_gain_g = p.wb_gain_b = 1.0;
        p.black_level = 5;
        return p;
    }

    // The first buffer of the call and its size in its own units.
    int buffer_units() const {
        for (size_t i = 0; i < f.arguments.size(); ++i) {
            const Kind k = f.arguments[i].kind;
            if (k == Kind::text || k == Kind::bytes) return int(a.buffers[i].size());
            if (k == Kind::words) return int(a.buffers[i].size() / 4);
        }
        return 0;
    }

    // Width and height: the frame's. The size of an image buffer (a call with a format): what
    // CameraGetImageBufferSize says for it. Any other size: the whole buffer.
    int good_size(const std::string& name, const Setting& s, int width, int height) const {
        if (name == "width") return width;
        if (name == "height") return height;
        const int format_at = format_position();
        if (format_at >= 0 && s.camera_open) {
            const bool words = has_kind(f, Kind::words);
            int size = 0;
            const int format = a.ints[format_at] | (words ? VEXACAP_FORMAT_FOUR_BYTES : 0);
            if (CameraGetImageBufferSize(s.slot, &size, format) == 0 && size > 0)
                return words ? size / 4 : size;
        }
        return buffer_units();
    }

    int format_position() const {
        for (size_t i = 0; i < f.arguments.size(); ++i)
            if (f.arguments[i].kind == Kind::format) return int(i);
        return -1;
    }
};

// The outcome of one call and the checks every call must pass.
struct Outcome {
    int result;
    int code;
};

// Calls with the code set to UNTOUCHED and checks: 0 or 1; a failure leaves a code of the table
// (unless the header names the case) and the outputs as they were (flag getters: false).
Outcome run(Call& call) {
    SCOPED_TRACE(call.what);
    const Arguments before = call.a;
    set_error(UNTOUCHED);
    const int result = call.f.call(call.a);
    const int code = last_code();
    EXPECT_TRUE(result == 0 || result == 1) << "returned " << result;
    const std::string name = call.f.name;
    if (ALWAYS_ZERO.count(name)) {
        EXPECT_EQ(result, 0);
    }
    if (result != 1) return {result, code};
    if (code != UNTOUCHED || !FAIL_WITHOUT_A_CODE.count(name)) {
        EXPECT_TRUE(TABLE_CODES.count(code)) << "a failure left code " << code;
    }
    if (WRITE_ON_FAILURE.count(name)) return {result, code};
    const Arguments& after = call.a;
    for (size_t i = 0; i < call.f.arguments.size(); ++i) {
        if (after.null[i]) continue;
        const char* arg = call.f.arguments[i].name;
        switch (call.f.arguments[i].kind) {
            case Kind::int_out:
            case Kind::size_inout:
                EXPECT_EQ(after.ints[i], before.ints[i]) << arg << " written by a failing call";
                break;
            case Kind::real_out:
                EXPECT_TRUE(std::memcmp(&after.reals[i], &before.reals[i], sizeof(double)) == 0)
                    << arg << " written by a failing call";
                break;
            case Kind::flag_out:
                if (FALSE_ON_FAILURE.count(name))
                    EXPECT_EQ(after.flag_bytes[i], 0) << arg << ": false on failure";
                else
                    EXPECT_EQ(after.flag_bytes[i], before.flag_bytes[i])
                        << arg << " written by a failing call";
                break;
            case Kind::text:
            case Kind::bytes:
            case Kind::words:
                EXPECT_TRUE(after.buffers[i] == before.buffers[i])
                    << arg << " written by a failing call";
                break;
            default:
                break;
        }
    }
    return {result, code};
}

// Expects a failure with one of `codes`.
void expect_failure(const Call& call, const Outcome& o, std::set<int> codes) {
    SCOPED_TRACE(call.what);
    if (!ALWAYS_ZERO.count(call.f.name)) {
        EXPECT_EQ(o.result, 1);
    }
    if (FAIL_WITHOUT_A_CODE.count(call.f.name)) codes.insert(UNTOUCHED);
    EXPECT_TRUE(codes.count(o.code)) << "left code " << o.code;
}

Call make(const Function& f, const Setting& s, const std::string& case_name) {
    Call call(f, s);
    call.what = std::string(f.name) + " " + case_name;
    return call;
}

bool has_index(const Function& f) {
    return !f.arguments.empty() && f.arguments[0].kind == Kind::index;
}

bool per_camera(const Function& f) {
    const std::string name = f.name;
    return has_index(f) && !ATTACHED_POSITION.count(name) && !OPENERS.count(name);
}

// ---- Misuse cases of one argument ----

const int BAD_INDEXES[] = {-1, 256, INT_MIN, INT_MAX};
const int BAD_VALUES[] = {INT_MIN, -1, INT_MAX, 0x10000};
const double BAD_REALS[] = {std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), -1.0, 1e308};
const int BAD_FORMATS[] = {0, -1, INT_MAX, 0x8, VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_COLOR};

// The good call, then each pointer null, each size wrong, each value at the extremes. The good
// call's failure code, when it fails, is accepted for the misuses too (a
// virtual camera fails with 4 whatever the arguments).
void try_all_misuses(const Function& f, const Setting& s) {
    Call good = make(f, s, "good arguments");
    const Outcome base = run(good);
    const std::string name = f.name;
    if (OPENERS.count(name) && s.camera_open)
        expect_failure(good, base, {VEXACAP_ERROR_SLOT_IN_USE});
    std::set<int> accepted = {VEXACAP_ERROR_ARGUMENT};
    if (base.result == 1) accepted.insert(base.code);
    const bool image_call = good.format_position() >= 0;

    for (size_t i = 0; i < f.arguments.size(); ++i) {
        const ArgumentKind& arg = f.arguments[i];
        if (is_pointer(arg.kind)) {
            Call call = make(f, s, std::string(arg.name) + " null");
            call.a.null[i] = true;
            const Outcome o = run(call);
            // A function that always returns 0 may skip a null output.
            if (!MAY_BE_NULL.count(name + " " + arg.name) && !ALWAYS_ZERO.count(name))
                expect_failure(call, o, accepted);
        }
        if (arg.kind == Kind::size || arg.kind == Kind::size_inout) {
            const int good_value = good.a.ints[i];
            for (const int bad : {0, -1, INT_MIN, INT_MAX, good_value + 1, good_value - 1}) {
                Call call = make(f, s, std::string(arg.name) + " " + std::to_string(bad));
                call.a.ints[i] = bad;
                const Outcome o = run(call);
                // An image size other than the image's is refused.
                if (image_call && bad != good_value) expect_failure(call, o, accepted);
            }
        }
        if (arg.kind == Kind::value) {
            for (const int bad : BAD_VALUES) {
                Call call = make(f, s, std::string(arg.name) + " " + std::to_string(bad));
                call.a.ints[i] = bad;
                run(call);
            }
        }
        if (arg.kind == Kind::format) {
            for (const int bad : BAD_FORMATS) {
                Call call = make(f, s, std::string(arg.name) + " " + std::to_string(bad));
                call.a.ints[i] = bad;
                run(call);
            }
        }
        if (arg.kind == Kind::real) {
            for (const double bad : BAD_REALS) {
                Call call = make(f, s, std::string(arg.name) + " " + std::to_string(bad));
                call.a.reals[i] = bad;
                run(call);
            }
        }
        if (arg.kind == Kind::key) {
            for (const std::string& bad :
                 {std::string(), std::string(10000, 'k'), std::string("\x01\xff")}) {
                Call call = make(f, s, std::string(arg.name) + " odd key");
                call.a.keys[i] = bad;
                run(call);
            }
        }
        if (arg.kind == Kind::param) {
            Call call = make(f, s, std::string(arg.name) + " out of range");
            ISPParam& p = call.a.params[i];
            for (double& v : p.ccm) v = std::numeric_limits<double>::quiet_NaN();
            p.gamma = p.contrast = std::numeric_limits<double>::infinity();
            p.saturation = -1;
            p.wb_gain_r = p.wb_gain_g = p.wb_gain_b = 1e308;
            p.black_level = INT_MIN;
            run(call);
        }
    }
}

// Back to settings under which no later call waits long: a misuse may have left the longest
// time-out or exposure, or triggered capture.
// Only what changed is set again: switching the snap mode takes a while.
void settle(int slot) {
    int value = 0;
    if (CameraGetTimeout(slot, &value) == 0 && value != 500) CameraSetTimeout(slot, 500);
    if (CameraGetExposure(slot, &value) == 0 && value > 100) CameraSetExposure(slot, 100);
    if (CameraGetSnapMode(slot, &value) == 0 && value == 2) CameraSetSnapMode(slot, 1);
    bool limited = false;
    double fps = 0;
    if (CameraGetFrameRate(slot, &limited, &fps) == 0 && limited)
        CameraSetFrameRate(slot, false, 30.0);
}

// Every function on the camera in `slot`, CameraFree last; the slot is empty afterwards.
void sweep_open_camera(int slot) {
    const Setting s{slot, true};
    for (const Function& f : FUNCTIONS) {
        if (f.name == std::string(TEARDOWN)) continue;
        try_all_misuses(f, s);
        settle(slot);
    }
    for (const Function& f : FUNCTIONS)
        if (f.name == std::string(TEARDOWN)) {
            Call call = make(f, s, "closing");
            EXPECT_EQ(run(call).result, 0);
        }
    EXPECT_EQ(contexts[slot].load(), nullptr);
}

// Every per-camera function on a slot without a camera fails with code 3.
void expect_empty_slot(int slot) {
    const Setting s{slot, false};
    for (const Function& f : FUNCTIONS) {
        if (!per_camera(f)) continue;
        Call call = make(f, s, "empty slot " + std::to_string(slot));
        expect_failure(call, run(call), {VEXACAP_ERROR_NO_CAMERA});
    }
}

constexpr int VIRTUAL_SLOT = 3;
constexpr int VIRTUAL_PRODUCT = 0x0E60;  // VXU2-030C: 640 x 480, colour

using Misuse = Streaming;

}  // namespace

TEST_F(Misuse, TableHoldsEveryExportedFunction) {
    std::set<std::string> names;
    for (const Function& f : FUNCTIONS) EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_GE(names.size(), 108u);
    for (const char* name : {"CameraGetVersion", "CameraISP", "CameraQueryImageLV",
                             "CameraInitVirtual", "CameraGetFPN"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // The lists above name only functions of the table.
    for (const auto* list : {&NO_INDEX, &ATTACHED_POSITION, &OPENERS, &ALWAYS_ZERO,
                             &FAIL_WITHOUT_A_CODE, &FALSE_ON_FAILURE, &WRITE_ON_FAILURE})
        for (const std::string& name : *list) EXPECT_EQ(names.count(name), 1u) << name;
    for (const Function& f : FUNCTIONS) EXPECT_EQ(has_index(f), !NO_INDEX.count(f.name)) << f.name;
}

TEST_F(Misuse, BadIndexesFailWithCode1) {
    ASSERT_EQ(CameraInitVirtual(VIRTUAL_SLOT, VIRTUAL_PRODUCT, nullptr), 0);
    for (const int index : BAD_INDEXES) {
        const Setting s{index, false};
        for (const Function& f : FUNCTIONS) {
            if (!has_index(f)) continue;
            Call call = make(f, s, "index " + std::to_string(index));
            expect_failure(call, run(call), {VEXACAP_ERROR_INDEX});
        }
    }
    EXPECT_NE(contexts[VIRTUAL_SLOT].load(), nullptr) << "no bad index reaches a slot";
}

TEST_F(Misuse, EmptySlotFailsWithCode3) {
    expect_empty_slot(7);
    expect_empty_slot(255);
}

TEST_F(Misuse, FreedSlotFailsWithCode3) {
    ASSERT_EQ(CameraInitVirtual(VIRTUAL_SLOT, VIRTUAL_PRODUCT, nullptr), 0);
    ASSERT_EQ(CameraFree(VIRTUAL_SLOT), 0);
    expect_empty_slot(VIRTUAL_SLOT);
}

TEST_F(Misuse, VirtualCamera) {
    ASSERT_EQ(CameraInitVirtual(VIRTUAL_SLOT, VIRTUAL_PRODUCT, nullptr), 0);
    sweep_open_camera(VIRTUAL_SLOT);
    expect_empty_slot(VIRTUAL_SLOT);
}

TEST_F(Misuse, EmulatedCamera) {
    plug_camera("VXU2-030C,fps=30");
    ASSERT_EQ(CameraInit(0), 0) << last_code();
    sweep_open_camera(0);
    expect_empty_slot(0);
}

TEST_F(Misuse, UnpluggedCamera) {
    vexasim::Camera& camera = plug_camera("VXU2-030C,fps=30");
    ASSERT_EQ(CameraInit(0), 0) << last_code();
    unplug(camera);
    sweep_open_camera(0);
    expect_empty_slot(0);
}
