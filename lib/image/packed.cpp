// Converters of packed 16-bit pixel formats to 24-bit colour.
#include "image/packed.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "image/demosaic.h"
#include "image/kernels.h"

namespace {

// Widened before the multiplication, so large frames do not overflow int. The zero for a
// non-positive size makes all loops and kernels below do nothing.
int64_t pixel_count(int width, int height) {
    return width > 0 && height > 0 ? int64_t(width) * height : 0;
}

// What the fast kernels did of `count` (pixels, or UYVY groups).
int64_t fast_part(PackedFormat format, const unsigned char* s, unsigned char* d, int64_t count) {
#if defined(__x86_64__)
    // The result counts units from the start, in the same unit as count; the callers go on from
    // there with plain code.
    if (isp_simd_level() >= IspSimd::avx2) {
        // Output bytes: 3 a pixel, 6 a UYVY group.
        const int64_t out_bytes = count * (format == PACKED_UYVY ? 6 : 3);
        // 1920 x 1080 pixels make 6220800 output bytes, which stay below a cache of 8 MiB and use
        // plain stores; 3840 x 2160 make 24883200 and are streamed.
        return avx2_packed(format, s, d, count, out_bytes > last_level_cache_bytes());
    }
#else
    (void)format, (void)s, (void)d, (void)count;
#endif
    // With nothing done, the plain loops of the callers convert the whole frame.
    return 0;
}

// Per pixel from its two bytes, after the pixels the fast kernel did.
template <typename Pixel>
void convert(PackedFormat format, const unsigned char* s, int width, int height, unsigned char* d,
             Pixel pixel) {
    // The pixel function gets its two bytes in memory order and writes three; it must give the
    // same result as the fast kernel, as one frame may be split between them.
    const int64_t n = pixel_count(width, height);
    const int64_t done = fast_part(format, s, d, n);
    s += 2 * done;
    d += 3 * done;
    for (int64_t i = done; i < n; ++i, s += 2, d += 3) pixel(s[0], s[1], d);
}

// Truncated toward zero, then limited to a byte. The values stay far inside the int range.
inline unsigned char clamp_byte(double v) {
    const int i = static_cast<int>(v);
    return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

}  // namespace

int64_t last_level_cache_bytes() {
    // Found out on the first call and kept; the initialisation of a local static is thread-safe.
    static const int64_t bytes = [] {
        // The cache of one core as the kernel reports it ("32768K"); sysconf may give the
        // whole package's on a virtual machine.
        if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
            long kib = 0;
            // A size of "32768K" gives 32768 << 10 = 33554432 bytes. Text that does not parse, or
            // a zero, falls through to the next source.
            const bool ok = std::fscanf(f, "%ldK", &kib) == 1 && kib > 0;
            std::fclose(f);
            if (ok) return int64_t(kib) << 10;
        }
#if defined(_SC_LEVEL3_CACHE_SIZE)
        const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (l3 > 0) return int64_t(l3);
#endif
        return int64_t(8) << 20;
    }();
    return bytes;
}

void UYVYtoRGB888(CameraContext*, unsigned char* source, int width, int height,
                  unsigned char* destination, int) {
    // Four source bytes make two pixels, and the division rounds down: 5 pixels are 10 bytes,
    // hence 2 groups and 4 converted pixels.
    const int64_t groups = pixel_count(width, height) * 2 / 4;
    const int64_t done = fast_part(PACKED_UYVY, source, destination, groups);
    const unsigned char* s = source + 4 * done;
    unsigned char* d = destination + 6 * done;
    for (int64_t i = done; i < groups; ++i, s += 4, d += 6) {
        // The bytes are promoted to int before the subtraction, so the colour differences can be
        // negative. Both pixels of the group share them.
        const double cb = s[0] - 128, cr = s[2] - 128;
        for (int k = 0; k < 2; ++k) {
            const double y = s[1 + 2 * k];
            // Luma is shifted by 16 but not stretched: with both colour bytes at 128, luma 16
            // gives 0 and luma 235 gives 219 in all three channels.
            d[3 * k + 0] = clamp_byte(cr * 1.370705 + (y - 16));
            d[3 * k + 1] = clamp_byte(y - cr * 0.698001 - cb * 0.337633 - 16);
            d[3 * k + 2] = clamp_byte((y - 16) + cb * 1.732446);
        }
    }
}

void RGB565toRGB888(CameraContext*, unsigned char* source, int width, int height,
                    unsigned char* destination, int) {
    convert(PACKED_RGB565, source, width, height, destination,
            [](unsigned b0, unsigned b1, unsigned char* o) {
                o[0] = static_cast<unsigned char>(b0 & 0xF8);
                // Green straddles the bytes, its upper three bits in b0 and its lower three in b1:
                // 0x07, 0xE0 gives 0xE0 | 0x1C = 252, the largest green.
                o[1] = static_cast<unsigned char>(((b0 & 0x07) << 5) | ((b1 >> 3) & 0x1C));
                o[2] = static_cast<unsigned char>((b1 & 0x1F) << 3);
            });
}

void RGB555toRGB888(CameraContext*, unsigned char* source, int width, int height,
                    unsigned char* destination, int) {
    convert(PACKED_RGB555, source, width, height, destination,
            [](unsigned b0, unsigned b1, unsigned char* o) {
                o[0] = static_cast<unsigned char>((b0 & 0x7C) << 1);
                // Two green bits come from b0 and three from b1: 0x03, 0xE0 gives 0xC0 | 0x38 =
                // 248.
                o[1] = static_cast<unsigned char>(((b0 & 0x03) << 6) | ((b1 >> 2) & 0x38));
                o[2] = static_cast<unsigned char>((b1 & 0x1F) << 3);
            });
}

void RGBx444toRGB888(CameraContext*, unsigned char* source, int width, int height,
                     unsigned char* destination, int) {
    convert(PACKED_RGBX444, source, width, height, destination,
            [](unsigned b0, unsigned b1, unsigned char* o) {
                // Each nibble moves to the top of its byte: 0x0A, 0xBC becomes 0xA0, 0xB0, 0xC0.
                o[0] = static_cast<unsigned char>((b0 & 0x0F) << 4);
                o[1] = static_cast<unsigned char>(b1 & 0xF0);
                o[2] = static_cast<unsigned char>((b1 & 0x0F) << 4);
            });
}

void RGB444xtoRGB888(CameraContext*, unsigned char* source, int width, int height,
                     unsigned char* destination, int) {
    convert(PACKED_RGB444X, source, width, height, destination,
            [](unsigned b0, unsigned b1, unsigned char* o) {
                // Here the unused nibble comes last: 0xAB, 0xC0 becomes 0xA0, 0xB0, 0xC0.
                o[0] = static_cast<unsigned char>(b0 & 0xF0);
                o[1] = static_cast<unsigned char>((b0 & 0x0F) << 4);
                o[2] = static_cast<unsigned char>(b1 & 0xF0);
            });
}
