/* bmpfile: builds a bitmap in memory pixel by pixel and writes it as a Windows BMP file at 1, 4,
 * 8, 16, 24 or 32 bits a pixel. Depths 1, 4 and 8 store the nearest entry of a fixed standard
 * colour table. C interface; depends only on the C library. */
#ifndef BMPFILE_H
#define BMPFILE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One pixel, and one colour table entry (where `alpha` is the file format's reserved byte). */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} rgb_pixel_t;

/* The 14-byte file header. */
typedef struct {
    uint8_t magic[2]; /* "BM" */
    uint32_t filesz;
    uint16_t creator1; /* reserved, 0 */
    uint16_t creator2; /* reserved, 0 */
    uint32_t offset;   /* of the pixel data */
} bmp_header_t;

/* The 40-byte version-3 information header. */
typedef struct {
    uint32_t header_sz;
    int32_t width;
    int32_t height; /* positive: rows stored bottom-up */
    uint16_t nplanes;
    uint16_t depth;
    uint32_t compress_type; /* 3 (bit fields) at depth 16, else 0 */
    uint32_t bmp_bytesz;    /* size of the pixel data */
    uint32_t hres;          /* pixels a metre */
    uint32_t vres;
    uint32_t ncolors;
    uint32_t nimpcolors;
} bmp_dib_v3_header_t;

typedef struct _bmpfile bmpfile_t;

/* A white bitmap of width x height pixels at `depth` bits, 96 dpi. Null when the depth is not 1,
 * 4, 8, 16, 24 or 32, when a side exceeds INT32_MAX, when the file would exceed 4 GiB (its sizes
 * are 32-bit fields) or when memory runs out. */
bmpfile_t* bmp_create(uint32_t width, uint32_t height, uint32_t depth);
void bmp_destroy(bmpfile_t* bmp);

uint32_t bmp_get_width(const bmpfile_t* bmp);
uint32_t bmp_get_height(const bmpfile_t* bmp);
uint32_t bmp_get_depth(const bmpfile_t* bmp);
bmp_header_t bmp_get_header(const bmpfile_t* bmp);
bmp_dib_v3_header_t bmp_get_dib(const bmpfile_t* bmp);

/* Resolution in dots an inch, truncated from the stored pixels a metre. */
uint32_t bmp_get_dpi_x(const bmpfile_t* bmp);
uint32_t bmp_get_dpi_y(const bmpfile_t* bmp);
/* Stores x and y dots an inch as pixels a metre, truncated; a value too large for the 32-bit
 * field is stored as UINT32_MAX. */
void bmp_set_dpi(bmpfile_t* bmp, uint32_t x, uint32_t y);

/* Column x, row y (row 0 at the top). Null when outside the bitmap. */
rgb_pixel_t* bmp_get_pixel(bmpfile_t* bmp, uint32_t x, uint32_t y);
/* False, storing nothing, when (x, y) is outside the bitmap. */
bool bmp_set_pixel(bmpfile_t* bmp, uint32_t x, uint32_t y, rgb_pixel_t pixel);

/* Writes the whole file. False when the file cannot be opened for writing or a write fails. */
bool bmp_save(const bmpfile_t* bmp, const char* filename);

#ifdef __cplusplus
}
#endif

#endif /* BMPFILE_H */
