// DNG through libtiff (Debian libtiff-dev): one uncompressed image in the first directory, the
// raw samples unchanged, with the tags a raw decoder needs to develop them.
//
// The colour tags are neutral: the camera has no calibration to give, so ColorMatrix1 is the
// identity (camera red, green and blue taken as XYZ) and AsShotNeutral is the white balance the
// camera was set to. A decoder's own matrix or a user's profile improves the colours; the
// samples are what matters. A monochrome frame is a LinearRaw image of one sample: the DNG form
// of a monochrome sensor that raw decoders open as such (a plain 16-bit TIFF they would refuse
// as not raw), and it needs no colour tags.
#include "dng_writer.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "VexaCap.h"

namespace {

constexpr uint16_t PHOTOMETRIC_LINEAR_RAW = 34892;  // DNG's, unnamed in tiff.h

// CFAPattern of each Bayer order, top-left first, in CFAPlaneColor's numbers.
constexpr uint8_t RED = 0, GREEN = 1, BLUE = 2;
const struct {
    int colour_mode;
    uint8_t pattern[4];
} BAYER_ORDERS[] = {
    {VEXACAP_COLOR_RGGB, {RED, GREEN, GREEN, BLUE}},
    {VEXACAP_COLOR_BGGR, {BLUE, GREEN, GREEN, RED}},
    {VEXACAP_COLOR_GRBG, {GREEN, RED, BLUE, GREEN}},
    {VEXACAP_COLOR_GBRG, {GREEN, BLUE, RED, GREEN}},
};

const uint8_t* bayer_pattern(int colour_mode) {
    for (const auto& order : BAYER_ORDERS)
        if (order.colour_mode == colour_mode) return order.pattern;
    return nullptr;
}

bool is_mono(int colour_mode) {
    return colour_mode == VEXACAP_COLOR_MONO8 || colour_mode == VEXACAP_COLOR_MONO12;
}

// libtiff's complaints become the reason of the failure instead of lines on stderr.
int keep_message(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    std::string& why = *static_cast<std::string*>(user_data);
    if (why.empty()) why = std::string(module ? module : "libtiff") + ": " + text;
    return 1;
}
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// The frame's problem, or empty when the writer can describe it.
std::string check(const RawFrame& f) {
    if (!f.samples || f.width <= 0 || f.height <= 0 || f.width > 65535 || f.height > 65535)
        return "the frame has no pixels or is over 65535 pixels wide or high";
    if (!bayer_pattern(f.colour_mode) && !is_mono(f.colour_mode))
        return "colour mode " + std::to_string(f.colour_mode) +
               " is neither a Bayer order nor monochrome";
    if ((f.width % 2 || f.height % 2) && !is_mono(f.colour_mode))
        return "a Bayer frame has an even width and height";
    const bool bits_fit = f.bytes_per_sample == 1   ? f.bits == 8
                          : f.bytes_per_sample == 2 ? f.bits > 8 && f.bits <= 16
                                                    : false;
    if (!bits_fit)
        return std::to_string(f.bits) + " bits in " + std::to_string(f.bytes_per_sample) +
               " byte(s) a sample: 8 bits in 1 byte or 9 to 16 bits in 2 bytes are written";
    return "";
}

}  // namespace

bool write_dng(const std::string& path, const RawFrame& f, const RawLook& look, std::string& why) {
    why = check(f);
    if (!why.empty()) return false;
    const uint32_t white = (uint32_t(1) << f.bits) - 1;
    if (!(look.black_level >= 0 && look.black_level < white))
        return why = "black level " + std::to_string(look.black_level) + " is not below " +
                     std::to_string(white),
               false;
    for (double n : look.neutral)
        if (!(n > 0)) return why = "the white balance has a colour of no weight", false;

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) return why = "out of memory", false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_message, &why);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "w", options.get()));
    if (!tif) {
        if (why.empty()) why = "cannot create " + path;
        return false;
    }
    TIFF* t = tif.get();
    const uint16_t bits_per_sample = uint16_t(8 * f.bytes_per_sample);
    const uint8_t dng_version[4] = {1, 4, 0, 0}, backward_version[4] = {1, 1, 0, 0};
    const std::string make = "VexaCap", unique_model = make + " " + look.model;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);  // the main image
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(f.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(f.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits_per_sample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_MAKE, make.c_str());
    TIFFSetField(t, TIFFTAG_MODEL, look.model.c_str());
    TIFFSetField(t, TIFFTAG_SOFTWARE, "vexacap");
    TIFFSetField(t, TIFFTAG_DNGVERSION, dng_version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, backward_version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, unique_model.c_str());
    const float black = float(look.black_level);
    TIFFSetField(t, TIFFTAG_BLACKLEVEL, 1, &black);
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    if (const uint8_t* pattern = bayer_pattern(f.colour_mode)) {
        const uint16_t repeat[2] = {2, 2};
        const uint8_t planes[3] = {RED, GREEN, BLUE};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float neutral[3] = {float(look.neutral[0]), float(look.neutral[1]),
                                  float(look.neutral[2])};
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
        TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
        TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
        TIFFSetField(t, TIFFTAG_CFAPLANECOLOR, 3, planes);
        TIFFSetField(t, TIFFTAG_CFALAYOUT, uint16_t(1));  // rectangular
        TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, identity);
        TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, uint16_t(21));  // D65
        TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LINEAR_RAW);
    }

    // Each row through a copy, which libtiff may change: bytes as they are, 16-bit samples as
    // host words (libtiff records the byte order it wrote).
    const size_t row_samples = size_t(f.width),
                 row_bytes = row_samples * size_t(f.bytes_per_sample);
    std::vector<uint8_t> bytes(f.bytes_per_sample == 1 ? row_bytes : 0);
    std::vector<uint16_t> words(f.bytes_per_sample == 2 ? row_samples : 0);
    bool written = true;
    for (int y = 0; y < f.height && written; ++y) {
        const unsigned char* row = f.samples + size_t(y) * row_bytes;
        void* out = bytes.data();
        if (f.bytes_per_sample == 1) {
            std::copy(row, row + row_bytes, bytes.begin());
        } else {
            for (size_t x = 0; x < row_samples; ++x)
                words[x] = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
            out = words.data();
        }
        written = TIFFWriteScanline(t, out, uint32_t(y), 0) == 1;
    }
    written = written && TIFFWriteDirectory(t);
    tif.reset();  // closing flushes: a failure there is reported through `why` too
    if (written && why.empty()) return true;
    if (why.empty()) why = "cannot write " + path;
    // No half-written file that a decoder would take for a frame (a device stays as it is).
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
    return false;
}
