/* bmpfile: bitmaps in memory written as Windows BMP files (see bmpfile.h). */
#include "bmpfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Keeps a bitmap in memory as full-colour pixels and converts them to the chosen depth only while
   saving. bmp_create checks the sizes, allocates and fills both headers; from then on the header
   fields are the only record of width, height and depth, and the getters and encoders read them
   there. Pixels lie column after column, so bmp_get_pixel and encode_row must agree on the same
   index formula. bmp_save encodes the head and then each row into one shared buffer, last row
   first. */
#define FILE_HEADER_SIZE 14
#define DIB_HEADER_SIZE 40
/* Three 32-bit masks, stored where the smaller depths have their colour table. */
#define BITFIELD_MASKS_SIZE 12
#define PIXELS_PER_METRE_PER_DPI 39.37007874015748
/* 96 dpi is 3779.53 pixels a metre. Rounded up, it reads back as 96 after truncation; 3779 would
   read back as 95. */
#define DEFAULT_PIXELS_PER_METRE 3780 /* 96 dpi */

struct _bmpfile {
    bmp_header_t header;
    bmp_dib_v3_header_t dib;
    uint32_t row_size;    /* bytes a stored row, padding included */
    rgb_pixel_t* pixels;  /* `width` columns of `height` pixels each: pixels[x * height + y] */
    rgb_pixel_t* colours; /* 2^depth entries for depths 1, 4 and 8, else null */
};

static bool has_colour_table(uint32_t depth) {
    return depth == 1 || depth == 4 || depth == 8;
}

/* Takes red first although the struct stores blue first, so callers need not know the stored
   order. */
static rgb_pixel_t colour(uint8_t red, uint8_t green, uint8_t blue) {
    rgb_pixel_t c = {blue, green, red, 0};
    return c;
}

/* Entries 0 to 15 of the 16-colour table: bits 0, 1 and 2 of the index switch red, green and
 * blue on, at 128 for entries below 8 and at 255 from 9 up; entry 8 is light grey. */
static rgb_pixel_t colour16(uint32_t n) {
    if (n == 8) return colour(192, 192, 192);
    const uint8_t on = n < 8 ? 128 : 255;
    return colour(n & 1 ? on : 0, n & 2 ? on : 0, n & 4 ? on : 0);
}

static void fill_colour_table(rgb_pixel_t* table, uint32_t depth) {
    if (depth == 1) {
        table[0] = colour(0, 0, 0);
        table[1] = colour(255, 255, 255);
    } else if (depth == 4) {
        for (uint32_t n = 0; n < 16; ++n) table[n] = colour16(n);
    } else {
        /* Three bits of red, three of green and two of blue: entry 100 gives red 4 * 32 = 128,
           green 4 * 32 = 128 and blue 1 * 64 = 64. */
        for (uint32_t n = 0; n < 256; ++n)
            table[n] = colour((n % 8) * 32, ((n / 8) % 8) * 32, (n / 64) * 64);
        /* This and the loop below overwrite part of the colour cube, so they must come after it.
           Entry 7 comes from the list because colour16(7) would be the darker grey 128. */
        for (uint32_t n = 0; n < 7; ++n) table[n] = colour16(n);
        static const struct {
            uint32_t entry;
            uint8_t red, green, blue;
        } replaced[] = {
            {7, 192, 192, 192},   {8, 192, 220, 192},   {9, 166, 202, 240}, {246, 255, 251, 240},
            {247, 160, 160, 164}, {248, 128, 128, 128}, {249, 255, 0, 0},   {250, 0, 255, 0},
            {251, 255, 255, 0},   {252, 0, 0, 255},     {253, 255, 0, 255}, {254, 0, 255, 255},
            {255, 255, 255, 255},
        };
        for (size_t k = 0; k < sizeof replaced / sizeof replaced[0]; ++k)
            table[replaced[k].entry] = colour(replaced[k].red, replaced[k].green, replaced[k].blue);
    }
}

