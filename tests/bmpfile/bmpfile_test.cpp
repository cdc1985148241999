// The BMP writer: header values and the file's bytes at every depth, nearest-colour matching,
// resolution, and sizes and coordinates out of range.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "bmp_bytes.h"

namespace {

// Creates bitmaps at each depth, saves them and compares the file's bytes with values worked out
// by hand. A file is a 14-byte file header, a 40-byte picture header, then a colour table or bit
// masks if the depth has them, and the rows from the bottom up. Extra data therefore starts at
// byte 54, and the pixels start there too when there is none. Tests assert the file's size before
// they index into it, because operator[] does not check its range. Sizes, depths and coordinates
// out of range must be refused without changing anything.
struct Layout {
    uint32_t width, height, depth;
    // For 33 x 2 at 1 bit, 33 bits take 5 bytes, padded to a row of 8, so the image is 16 bytes.
    // Two table entries put the pixels at 54 + 8 = 62, and the file is 62 + 16 = 78 bytes.
    uint32_t row_size, image_size, offset, file_size, colours_used, compression;
};

// Row size = ceil(width * depth / 8) up to a multiple of 4; the offset counts the colour table
// (4 bytes an entry) or, at 16 bits, the three bit masks.
const Layout LAYOUTS[] = {
    {3, 2, 24, 12, 24, 54, 78, 0, 0},     {2, 2, 16, 4, 8, 66, 74, 0, 3},
    {3, 1, 16, 8, 8, 66, 74, 0, 3},       {10, 1, 1, 4, 4, 62, 66, 2, 0},
    {33, 2, 1, 8, 16, 62, 78, 2, 0},      {9, 1, 4, 8, 8, 118, 126, 16, 0},
    {5, 3, 8, 8, 24, 1078, 1102, 256, 0}, {3, 2, 32, 12, 24, 54, 78, 0, 0},
    {1, 1, 24, 4, 4, 54, 58, 0, 0},
};

TEST(BmpFile, HeadersAndFileSizeFollowWidthHeightAndDepth) {
    for (const Layout& l : LAYOUTS) {
        SCOPED_TRACE(testing::Message() << l.width << "x" << l.height << " at " << l.depth);
        Bmp bmp(bmp_create(l.width, l.height, l.depth));
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp_get_width(bmp.get()), l.width);
        EXPECT_EQ(bmp_get_height(bmp.get()), l.height);
        EXPECT_EQ(bmp_get_depth(bmp.get()), l.depth);
        const bmp_header_t h = bmp_get_header(bmp.get());
        EXPECT_EQ(h.magic[0], 'B');
        EXPECT_EQ(h.magic[1], 'M');
        EXPECT_EQ(h.filesz, l.file_size);
        EXPECT_EQ(h.offset, l.offset);
        // The OR is zero only if both fields are zero.
        EXPECT_EQ(h.creator1 | h.creator2, 0);
        const bmp_dib_v3_header_t d = bmp_get_dib(bmp.get());
        EXPECT_EQ(d.header_sz, 40u);
        EXPECT_EQ(d.nplanes, 1);
        EXPECT_EQ(d.bmp_bytesz, l.image_size);
        EXPECT_EQ(d.compress_type, l.compression);
        EXPECT_EQ(d.ncolors, l.colours_used);
        EXPECT_EQ(d.nimpcolors, 0u);
        // The unit is pixels per metre: 96 dots an inch is 96 / 0.0254 = 3779.5, held as 3780.
        EXPECT_EQ(d.hres, 3780u);

        // The same values, little-endian, in the saved file, which has exactly that size.
        const std::vector<uint8_t> f = saved_bytes(bmp.get(), "layout");
        // Stops the test if the file is short, since the checks of f[0] and f[1] below do not
        // check their range.
        ASSERT_EQ(f.size(), l.file_size);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), l.file_size);
        // One 32-bit read covers the two adjacent 16-bit creator fields.
        EXPECT_EQ(le32(f, 6), 0u);
        EXPECT_EQ(le32(f, 10), l.offset);
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), l.width);
        // The height is stored as a positive number, which in a BMP means that the bottom row
        // comes first.
        EXPECT_EQ(le32(f, 22), l.height);
        // Planes and depth are two bytes each, so reading either with le32 would mix in the field
        // after it.
        EXPECT_EQ(le16(f, 26), 1);
        EXPECT_EQ(le16(f, 28), l.depth);
        EXPECT_EQ(le32(f, 30), l.compression);
        EXPECT_EQ(le32(f, 34), l.image_size);
        EXPECT_EQ(le32(f, 38), 3780u);
        EXPECT_EQ(le32(f, 42), 3780u);
        EXPECT_EQ(le32(f, 46), l.colours_used);
        EXPECT_EQ(le32(f, 50), 0u);
    }
}

