// Every depth the BMP writer offers, read back by Qt's BMP reader: the decoded picture shows the
// pixels that were set (as the nearest table colour at 1, 4 and 8 bits, at 5-6-5 precision at 16).
#include <gtest/gtest.h>
#include <QImage>

#include <functional>
#include <memory>

#include "bmp_bytes.h"

namespace {

// What a depth can hold of a colour.
using Quantise = std::function<QRgb(uint8_t red, uint8_t green, uint8_t blue)>;

// Pairs a depth with the function that turns a colour that was set into the one the reader should
// give back.
struct DepthCase {
    uint32_t depth;
    Quantise expected;
};

QRgb exact(uint8_t r, uint8_t g, uint8_t b) {
    return qRgb(r, g, b);
}
QRgb five_six_five(uint8_t r, uint8_t g, uint8_t b) {
    // The dropped low bits are expected back as zeros, not filled in: 255 becomes 248 in red and
    // blue and 252 in green.
    return qRgb(r & ~7, g & ~3, b & ~7);
}
QRgb black_or_white(uint8_t r, uint8_t g, uint8_t b) {
    // Squared distances to black and to white. Their difference depends only on the sum of the
    // channels, so the choice turns at 382.5: a sum of 383 or more gives white, and a tie cannot
    // occur.
    const int dark = r * r + g * g + b * b,
              light = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
    return light < dark ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
}

// Colours chosen so that the nearest entry of the 16- and 256-colour tables is known.
struct Known {
    // The expected entries are written out by hand, so the test does not repeat the writer's
    // search. For (100, 100, 100), the 16-colour grey 128 is at squared distance 3 * 28 * 28 =
    // 2352, while (96, 96, 128) in the larger table is at 816.
    rgb_pixel_t pixel;
    QRgb at4, at8;
};
const Known KNOWN[] = {
    {rgb(250, 0, 0), qRgb(255, 0, 0), qRgb(255, 0, 0)},
    {rgb(100, 100, 100), qRgb(128, 128, 128), qRgb(96, 96, 128)},
    {rgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
    {rgb(200, 200, 200), qRgb(192, 192, 192), qRgb(192, 192, 192)},
    {rgb(0, 120, 130), qRgb(0, 128, 128), qRgb(0, 128, 128)},
    {rgb(64, 32, 0), qRgb(0, 0, 0), qRgb(64, 32, 0)},
    {rgb(10, 250, 250), qRgb(0, 255, 255), qRgb(0, 255, 255)},
};
constexpr uint32_t KNOWN_COUNT = sizeof KNOWN / sizeof KNOWN[0];

// Odd sizes, so that every depth pads its rows.
constexpr uint32_t WIDTH = 13, HEIGHT = 5;

rgb_pixel_t pattern(uint32_t x, uint32_t y) {
    // Colours change with position, so swapped channels or misplaced rows show up. The cast wraps
    // red in one place: at (12, 4) it is 228 + 28 = 256, stored as 0.
    return rgb(uint8_t(x * 19 + y * 7), uint8_t(255 - x * 11), uint8_t(y * 50 + x));
}

QImage saved_and_read(const bmpfile_t* bmp, const std::string& name) {
    const std::string path = temp_bmp_path(name);
    QImage image;
    // Naming the format makes Qt use its BMP reader. A failed save or load leaves the image null,
    // which callers check before they read pixels.
    if (bmp_save(bmp, path.c_str())) image.load(QString::fromStdString(path), "BMP");
    std::remove(path.c_str());
    return image;
}

TEST(BmpFileQImage, EveryDepthDecodesToThePixelsThatWereSet) {
    const DepthCase cases[] = {{16, five_six_five}, {24, exact}, {32, exact}};
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        Bmp bmp(bmp_create(WIDTH, HEIGHT, c.depth));
        ASSERT_TRUE(bmp);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x)
                ASSERT_TRUE(bmp_set_pixel(bmp.get(), x, y, pattern(x, y)));
        const QImage image = saved_and_read(bmp.get(), "true_colour");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(WIDTH, HEIGHT));
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                const rgb_pixel_t p = pattern(x, y);
                // The alpha byte is masked off: qRgb sets it to 255, while the pattern's pixels
                // carry 0.
                EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF,
                          c.expected(p.red, p.green, p.blue) & 0xFFFFFF)
                    << "pixel " << x << "," << y;
            }
    }
}

TEST(BmpFileQImage, TableDepthsDecodeToTheNearestTableColour) {
    for (uint32_t depth : {1u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        Bmp bmp(bmp_create(WIDTH, HEIGHT, depth));
        ASSERT_TRUE(bmp);
        // The known colours along a diagonal band; the rest of the bitmap stays white.
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = y; x < WIDTH; x += 3)
                ASSERT_TRUE(bmp_set_pixel(bmp.get(), x, y, KNOWN[(x + y) % KNOWN_COUNT].pixel));
        const QImage image = saved_and_read(bmp.get(), "table");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(WIDTH, HEIGHT));
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                // The loops stay within the bitmap, so the pointer is not null here.
                const rgb_pixel_t p = *bmp_get_pixel(bmp.get(), x, y);
                QRgb want = qRgb(255, 255, 255);
                // x >= y has to be tested first because the subtraction is unsigned: at (0, 1) it
                // wraps to 4294967295, a multiple of 3, and a white pixel would be taken for a
                // known colour.
                if (x >= y && (x - y) % 3 == 0) {
                    // Same index as in the loop that set the pixels. The sums x + y in rows 0 and
                    // 1 already reach all seven known colours.
                    const Known& k = KNOWN[(x + y) % KNOWN_COUNT];
                    want = depth == 1   ? black_or_white(p.red, p.green, p.blue)
                           : depth == 4 ? k.at4
                                        : k.at8;
                }
                EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF)
                    << "pixel " << x << "," << y;
            }
    }
}

}  // namespace
