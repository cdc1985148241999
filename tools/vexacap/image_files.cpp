// Picture files: PNG through libpng, BMP (bottom-up rows padded to four bytes, blue first; grey
// with a 256-entry grey palette) and binary PGM/PPM.
#include "image_files.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool put_all(std::FILE* f, const void* data, size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

bool write_pnm(std::FILE* f, const unsigned char* pixels, int width, int height, int channels) {
    const std::string head = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) +
                             " " + std::to_string(height) + "\n255\n";
    return put_all(f, head.data(), head.size()) &&
           put_all(f, pixels, size_t(width) * size_t(height) * size_t(channels));
}

bool write_bmp(std::FILE* f, const unsigned char* pixels, int width, int height, int channels) {
    const uint32_t stride = (uint32_t(width) * uint32_t(channels) + 3) & ~3u;
    const uint32_t palette = channels == 1 ? 256 * 4 : 0;
    const uint32_t offset = 14 + 40 + palette, image = stride * uint32_t(height);
    std::vector<uint8_t> head;
    head.push_back('B'), head.push_back('M');
    put_le(head, offset + image, 4);
    put_le(head, 0, 4);
    put_le(head, offset, 4);
    put_le(head, 40, 4);  // BITMAPINFOHEADER
    put_le(head, uint32_t(width), 4);
    put_le(head, uint32_t(height), 4);  // positive: bottom-up rows
    put_le(head, 1, 2);
    put_le(head, uint32_t(channels * 8), 2);
    put_le(head, 0, 4);  // no compression
    put_le(head, image, 4);
    put_le(head, 2835, 4);  // 72 dpi
    put_le(head, 2835, 4);
    put_le(head, channels == 1 ? 256 : 0, 4);
    put_le(head, 0, 4);
    for (uint32_t v = 0; v < palette / 4; ++v) put_le(head, v | v << 8 | v << 16, 4);
    if (!put_all(f, head.data(), head.size())) return false;
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* p = pixels + size_t(y) * size_t(width) * size_t(channels);
        if (channels == 1) {
            std::copy(p, p + width, row.begin());
        } else {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = p[3 * x + 2];
                row[3 * x + 1] = p[3 * x + 1];
                row[3 * x + 2] = p[3 * x];
            }
        }
        if (!put_all(f, row.data(), row.size())) return false;
    }
    return true;
}

bool write_png(std::FILE* f, const unsigned char* pixels, int width, int height, int channels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + size_t(y) * size_t(width) * size_t(channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

const char* image_extension(ImageFile kind, bool grey) {
    switch (kind) {
        case ImageFile::png:
            return ".png";
        case ImageFile::bmp:
            return ".bmp";
        default:
            return grey ? ".pgm" : ".ppm";
    }
}

bool write_image(ImageFile kind, const std::string& path, const unsigned char* pixels, int width,
                 int height, int channels) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return false;
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    bool ok;
    switch (kind) {
        case ImageFile::png:
            ok = write_png(f.get(), pixels, width, height, channels);
            break;
        case ImageFile::bmp:
            ok = write_bmp(f.get(), pixels, width, height, channels);
            break;
        default:
            ok = write_pnm(f.get(), pixels, width, height, channels);
    }
    return std::fclose(f.release()) == 0 && ok;
}