// The three channels use separate value ranges (red up to 21, green from 100, blue from 200), so a
// wrong channel order cannot pass by chance.
TEST(BmpFile, TwentyFourBitRowsAreBottomUpBlueFirstAndZeroPadded) {
    Bmp bmp(bmp_create(3, 2, 24));
    ASSERT_TRUE(bmp);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            ASSERT_TRUE(bmp_set_pixel(bmp.get(), x, y, rgb(10 * x + y, 100 + x, 200 + y)));
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "rows24");
    ASSERT_EQ(f.size(), 78u);
    for (uint32_t y = 0; y < 2; ++y) {
        // Nine bytes of pixels and three of padding make a 12-byte row, so row 1 starts at 54 and
        // row 0 at 66.
        const size_t row = 54 + 12 * (1 - y);  // row 0 (the top) is stored last
        for (uint32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(f[row + 3 * x], 200 + y);
            EXPECT_EQ(f[row + 3 * x + 1], 100 + x);
            EXPECT_EQ(f[row + 3 * x + 2], 10 * x + y);
        }
        for (size_t pad = 9; pad < 12; ++pad) EXPECT_EQ(f[row + pad], 0) << "padding";
    }
}

TEST(BmpFile, ThirtyTwoBitPixelsKeepTheirAlpha) {
    Bmp bmp(bmp_create(1, 1, 32));
    ASSERT_TRUE(bmp);
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 0, 0, rgb(1, 2, 3, 4)));
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "alpha32");
    ASSERT_EQ(f.size(), 58u);
    // Blue, green, red, alpha: four bytes a pixel, so the row needs no padding.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.end()), (std::vector<uint8_t>{3, 2, 1, 4}));
}

TEST(BmpFile, SixteenBitPixelsAreFiveSixFiveWithTheirMasks) {
    Bmp bmp(bmp_create(3, 1, 16));
    ASSERT_TRUE(bmp);
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 0, 0, rgb(255, 128, 8)));
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 1, 0, rgb(7, 3, 7)));  // below one step: 0
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 2, 0, rgb(16, 255, 255)));
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "rgb565");
    ASSERT_EQ(f.size(), 74u);
    // The red, green and blue masks take 12 bytes after the headers, which moves the first pixel
    // to 66.
    EXPECT_EQ(le32(f, 54), 0xF800u);
    EXPECT_EQ(le32(f, 58), 0x07E0u);
    EXPECT_EQ(le32(f, 62), 0x001Fu);
    // Red is shifted up by 11 bits and green by 5. (255, 128, 8) keeps 255 / 8 = 31, 128 / 4 = 32
    // and 8 / 8 = 1.
    EXPECT_EQ(le16(f, 66), 31 * 2048 + 32 * 32 + 1);
    EXPECT_EQ(le16(f, 68), 0);
    // (16, 255, 255) gives 16 / 8 = 2, 255 / 4 = 63 and 255 / 8 = 31, the largest values that
    // green and blue can hold.
    EXPECT_EQ(le16(f, 70), 2 * 2048 + 63 * 32 + 31);
    EXPECT_EQ(le16(f, 72), 0) << "two bytes of padding";
}

