// Converters of packed 16-bit pixel formats (UYVY and four RGB layouts) to 24-bit colour.
#pragma once

#include <cstdint>

struct CameraContext;

// All five read width x height pixels of 2 bytes and write width x height pixels of 3 bytes
// (red, green, blue) in the same order, without mirroring or rotation; `context` and
// `format` are not used. A non-positive pixel count writes nothing. Channels of n bits are
// widened by a left shift of 8 - n (no bit replication).

// U, Y0, V, Y1 per pair of pixels; an odd last pixel is left untouched.
void UYVYtoRGB888(CameraContext* context, unsigned char* source, int width, int height,
                  unsigned char* destination, int format);
// 5-6-5, most significant bits in the first byte.
void RGB565toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                    unsigned char* destination, int format);
// 1-5-5-5, the top bit unused.
void RGB555toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                    unsigned char* destination, int format);
// 4 unused bits, then 4-4-4.
void RGBx444toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                     unsigned char* destination, int format);
// 4-4-4, then 4 unused bits: blue is the second byte's high nibble.
void RGB444xtoRGB888(CameraContext* context, unsigned char* source, int width, int height,
                     unsigned char* destination, int format);

// Bytes of the last-level cache of one core (8 MiB where the system does not say): outputs
// larger than this are written with non-temporal stores.
int64_t last_level_cache_bytes();