bmpfile_t* bmp_create(uint32_t width, uint32_t height, uint32_t depth) {
    if (!has_colour_table(depth) && depth != 16 && depth != 24 && depth != 32) return NULL;
    /* The header stores both sides as signed 32-bit numbers, and a negative height would mean rows
       stored top-down. */
    if (width > INT32_MAX || height > INT32_MAX) return NULL;

    /* Every size in 64 bits first: the file's sizes are 32-bit fields and the pixels must fit
     * the address space, so a bitmap that would overflow either is refused. */
    const uint64_t row_size = (((uint64_t)width * depth + 7) / 8 + 3) & ~(uint64_t)3;
    /* Rows are padded to a multiple of 4 bytes: 5 pixels at depth 24 take 15 bytes, stored as 16.
       With both sides at most INT32_MAX, this product still fits 64 bits. */
    const uint64_t image_size = row_size * height;
    const uint32_t ncolours = has_colour_table(depth) ? 1u << depth : 0;
    const uint32_t table_size = depth == 16 ? BITFIELD_MASKS_SIZE : 4 * ncolours;
    /* The pixel data starts at 14 + 40 + 1024 = 1078 at depth 8, at 66 at depth 16 and at 54 at
       depths 24 and 32. */
    const uint32_t offset = FILE_HEADER_SIZE + DIB_HEADER_SIZE + table_size;
    const uint64_t npixels = (uint64_t)width * height;
    if (offset + image_size > UINT32_MAX || npixels > SIZE_MAX / sizeof(rgb_pixel_t)) return NULL;

    /* Zeroed memory leaves the reserved fields and nimpcolors at 0, and the two pointers null
       until they are set. */
    bmpfile_t* bmp = calloc(1, sizeof *bmp);
    if (!bmp) return NULL;
    /* At least one element, so that an empty bitmap is not mistaken for a failed allocation. */
    bmp->pixels = malloc((npixels ? npixels : 1) * sizeof(rgb_pixel_t));
    bmp->colours = ncolours ? malloc(ncolours * sizeof(rgb_pixel_t)) : NULL;
    if (!bmp->pixels || (ncolours && !bmp->colours)) {
        /* Either pointer may be null here; bmp_destroy copes because free accepts null. */
        bmp_destroy(bmp);
        return NULL;
    }
    const rgb_pixel_t white = colour(255, 255, 255);
    for (uint64_t k = 0; k < npixels; ++k) bmp->pixels[k] = white;
    if (ncolours) fill_colour_table(bmp->colours, depth);

    bmp->row_size = (uint32_t)row_size;
    bmp->header.magic[0] = 'B';
    bmp->header.magic[1] = 'M';
    bmp->header.filesz = offset + (uint32_t)image_size;
    bmp->header.offset = offset;
    bmp->dib.header_sz = DIB_HEADER_SIZE;
    bmp->dib.width = (int32_t)width;
    bmp->dib.height = (int32_t)height;
    bmp->dib.nplanes = 1;
    bmp->dib.depth = (uint16_t)depth;
    bmp->dib.compress_type = depth == 16 ? 3 : 0;
    bmp->dib.bmp_bytesz = (uint32_t)image_size;
    bmp->dib.hres = DEFAULT_PIXELS_PER_METRE;
    bmp->dib.vres = DEFAULT_PIXELS_PER_METRE;
    bmp->dib.ncolors = ncolours;
    return bmp;
}

void bmp_destroy(bmpfile_t* bmp) {
    if (!bmp) return;
    free(bmp->pixels);
    free(bmp->colours);
    free(bmp);
}

uint32_t bmp_get_width(const bmpfile_t* bmp) {
    return (uint32_t)bmp->dib.width;
}
uint32_t bmp_get_height(const bmpfile_t* bmp) {
    return (uint32_t)bmp->dib.height;
}
uint32_t bmp_get_depth(const bmpfile_t* bmp) {
    return bmp->dib.depth;
}
bmp_header_t bmp_get_header(const bmpfile_t* bmp) {
    return bmp->header;
}
bmp_dib_v3_header_t bmp_get_dib(const bmpfile_t* bmp) {
    return bmp->dib;
}