TEST(BmpFile, OneBitPixelsFillBytesFromTheMostSignificantBit) {
    Bmp bmp(bmp_create(10, 1, 1));
    ASSERT_TRUE(bmp);
    std::vector<uint8_t> f = saved_bytes(bmp.get(), "mono_white");
    // 62 bytes of headers and table, then 10 bits in 2 bytes, padded to 4.
    ASSERT_EQ(f.size(), 66u);
    // Colour table: black, then white.
    EXPECT_EQ(le32(f, 54), 0u);
    EXPECT_EQ(le32(f, 58), 0x00FFFFFFu);
    // Ten white pixels: eight bits of 1, then two; the rest of the row is zero.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 62, f.end()),
              (std::vector<uint8_t>{0xFF, 0xC0, 0, 0}));

    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 1, 0, rgb(0, 0, 0)));
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 8, 0, rgb(90, 90, 90)));  // nearer black than white
    f = saved_bytes(bmp.get(), "mono_mixed");
    ASSERT_EQ(f.size(), 66u);
    // Pixel 1 is the second-highest bit of the first byte: 1011 1111.
    EXPECT_EQ(f[62], 0xBF);
    // Pixel 8 is the top bit of the second byte, now 0, and pixel 9 is still white: 0100 0000.
    EXPECT_EQ(f[63], 0x40);
}

TEST(BmpFile, FourBitPixelsFillTheHighNibbleFirst) {
    Bmp bmp(bmp_create(4, 1, 4));
    ASSERT_TRUE(bmp);
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 0, 0, rgb(128, 0, 0)));      // entry 1
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 1, 0, rgb(200, 200, 200)));  // entry 8, light grey
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 2, 0, rgb(0, 0, 250)));      // entry 12, blue
    // Both entries are at squared distance 64 * 64 + 32 * 32 = 5120, so the result depends on the
    // search keeping the earlier entry on a tie.
    ASSERT_TRUE(bmp_set_pixel(bmp.get(), 3, 0, rgb(64, 32, 0)));  // as near 0 as 1: the lower wins
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "nibbles");
    ASSERT_EQ(f.size(), 122u);
    // The indices 1, 8, 12 and 0 pack into two bytes, and two more fill the row. The pixels start
    // at 54 + 16 * 4 = 118.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 118, f.end()),
              (std::vector<uint8_t>{0x18, 0xC0, 0, 0}));
}

// The file's colour table entry n as red, green, blue.
std::vector<int> table_entry(const std::vector<uint8_t>& f, int n) {
    const size_t at = 54 + 4 * size_t(n);
    // A non-fatal check, because ASSERT macros need a function returning void and this one returns
    // the colour.
    EXPECT_EQ(f.at(at + 3), 0) << "reserved byte of entry " << n;
    // An entry is stored as blue, green, red and a reserved byte, so the bytes are picked in
    // reverse.
    return {f.at(at + 2), f.at(at + 1), f.at(at)};
}

