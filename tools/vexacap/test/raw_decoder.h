// Raw files read back by Debian's raw decoders, as a user's raw tool would read them: dcraw for
// the samples and the colour filter pattern, LibRaw's raw-identify for what it makes of the tags.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_run.h"

namespace tool_test {

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint16_t> samples;  // row by row
    std::string error;              // empty when decoded
};

// Output and exit status of a shell command.
inline Outcome run_shell(const std::string& command) {
    const std::string out = scratch("decoder.out"), err = scratch("decoder.err");
    const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

// The samples as dcraw reads them in document mode: no scaling, no black subtraction, no
// turning, 16 bits a sample (a PGM of big-endian words).
inline Decoded dcraw_samples(const std::string& path) {
    Decoded d;
    const Outcome run = run_shell("dcraw -D -4 -t 0 -c '" + path + "'");
    int maxval = 0, consumed = 0;
    if (run.status != 0 ||
        std::sscanf(run.out.c_str(), "P5 %d %d %d%n", &d.width, &d.height, &maxval, &consumed) !=
            3 ||
        maxval != 65535) {
        d.error =
            "dcraw: status " + std::to_string(run.status) + ": " + run.err + run.out.substr(0, 40);
        return d;
    }
    const size_t count = size_t(d.width) * size_t(d.height), at = size_t(consumed) + 1;
    if (run.out.size() != at + 2 * count) return d.error = "dcraw: short PGM", d;
    d.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        d.samples[i] =
            uint16_t(uint8_t(run.out[at + 2 * i]) << 8 | uint8_t(run.out[at + 2 * i + 1]));
    return d;
}

// The value after `key` up to the line's end in `text`, or "(none)".
inline std::string line_value(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return "(none)";
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// What dcraw says of a file: `dcraw -i -v` ("Filter pattern: RG/GB", "Raw colors: 3") and, from
// a developing run, the levels it took ("darkness 16, saturation 255").
inline std::string dcraw_identify(const std::string& path) {
    return run_shell("dcraw -i -v '" + path + "'").out +
           run_shell("dcraw -v -4 -c '" + path + "'").err;
}

// The same from LibRaw: "Filter pattern: RGGBRGGB...", "black: 16", white balance as shot.
inline std::string libraw_identify(const std::string& path) {
    return run_shell("raw-identify -v '" + path + "'").out;
}

// Raw samples of a frame as the camera sent it: bytes, or 16-bit little-endian words.
inline std::vector<uint16_t> raw_samples(const std::string& bytes, int bytes_per_sample) {
    std::vector<uint16_t> samples(bytes.size() / size_t(bytes_per_sample));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = bytes_per_sample == 1
                         ? uint8_t(bytes[i])
                         : uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

// The first sample where `decoded` differs from `raw`, as text, or empty when all are equal.
inline std::string first_difference(const Decoded& decoded, const std::vector<uint16_t>& raw) {
    if (decoded.samples.size() != raw.size())
        return std::to_string(decoded.samples.size()) + " samples decoded, " +
               std::to_string(raw.size()) + " in the frame";
    for (size_t i = 0; i < raw.size(); ++i)
        if (decoded.samples[i] != raw[i])
            return "sample " + std::to_string(i) + " (x " +
                   std::to_string(i % size_t(decoded.width)) + ", y " +
                   std::to_string(i / size_t(decoded.width)) + "): decoded " +
                   std::to_string(decoded.samples[i]) + ", frame " + std::to_string(raw[i]);
    return "";
}

}  // namespace tool_test
