// Picture files the tool writes: PNG, BMP and PGM/PPM, of 8-bit grey or 24-bit colour images.
#pragma once

#include <string>

// The kinds of picture file, with the extension each gets.
enum class ImageFile { pnm, png, bmp };
const char* image_extension(ImageFile kind, bool grey);  // ".pgm", ".ppm", ".png", ".bmp"

// Writes `width` x `height` pixels of `channels` bytes (1 grey, 3 red-green-blue), packed rows
// top row first. False when the file cannot be written.
bool write_image(ImageFile kind, const std::string& path, const unsigned char* pixels, int width,
                 int height, int channels);