TEST(BmpFile, StandardColourTables) {
    Bmp b4(bmp_create(1, 1, 4));
    ASSERT_TRUE(b4);
    const std::vector<uint8_t> f4 = saved_bytes(b4.get(), "table4");
    ASSERT_EQ(f4.size(), 122u);
    // All sixteen entries and their order matter, since pixels store the index and ties go to the
    // lower one.
    const std::vector<std::vector<int>> sixteen = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(table_entry(f4, n), sixteen[n]) << "entry " << n;

    Bmp b8(bmp_create(1, 1, 8));
    ASSERT_TRUE(b8);
    const std::vector<uint8_t> f8 = saved_bytes(b8.get(), "table8");
    // 54 bytes of headers, 256 * 4 of table and one padded row of 4.
    ASSERT_EQ(f8.size(), 1082u);
    // A sample of the table. The listed entries 10, 155, 200 and 245 follow red / 32 + 8 * (green
    // / 32) + 64 * (blue / 64): (96, 96, 128) gives 3 + 24 + 128 = 155. Entries such as 3, 7 and
    // 249 do not fit this formula, so the table cannot be built from it alone.
    const std::vector<std::pair<int, std::vector<int>>> entries = {
        {0, {0, 0, 0}},         {3, {128, 128, 0}},     {6, {0, 128, 128}},
        {7, {192, 192, 192}},   {8, {192, 220, 192}},   {9, {166, 202, 240}},
        {10, {64, 32, 0}},      {155, {96, 96, 128}},   {200, {0, 32, 192}},
        {245, {160, 192, 192}}, {246, {255, 251, 240}}, {247, {160, 160, 164}},
        {248, {128, 128, 128}}, {249, {255, 0, 0}},     {250, {0, 255, 0}},
        {251, {255, 255, 0}},   {252, {0, 0, 255}},     {253, {255, 0, 255}},
        {254, {0, 255, 255}},   {255, {255, 255, 255}}};
    for (const auto& [n, colour] : entries) EXPECT_EQ(table_entry(f8, n), colour) << "entry " << n;
}

TEST(BmpFile, EightBitPixelsTakeTheNearestEntry) {
    struct Case {
        rgb_pixel_t pixel;
        uint8_t index;
    } cases[] = {
        {rgb(250, 0, 0), 249},     {rgb(100, 100, 100), 155},     {rgb(0, 0, 0), 0},
        {rgb(255, 255, 255), 255}, {rgb(255, 255, 255, 99), 255},  // alpha is ignored
        {rgb(192, 192, 192), 7},   {rgb(128, 128, 128), 164},  // 248 has it too: the first exact
                                                               // match wins
    };
    // Seven pixels, so the row of 8 ends in exactly one byte of padding. Another case would change
    // the sizes expected below.
    const uint32_t n = sizeof cases / sizeof cases[0];
    Bmp bmp(bmp_create(n, 1, 8));
    ASSERT_TRUE(bmp);
    for (uint32_t x = 0; x < n; ++x) ASSERT_TRUE(bmp_set_pixel(bmp.get(), x, 0, cases[x].pixel));
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "nearest8");
    ASSERT_EQ(f.size(), 1078u + 8);
    // At one byte a pixel and with a single row, pixel x is simply byte x after the 1078 bytes of
    // headers and table.
    for (uint32_t x = 0; x < n; ++x) EXPECT_EQ(f[1078 + x], cases[x].index) << "pixel " << x;
    EXPECT_EQ(f[1078 + 7], 0) << "padding";
}