uint32_t bmp_get_dpi_x(const bmpfile_t* bmp) {
    return (uint32_t)(bmp->dib.hres / PIXELS_PER_METRE_PER_DPI);
}

uint32_t bmp_get_dpi_y(const bmpfile_t* bmp) {
    return (uint32_t)(bmp->dib.vres / PIXELS_PER_METRE_PER_DPI);
}

static uint32_t pixels_per_metre(uint32_t dpi) {
    const double v = dpi * PIXELS_PER_METRE_PER_DPI;
    /* Converting a double beyond the range of uint32_t is undefined in C, so the limit is tested
       before the cast. It is reached at about 109 million dots an inch. */
    return v >= 4294967296.0 ? UINT32_MAX : (uint32_t)v;
}

void bmp_set_dpi(bmpfile_t* bmp, uint32_t x, uint32_t y) {
    bmp->dib.hres = pixels_per_metre(x);
    bmp->dib.vres = pixels_per_metre(y);
}

rgb_pixel_t* bmp_get_pixel(bmpfile_t* bmp, uint32_t x, uint32_t y) {
    const uint32_t width = bmp_get_width(bmp), height = bmp_get_height(bmp);
    if (x >= width || y >= height) return NULL;
    /* Widened before multiplying, so that the index is not cut to 32 bits. In a bitmap 4 pixels
       high, (2, 1) is element 2 * 4 + 1 = 9. */
    return &bmp->pixels[(size_t)x * height + y];
}

bool bmp_set_pixel(bmpfile_t* bmp, uint32_t x, uint32_t y, rgb_pixel_t pixel) {
    rgb_pixel_t* p = bmp_get_pixel(bmp, x, y);
    if (!p) return false;
    *p = pixel;
    return true;
}

/* The index of the colour table entry nearest to `pixel` (squared distance over red, green and
 * blue; ties to the lowest index; alpha ignored). */
static uint8_t nearest_colour(const bmpfile_t* bmp, rgb_pixel_t pixel) {
    const uint32_t ncolours = bmp->dib.ncolors;
    /* The largest possible distance is 3 * 255 * 255 = 195075, so entry 0 always replaces this
       start value. */
    uint32_t best = 0, best_distance = 999999;
    for (uint32_t n = 0; n < ncolours; ++n) {
        const rgb_pixel_t c = bmp->colours[n];
        const int dr = pixel.red - c.red, dg = pixel.green - c.green, db = pixel.blue - c.blue;
        const uint32_t distance = (uint32_t)(dr * dr + dg * dg + db * db);
        if (distance < best_distance) {
            best = n;
            best_distance = distance;
            if (distance == 0) break;
        }
    }
    return (uint8_t)best;
}

/* Little-endian whatever the host's byte order. */
static uint8_t* put16(uint8_t* out, uint16_t v) {
    out[0] = (uint8_t)v;
    out[1] = (uint8_t)(v >> 8);
    return out + 2;
}

static uint8_t* put32(uint8_t* out, uint32_t v) {
    /* Lowest byte first: 0x000007E0 becomes E0 07 00 00. */
    for (int k = 0; k < 4; ++k) out[k] = (uint8_t)(v >> (8 * k));
    return out + 4;
}

