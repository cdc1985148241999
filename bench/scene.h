// The picture the pass benchmarks convert: smooth, with a little noise, as a sensor delivers
// (what the noise reduction sees on a real frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> scene(int width, int height) {
    std::vector<uint8_t> frame(size_t(width) * height);
    std::mt19937 noise(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[size_t(y) * width + x] =
                uint8_t(40 + (x * 160) / width + (y * 40) / height + int(noise() % 3));
    return frame;
}