TEST(BmpFile, NewBitmapIsWhiteAtEveryDepth) {
    // White is the last entry of every colour table; 16 bits pack it as 0xFFFF.
    const struct {
        uint32_t depth;
        // One whole row with its padding. At 1 bit, three white pixels are 1110 0000 = 0xE0; at 4
        // bits, three indices of 15 leave the last nibble 0.
        std::vector<uint8_t> row;
    } cases[] = {
        {1, {0xE0, 0, 0, 0}},
        {4, {0xFF, 0xF0, 0, 0}},
        {8, {255, 255, 255, 0}},
        {16, {255, 255, 255, 255, 255, 255, 0, 0}},
        {24, {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
        {32, {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}},
    };
    for (const auto& c : cases) {
        Bmp bmp(bmp_create(3, 2, c.depth));
        ASSERT_TRUE(bmp) << c.depth;
        // The last pixel of the bitmap, so a fill that stopped early would show here.
        const rgb_pixel_t* p = bmp_get_pixel(bmp.get(), 2, 1);
        ASSERT_NE(p, nullptr);
        // The AND is 255 only if all three channels are 255.
        EXPECT_EQ(p->red & p->green & p->blue, 255);
        EXPECT_EQ(p->alpha, 0);
        const std::vector<uint8_t> f = saved_bytes(bmp.get(), "white");
        const bmp_header_t h = bmp_get_header(bmp.get());
        ASSERT_EQ(f.size(), h.filesz) << c.depth;
        // Steps by whole rows, padding included. Both rows hold the same bytes, so their order
        // does not matter here.
        for (size_t row = h.offset; row < f.size(); row += c.row.size())
            EXPECT_EQ(std::vector<uint8_t>(f.begin() + row, f.begin() + row + c.row.size()), c.row)
                << "depth " << c.depth;
    }
}

TEST(BmpFile, OnlyTheSixDepthsAreAccepted) {
    // Includes neighbours of valid depths and multiples of 8 and 16, so a check for a range or a
    // multiple would not be enough.
    for (uint32_t depth : {0u, 2u, 3u, 12u, 15u, 31u, 33u, 48u, 64u, UINT32_MAX})
        EXPECT_EQ(bmp_create(4, 4, depth), nullptr) << depth;
    for (uint32_t depth : {1u, 4u, 8u, 16u, 24u, 32u}) {
        Bmp bmp(bmp_create(4, 4, depth));
        EXPECT_TRUE(bmp) << depth;
    }
}

// Sizes whose products overflow 32 bits (or whose file could not state its own size) are refused
// instead of giving a short allocation.
TEST(BmpFile, SizesTooLargeForTheFileAreRefused) {
    // 0x40000001 * 32 is 2^35 + 32, of which 32 bits keep only 32: a row of 4 bytes for over a
    // billion pixels. The 0x80000000-wide case at 1 bit needs only 2^28 bytes of pixels, so a
    // check of the file size alone would let it through; the width needs its own limit.
    const struct {
        uint32_t width, height, depth;
    } cases[] = {
        {0x40000001u, 1, 32},     // width * depth wraps to 32 bits in 32-bit arithmetic
        {0x10000u, 0x10000u, 8},  // the image size would wrap to 0
        {0x8000u, 0x8000u, 32},   // 4 GiB of pixels: the file size does not fit
        {0x80000000u, 1, 1},      // wider than the header's signed width
        {1, 0x80000000u, 1},      // taller than the header's signed height
        {UINT32_MAX, UINT32_MAX, 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bmp_create(c.width, c.height, c.depth), nullptr)
            << c.width << "x" << c.height << " at " << c.depth;
}

TEST(BmpFile, CoordinatesOutsideTheBitmapTouchNothing) {
    Bmp bmp(bmp_create(3, 2, 24));
    ASSERT_TRUE(bmp);
    const std::vector<uint8_t> before = saved_bytes(bmp.get(), "bounds_before");
    const rgb_pixel_t black = rgb(0, 0, 0);
    // Each coordinate has to be checked on its own: (3, 0) lies outside although the bitmap has
    // six pixels, so a check that y * width + x is below 6 would accept it.
    for (auto [x, y] :
         {std::pair<uint32_t, uint32_t>{3, 0}, {0, 2}, {3, 2}, {UINT32_MAX, 0}, {0, UINT32_MAX}}) {
        EXPECT_EQ(bmp_get_pixel(bmp.get(), x, y), nullptr) << x << "," << y;
        EXPECT_FALSE(bmp_set_pixel(bmp.get(), x, y, black)) << x << "," << y;
    }
    // Comparing whole files shows that no refused call changed a pixel, the padding or a header.
    EXPECT_EQ(saved_bytes(bmp.get(), "bounds_after"), before);

    // The corner pixels are reachable, through the setter and through the returned pointer.
    EXPECT_TRUE(bmp_set_pixel(bmp.get(), 2, 1, black));
    rgb_pixel_t* top_left = bmp_get_pixel(bmp.get(), 0, 0);
    ASSERT_NE(top_left, nullptr);
    // The pointer leads into the bitmap itself, so this write must appear in the next save.
    top_left->green = 0;
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "bounds_corners");
    ASSERT_EQ(f.size(), 78u);
    // Byte 6 of the first stored row is the third pixel, at three bytes each.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54 + 6, f.begin() + 54 + 9),
              (std::vector<uint8_t>{0, 0, 0}));  // (2, 1): bottom row, stored first
    // The top row starts at 54 + 12 = 66. Only the middle byte, green, was cleared.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 66, f.begin() + 69),
              (std::vector<uint8_t>{255, 0, 255}));  // (0, 0)
}