/* Headers and colour table (or bit masks): everything before the pixel data. */
static void encode_head(const bmpfile_t* bmp, uint8_t* out) {
    const bmp_header_t* h = &bmp->header;
    const bmp_dib_v3_header_t* d = &bmp->dib;
    *out++ = h->magic[0];
    *out++ = h->magic[1];
    /* Fields are written one by one because the compiler may pad the structs, so their memory
       layout need not match the file's. */
    out = put32(out, h->filesz);
    out = put16(out, h->creator1);
    out = put16(out, h->creator2);
    out = put32(out, h->offset);
    out = put32(out, d->header_sz);
    out = put32(out, (uint32_t)d->width);
    out = put32(out, (uint32_t)d->height);
    out = put16(out, d->nplanes);
    out = put16(out, d->depth);
    out = put32(out, d->compress_type);
    out = put32(out, d->bmp_bytesz);
    out = put32(out, d->hres);
    out = put32(out, d->vres);
    out = put32(out, d->ncolors);
    out = put32(out, d->nimpcolors);
    if (d->depth == 16) {
        out = put32(out, 0x0000F800); /* red */
        out = put32(out, 0x000007E0); /* green */
        put32(out, 0x0000001F);       /* blue */
    }
    /* Runs zero times at depths 16, 24 and 32, where ncolors is 0. What is written in total must
       equal header.offset, the size bmp_save allots and writes. */
    for (uint32_t n = 0; n < d->ncolors; ++n) {
        const rgb_pixel_t c = bmp->colours[n];
        *out++ = c.blue;
        *out++ = c.green;
        *out++ = c.red;
        *out++ = 0;
    }
}

/* Row y as stored in the file; `row` holds row_size zero bytes on entry. */
static void encode_row(const bmpfile_t* bmp, uint32_t y, uint8_t* row) {
    const uint32_t width = bmp_get_width(bmp), height = bmp_get_height(bmp);
    /* Row y starts at element y of the first column; each step to the right skips a whole column
       of `height` elements. */
    const rgb_pixel_t* column0 = bmp->pixels + y;
    for (uint32_t x = 0; x < width; ++x) {
        const rgb_pixel_t p = column0[(size_t)x * height];
        switch (bmp->dib.depth) {
            case 1:
                /* The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted by 5.
                   The OR relies on the row being zeroed. */
                row[x / 8] |= (uint8_t)(nearest_colour(bmp, p) << (7 - x % 8));
                break;
            case 4:
                /* Two pixels a byte, the even x in the upper half. */
                row[x / 2] |= (uint8_t)(nearest_colour(bmp, p) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = nearest_colour(bmp, p);
                break;
            case 16:
                /* Five bits of red, six of green, five of blue, matching the masks in encode_head:
                   255, 128, 0 becomes 31 * 2048 + 32 * 32 = 0xFC00. */
                put16(row + 2 * (size_t)x,
                      (uint16_t)((p.red / 8) * 2048 + (p.green / 4) * 32 + p.blue / 8));
                break;
            case 24:
                row[3 * (size_t)x] = p.blue;
                row[3 * (size_t)x + 1] = p.green;
                row[3 * (size_t)x + 2] = p.red;
                break;
            default:
                /* Only depth 32 gets here, since bmp_create refuses other depths. The struct's
                   byte order is already that of the file. */
                memcpy(row + 4 * (size_t)x, &p, 4); /* blue, green, red, alpha */
        }
    }
}

bool bmp_save(const bmpfile_t* bmp, const char* filename) {
    FILE* f = fopen(filename, "wb");
    if (!f) return false;
    const uint32_t head_size = bmp->header.offset;
    /* One buffer serves the head and then each row, so it takes the larger of the two sizes. */
    uint8_t* buffer = malloc(head_size > bmp->row_size ? head_size : bmp->row_size);
    bool ok = buffer != NULL;
    if (ok) {
        encode_head(bmp, buffer);
        ok = fwrite(buffer, 1, head_size, f) == head_size;
    }
    /* Runs from height - 1 down to 0, as a positive height asks for. Once a write has failed, ok
       ends the loop. */
    for (uint32_t y = bmp_get_height(bmp); ok && y-- > 0;) {
        /* Clears the previous row's bits, which encode_row would otherwise OR into, and sets the
           padding bytes to 0. */
        memset(buffer, 0, bmp->row_size);
        encode_row(bmp, y, buffer);
        ok = fwrite(buffer, 1, bmp->row_size, f) == bmp->row_size;
    }
    free(buffer);
    /* fclose stands first so that the file is closed even after a failure; its result counts
       because buffered data may only be written now. */
    return fclose(f) == 0 && ok;
}
