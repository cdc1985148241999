// Picture files: PNG through libpng, BMP through the bmpfile module (24 bits a pixel, grey too)
// and binary PGM/PPM.
#include "image_files.h"

#include <bmpfile.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool put_all(std::FILE* f, const void* data, size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

bool write_pnm(std::FILE* f, const unsigned char* pixels, int width, int height, int channels) {
    const std::string head = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) +
                             " " + std::to_string(height) + "\n255\n";
    return put_all(f, head.data(), head.size()) &&
           put_all(f, pixels, size_t(width) * size_t(height) * size_t(channels));
}

// Through the one BMP writer: 24 bits a pixel, grey as equal red, green and blue.
bool write_bmp(const std::string& path, const unsigned char* pixels, int width, int height,
               int channels) {
    std::unique_ptr<bmpfile_t, void (*)(bmpfile_t*)> bmp(
        bmp_create(uint32_t(width), uint32_t(height), 24), bmp_destroy);
    if (!bmp) return false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = pixels + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; ++x, p += channels) {
            const uint8_t red = p[0], green = channels == 1 ? p[0] : p[1],
                          blue = channels == 1 ? p[0] : p[2];
            bmp_set_pixel(bmp.get(), uint32_t(x), uint32_t(y), rgb_pixel_t{blue, green, red, 0});
        }
    }
    return bmp_save(bmp.get(), path.c_str());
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
    if (kind == ImageFile::bmp) return write_bmp(path, pixels, width, height, channels);
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    bool ok;
    switch (kind) {
        case ImageFile::png:
            ok = write_png(f.get(), pixels, width, height, channels);
            break;
        default:
            ok = write_pnm(f.get(), pixels, width, height, channels);
    }
    return std::fclose(f.release()) == 0 && ok;
}