TEST(BmpFile, ResolutionInDotsAnInch) {
    Bmp bmp(bmp_create(1, 1, 24));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp_get_dpi_x(bmp.get()), 96u);
    EXPECT_EQ(bmp_get_dpi_y(bmp.get()), 96u);
    bmp_set_dpi(bmp.get(), 300, 72);
    // 300 / 0.0254 = 11811.02 and 72 / 0.0254 = 2834.6: the fraction is dropped, not rounded.
    EXPECT_EQ(bmp_get_dib(bmp.get()).hres, 11811u);
    EXPECT_EQ(bmp_get_dib(bmp.get()).vres, 2834u);
    // Converting back drops a fraction again: 11811 * 0.0254 = 299.9994 gives 299, and 2834 *
    // 0.0254 = 71.98 gives 71. A resolution that is set and read back can thus come out one lower.
    EXPECT_EQ(bmp_get_dpi_x(bmp.get()), 299u);
    EXPECT_EQ(bmp_get_dpi_y(bmp.get()), 71u);
    const std::vector<uint8_t> f = saved_bytes(bmp.get(), "dpi");
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(le32(f, 38), 11811u);
    EXPECT_EQ(le32(f, 42), 2834u);
    // A resolution beyond the 32-bit field is stored as its largest value.
    bmp_set_dpi(bmp.get(), UINT32_MAX, 0);
    // UINT32_MAX / 0.0254 is about 1.7 * 10^11, which would wrap to an arbitrary value without the
    // limit.
    EXPECT_EQ(bmp_get_dib(bmp.get()).hres, UINT32_MAX);
    EXPECT_EQ(bmp_get_dib(bmp.get()).vres, 0u);
}

TEST(BmpFile, SaveFailsWhenTheFileCannotBeWritten) {
    // 64 rows of 192 bytes and 54 of headers make 12342 bytes to write.
    Bmp bmp(bmp_create(64, 64, 24));
    ASSERT_TRUE(bmp);
    // Nothing creates this directory, so the file cannot be opened.
    const std::string missing_dir = temp_bmp_path("no_such_dir") + "/a.bmp";
    EXPECT_FALSE(bmp_save(bmp.get(), missing_dir.c_str()));
    EXPECT_TRUE(read_file(missing_dir).empty());
    // A device that is always full: the writes fail after the open succeeded.
    if (access("/dev/full", W_OK) == 0) {
        // Runs only where the device exists and can be written. With buffered output, a write
        // error may not appear until the flush or close, so the result has to take those into
        // account as well.
        EXPECT_FALSE(bmp_save(bmp.get(), "/dev/full"));
    }
    // Saving twice writes the same bytes.
    EXPECT_EQ(saved_bytes(bmp.get(), "twice"), saved_bytes(bmp.get(), "twice"));
}

TEST(BmpFile, EmptyBitmapIsJustTheHeaders) {
    // Zero width and height are accepted, unlike a depth of 0.
    Bmp bmp(bmp_create(0, 0, 8));
    ASSERT_TRUE(bmp);
    // With no pixels, even (0, 0) is out of range.
    EXPECT_EQ(bmp_get_pixel(bmp.get(), 0, 0), nullptr);
    // 54 bytes of headers and 256 * 4 of colour table: the table is written even though no pixel
    // uses it.
    EXPECT_EQ(saved_bytes(bmp.get(), "empty").size(), 1078u);
}

}  // namespace
