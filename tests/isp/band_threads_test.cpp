// The pass in bands of rows on worker threads (run under ThreadSanitizer too): bit for bit the
// image and the frame mean of one thread for every converter, placement and size, with the
// output streamed past the caches too; the threshold that decides, the thread-count setting and
// its refusals, the environment at bring-up, setting the count while passes run, and teardown
// joining the workers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/catalogue.h"
#include "core/pipeline/band_workers.h"
#include "core/pipeline/corrections.h"
#include "guarded.h"
#include "vexacap_threads.h"
#include "virtual_camera.h"

namespace {

// Threads of this process named `name`, from /proc/self/task/*/comm.
int threads_named(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    closedir(tasks);
    return count;
}

// The count once it is `expected`, or after 5 s. The kernel wakes a joining thread as the thread
// it joins exits, a moment before it drops that thread's entry in /proc (under qemu-user a longer
// moment), so a worker joined just now can still be listed. A worker still running stays listed.
int threads_named_settled(const std::string& name, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = threads_named(name);
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threads_named(name);
    }
    return count;
}

const int THREAD_COUNTS[] = {2, 3, 4, 7};

// ---- convert_in_bands against convert_rows over the whole frame ----

struct Shape {
    int width, height;
};
// Odd sizes, frames lower than the thread count, one row or column, and heights whose bands
// cross the quarter turn's tile rows (256).
const Shape SHAPES[] = {{37, 29}, {64, 5}, {3, 1}, {1, 3}, {2, 2}, {130, 67}, {300, 601}};

struct Layout {
    const char* name;
    Orientation orientation;
    bool by_map;  // through the table of output positions
};
const Layout LAYOUTS[] = {
    {"identity", {false, false, false}, false}, {"mirror x", {true, false, false}, false},
    {"mirror y", {false, true, false}, false},  {"both mirrors", {true, true, false}, false},
    {"turn", {false, false, true}, false},      {"turn mirrored", {true, true, true}, false},
    {"map, turn", {true, false, true}, true},
};

struct Output {
    const char* name;
    Converter converter;
    int colour_mode;
    int format;
    bool colour_tables;
};
const Output OUTPUTS[] = {
    {"RGGB colour", Converter::bayer_colour, 1, 0, false},
    {"BGGR colour, matrix", Converter::bayer_colour, 2, 0, true},
    {"GRBG four bytes, blue first", Converter::bayer_colour, 3,
     VEXACAP_FORMAT_FOUR_BYTES | VEXACAP_FORMAT_BLUE_FIRST, true},
    {"GBRG colour", Converter::bayer_colour, 4, 0, false},
    {"RGGB grey", Converter::bayer_grey, 1, 0, false},
    {"GBRG grey", Converter::bayer_grey, 4, 0, false},
    {"mono colour", Converter::mono_colour, 0, VEXACAP_FORMAT_FOUR_BYTES, false},
    {"mono grey", Converter::mono_grey, 0, 0, false},
};

int bytes_per_pixel(const Output& o) {
    if (o.converter == Converter::bayer_grey || o.converter == Converter::mono_grey) return 1;
    return (o.format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
}

TEST(BandThreads, BandsWriteTheImageAndSumOfOneThread) {
    // Tables with curves and a colour matrix, as a camera has them.
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    ASSERT_EQ(CameraSetGamma(0, 1.6), 0);
    ASSERT_EQ(CameraSetSaturation(0, 1.4), 0);
    ASSERT_EQ(CameraSetWBGain(0, 1.3, 1.0, 0.7), 0);
    ASSERT_EQ(CameraSetEnhancement(0, true), 0);
    const IspTables& tables = cam.ctx().isp;

    std::vector<BandWorkersPtr> pools;
    for (const int threads : THREAD_COUNTS) {
        pools.push_back(BandWorkers::start(threads));
        ASSERT_TRUE(pools.back());
        EXPECT_EQ(pools.back()->threads(), threads);
    }
    const IspSimd best = isp_simd_level();
    for (const IspSimd level :
         {IspSimd::scalar, IspSimd::sse2, IspSimd::avx2, IspSimd::avx512, IspSimd::neon}) {
        if (limit_isp_simd_level(level) != level) continue;  // the CPU lacks it
        for (const Shape& s : SHAPES)
            for (const Layout& l : LAYOUTS)
                for (const Output& o : OUTPUTS) {
                    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " " +
                                 l.name + ", " + o.name + ", SIMD level " +
                                 std::to_string(int(isp_simd_level())));
                    std::vector<uint8_t> raw(size_t(s.width) * s.height);
                    fill_random(raw.data(), raw.size(), uint32_t(s.width * 131 + s.height));
                    std::vector<int32_t> map;
                    Placement place;
                    place.orientation = l.orientation;
                    if (l.by_map) {
                        map.resize(raw.size());
                        build_pixel_map(map.data(), s.width, s.height, l.orientation);
                        place.pixel_map = map.data();
                    }
                    const size_t out_size = raw.size() * bytes_per_pixel(o);
                    std::vector<uint8_t> one(out_size, 0xA5);
                    Conversion c{o.converter, o.colour_mode, raw.data(), s.width, s.height,
                                 one.data(),  o.format,      &place,     &tables, o.colour_tables};
                    const uint64_t sum = convert_rows(c, 0, s.height);
                    // Bands streaming their output past the caches (as those of large frames
                    // do), to an odd address, write the same image.
                    for (const bool streamed : {false, true})
                        for (const BandWorkersPtr& pool : pools) {
                            SCOPED_TRACE(std::to_string(pool->threads()) + " threads" +
                                         (streamed ? ", streamed" : ""));
                            limit_streamed_output(streamed ? 0 : -1);
                            std::vector<uint8_t> banded(out_size + 1, 0xA5);
                            c.destination = banded.data() + (streamed ? 1 : 0);
                            EXPECT_EQ(convert_in_bands(*pool, c), sum);
                            limit_streamed_output(-1);
                            EXPECT_TRUE(std::equal(one.begin(), one.end(), c.destination));
                        }
                    // More bands than rows or columns, and bands taken out of order, as the
                    // threads of a pool may take them.
                    for (const int bands : {2, 5, 64}) {
                        SCOPED_TRACE(std::to_string(bands) + " bands, last first");
                        std::vector<uint8_t> banded(out_size, 0xA5);
                        c.destination = banded.data();
                        uint64_t band_sum = 0;
                        for (int band = bands - 1; band >= 0; --band)
                            band_sum += convert_band(c, band, bands);
                        EXPECT_EQ(band_sum, sum);
                        EXPECT_TRUE(banded == one);
                    }
                }
    }
    limit_isp_simd_level(best);
}

TEST(BandThreads, PoolRunsEveryBandOnceAndTheFirstInTheCaller) {
    BandWorkersPtr pool = BandWorkers::start(7);
    ASSERT_TRUE(pool);
    struct Seen {
        std::atomic<int> runs[BANDS_MAX + 1];
        std::thread::id caller, band0;
    };
    const BandWorkers::Work record = [](void* context, int band, int) {
        Seen& s = *static_cast<Seen*>(context);
        s.runs[band].fetch_add(1);
        if (band == 0) s.band0 = std::this_thread::get_id();
    };
    // Runs back to back, each with its own context: a worker that wakes late for a run must
    // take no band of the next one, and no band twice.
    for (int round = 0; round < 300; ++round)
        for (const int bands : {7, 3, 1, 100, BANDS_MAX}) {
            Seen seen{};
            seen.caller = std::this_thread::get_id();
            pool->run(bands, record, &seen);
            EXPECT_EQ(seen.band0, seen.caller);
            int wrong = 0;
            for (int band = 0; band <= BANDS_MAX; ++band)
                wrong += seen.runs[band].load() != (band < bands ? 1 : 0);
            ASSERT_EQ(wrong, 0) << bands << " bands, round " << round;
        }
    EXPECT_FALSE(BandWorkers::start(1));
    EXPECT_FALSE(BandWorkers::start(PIPELINE_THREADS_MAX + 1));
}

TEST(BandThreads, BandsFollowThePoolAndTheFrame) {
    BandWorkersPtr pool = BandWorkers::start(4);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->bands_for(1), 1);  // too low to cut
    EXPECT_EQ(pool->bands_for(2 * BAND_ROWS_MIN), 2);
    EXPECT_EQ(pool->bands_for(1 << 20), 4 * BANDS_PER_THREAD);
    // Odd boundaries that rise and cover the extent, also with more bands than rows.
    for (const int extent : {1, 2, 7, 3648})
        for (const int bands : {1, 2, 5, 64}) {
            EXPECT_EQ(band_start(extent, 0, bands), 0);
            EXPECT_EQ(band_start(extent, bands, bands), extent);
            for (int band = 1; band < bands; ++band) {
                EXPECT_EQ(band_start(extent, band, bands) % 2, 1) << extent << " " << band;
                EXPECT_LE(band_start(extent, band - 1, bands), band_start(extent, band, bands));
            }
        }
}

// ---- Noise reduction: the workers mark rows, the caller reduces them in turn ----

TEST(BandThreads, NoiseReductionInBandsIsThatOfOneThread) {
    BandWorkersPtr pool = BandWorkers::start(7);
    ASSERT_TRUE(pool);
    std::vector<uint8_t> marks(NOISE_MARK_ROWS);
    const int w = 300, h = 601;  // a band boundary every 16 or so rows
    struct Scene {
        const char* name;
        std::vector<uint8_t> frame;
    };
    std::vector<Scene> scenes;
    scenes.push_back({"random samples: spikes in every row", std::vector<uint8_t>(size_t(w) * h)});
    fill_random(scenes.back().frame.data(), scenes.back().frame.size(), 5);
    // A dark frame (10) with a few spikes, and columns in which only the sample above, once
    // reduced, makes a sample a spike: 110 has the mean 60 of its neighbours as they came, but
    // about 43 once the 255 at the top of its column, and every 110 after it, is reduced. The
    // chains run down the whole frame across every band, through rows that no worker marks.
    std::vector<uint8_t> flat(size_t(w) * h, 10);
    for (const int at : {9 * w + 40, 300 * w + 41, 595 * w + 200}) flat[at] = 255;
    for (const int column : {20, 151}) {
        flat[size_t(8) * w + column] = 255;
        for (int row = 10; row < h; row += 2) flat[size_t(row) * w + column] = 110;
    }
    scenes.push_back({"flat, spikes and chains", flat});
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        std::vector<uint8_t> one = scene.frame, banded = scene.frame;
        reduce_noise(one.data(), w, h);
        ASSERT_NE(one, scene.frame);  // the frame has samples to reduce
        reduce_noise_in_bands(*pool, marks.data(), banded.data(), w, h);
        EXPECT_TRUE(banded == one);
    }
    // The chain did run to the bottom: its last 110 became the mean of its neighbours.
    reduce_noise(flat.data(), w, h);
    EXPECT_LT(flat[size_t(h - 7) * w + 20], 50);
}

// ---- The camera's pass ----

// One pass of `raw` (copied: the corrections work in place) into `out`; the frame mean it left.
int pass(const VirtualCamera& cam, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out,
         int width, int height, int format) {
    std::vector<uint8_t> source = raw;
    EXPECT_EQ(CameraISP(cam.index(), source.data(), out.data(), width, height, format), 0)
        << error_code();
    return cam.ctx().ae.frame_mean.load();
}

struct PassCase {
    const char* name;
    int product_id;
    int width, height;            // the camera's frame size
    int pass_width, pass_height;  // of the pass: another shape goes through the map
    int format;
    bool mirror_x, mirror_y, turn, enhancement;
    int sample_bytes;
};
// Just below and just above the threshold (2,000,000 pixels), every output kind; the
// corrections on, with fixed-pattern tables.
const PassCase PASS_CASES[] = {
    {"RGGB colour below", 0x3680, 2000, 999, 2000, 999, VEXACAP_FORMAT_COLOR, false, false, false,
     false, 1},
    {"RGGB colour above", 0x3680, 2000, 1001, 2000, 1001, VEXACAP_FORMAT_COLOR, false, false, false,
     false, 1},
    {"RGGB matrix, mirrors, four bytes", 0x3680, 2001, 1003, 2001, 1003,
     VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES | VEXACAP_FORMAT_BLUE_FIRST, true, true,
     false, true, 1},
    {"RGGB turned", 0x3680, 1999, 1005, 1999, 1005, VEXACAP_FORMAT_COLOR, false, true, true, true,
     1},
    {"RGGB grey, mirror x", 0x3680, 2000, 1001, 2000, 1001, VEXACAP_FORMAT_GREY, true, false, false,
     false, 1},
    {"RGGB other shape (map)", 0x3680, 2002, 1000, 1000, 2002, VEXACAP_FORMAT_COLOR, true, false,
     true, false, 1},
    {"mono colour", 0x368B, 2000, 1001, 2000, 1001, VEXACAP_FORMAT_COLOR, false, true, false, false,
     1},
    {"mono grey turned", 0x368B, 2000, 1001, 2000, 1001, VEXACAP_FORMAT_GREY, false, false, true,
     false, 1},
    {"12-bit grey", 0x765B, 2000, 1001, 2000, 1001, VEXACAP_FORMAT_GREY, true, false, false, false,
     2},
};

TEST(BandThreads, PassWithThreadsIsThePassOfOneThread) {
    ISPParam param = live_param();
    param.gamma = 1.4;
    for (const PassCase& p : PASS_CASES) {
        SCOPED_TRACE(p.name);
        VirtualCamera cam(p.product_id, &param);
        ASSERT_TRUE(cam.ok());
        cam.resize(p.width, p.height);
        ASSERT_EQ(CameraSetMirrorX(0, p.mirror_x), 0);
        ASSERT_EQ(CameraSetMirrorY(0, p.mirror_y), 0);
        if (p.turn) {
            ASSERT_EQ(CameraSetRotate(0, 90), 0);
        }
        ASSERT_EQ(CameraSetEnhancement(0, p.enhancement), 0);
        // Fixed-pattern tables that change samples, so that the stage runs in bands too.
        const int sensor_width = SENSOR_ARRAY[cam.ctx().model_index][0];
        const int sensor_height = SENSOR_ARRAY[cam.ctx().model_index][1];
        std::vector<double> even(sensor_width), odd(sensor_width), rows(sensor_height);
        for (int i = 0; i < sensor_width; ++i) even[i] = 0.01 * (i % 7), odd[i] = -0.01 * (i % 5);
        for (int i = 0; i < sensor_height; ++i) rows[i] = 0.02 * (i % 3) - 0.02;
        ASSERT_TRUE(
            set_fpn_data(0, even.data(), odd.data(), rows.data(), sensor_width, sensor_height));
        std::vector<uint8_t> raw(size_t(p.pass_width) * p.pass_height * p.sample_bytes);
        fill_random(raw.data(), raw.size(), 17);
        if (p.sample_bytes == 2)  // 12-bit samples in little-endian words
            for (size_t i = 1; i < raw.size(); i += 2) raw[i] &= 0x0F;
        const size_t out_size = size_t(p.pass_width) * p.pass_height * 4;
        std::vector<uint8_t> one(out_size, 0), banded(out_size, 0);
        const int mean = pass(cam, raw, one, p.pass_width, p.pass_height, p.format);
        EXPECT_GT(mean, 0);
        for (const int threads : THREAD_COUNTS) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ASSERT_EQ(CameraSetPipelineThreads(0, threads), 0);
            std::fill(banded.begin(), banded.end(), 0);
            EXPECT_EQ(pass(cam, raw, banded, p.pass_width, p.pass_height, p.format), mean);
            EXPECT_TRUE(banded == one);
        }
    }
}

TEST(BandThreads, OnlyFramesFromTheThresholdOnUseTheWorkers) {
    std::vector<uint8_t> raw(size_t(BAND_THRESHOLD_PIXELS) + 4096);
    fill_random(raw.data(), raw.size(), 5);
    IspTables tables{};
    init_isp_tables(tables);
    const Placement place;
    CameraContext ctx;
    struct Size {
        int width, height;
        bool banded;
    };
    // 1000 x 1999 and 2000 x 1000 lie on either side of 2,000,000 pixels.
    for (const Size s : {Size{1000, 1999, false}, Size{2000, 1000, true}, Size{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        std::vector<uint8_t> out(size_t(s.width) * s.height, 0);
        const Conversion c{Converter::mono_grey, 0, raw.data(), s.width, s.height,
                           out.data(),           0, &place,     &tables, false};
        const uint64_t whole = convert_rows(c, 0, s.height);
        ctx.band_workers.reset();
        EXPECT_EQ(convert_frame_rows(ctx, c), whole) << "no pool: the calling thread";
        ctx.band_workers = BandWorkers::start(4);
        ASSERT_TRUE(ctx.band_workers);
        const uint64_t runs = ctx.band_workers->runs();
        EXPECT_EQ(convert_frame_rows(ctx, c), whole);
        EXPECT_EQ(ctx.band_workers->runs(), runs + (s.banded ? 1 : 0));
    }
}

TEST(BandThreads, CountIsSetAndReadAndBadCountsAreRefused) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    int threads = 0;
    ASSERT_EQ(CameraGetPipelineThreads(0, &threads), 0);
    EXPECT_EQ(threads, 1) << "one thread unless asked";
    EXPECT_EQ(threads_named(BAND_THREAD_NAME), 0);

    ASSERT_EQ(CameraSetPipelineThreads(0, 5), 0);
    ASSERT_EQ(CameraGetPipelineThreads(0, &threads), 0);
    EXPECT_EQ(threads, 5);
    EXPECT_EQ(threads_named(BAND_THREAD_NAME), 4) << "the caller is the fifth";

    for (const int bad : {0, -1, VEXACAP_PIPELINE_THREADS_MAX + 1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CameraSetPipelineThreads(0, bad), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        threads = -7;
        ASSERT_EQ(CameraGetPipelineThreads(0, &threads), 0);
        EXPECT_EQ(threads, 5) << "a refused count changes nothing";
    }
    EXPECT_EQ(CameraGetPipelineThreads(0, nullptr), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    for (const int index : {-1, 256}) {
        EXPECT_EQ(CameraSetPipelineThreads(index, 2), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
    }
    EXPECT_EQ(CameraSetPipelineThreads(9, 2), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);

    ASSERT_EQ(CameraSetPipelineThreads(0, VEXACAP_PIPELINE_THREADS_MAX), 0);
    EXPECT_EQ(threads_named_settled(BAND_THREAD_NAME, VEXACAP_PIPELINE_THREADS_MAX - 1),
              VEXACAP_PIPELINE_THREADS_MAX - 1);
    ASSERT_EQ(CameraSetPipelineThreads(0, 1), 0);
    EXPECT_EQ(threads_named_settled(BAND_THREAD_NAME, 0), 0) << "the old workers are joined";
}

TEST(BandThreads, CameraFreeJoinsTheWorkers) {
    const ISPParam param = live_param();
    {
        VirtualCamera cam(0x3680, &param);
        ASSERT_TRUE(cam.ok());
        ASSERT_EQ(CameraSetPipelineThreads(0, 3), 0);
        EXPECT_EQ(threads_named(BAND_THREAD_NAME), 2);
    }
    EXPECT_EQ(threads_named_settled(BAND_THREAD_NAME, 0), 0);
}

TEST(BandThreads, EnvironmentSetsTheCountAtBringUp) {
    struct Case {
        const char* value;
        int threads;
    };
    const Case CASES[] = {{"4", 4},  {"1", 1}, {"64", 64},
                          {"65", 1}, {"0", 1}, {"-3", 1},
                          {"4x", 1}, {"", 1},  {"99999999999999999999", 1},
                          {"two", 1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pipeline_threads_from_text(c.value), c.threads);
    }
    EXPECT_EQ(pipeline_threads_from_text(nullptr), 1);

    const ISPParam param = live_param();
    for (const Case& c : {Case{"3", 3}, Case{"lots", 1}}) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(setenv(PIPELINE_THREADS_VARIABLE, c.value, 1), 0);
        VirtualCamera cam(0x0E60, &param);
        unsetenv(PIPELINE_THREADS_VARIABLE);
        ASSERT_TRUE(cam.ok());
        int threads = 0;
        ASSERT_EQ(CameraGetPipelineThreads(0, &threads), 0);
        EXPECT_EQ(threads, c.threads);
        EXPECT_EQ(threads_named_settled(BAND_THREAD_NAME, c.threads - 1), c.threads - 1);
    }
}

TEST(BandThreads, CountChangesWhilePassesRun) {
    ISPParam param = live_param();
    VirtualCamera cam(0x3680, &param);
    ASSERT_TRUE(cam.ok());
    const int w = 1448, h = 1400;  // 2,027,200 pixels: banded
    cam.resize(w, h);
    std::vector<uint8_t> raw(size_t(w) * h), expected(size_t(w) * h * 3);
    fill_random(raw.data(), raw.size(), 3);
    const int mean = pass(cam, raw, expected, w, h, VEXACAP_FORMAT_COLOR);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0}, wrong{0};
    std::thread pipeline([&] {
        std::vector<uint8_t> source(raw.size()), out(expected.size());
        while (!stop.load() || passes.load() < 4) {
            source = raw;
            if (CameraISP(0, source.data(), out.data(), w, h, VEXACAP_FORMAT_COLOR) != 0 ||
                out != expected)
                ++wrong;
            ++passes;
        }
    });
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(CameraSetPipelineThreads(0, 1 + k % 8), 0);
        int threads = 0;
        EXPECT_EQ(CameraGetPipelineThreads(0, &threads), 0);
        EXPECT_EQ(threads, 1 + k % 8);
    }
    stop = true;
    pipeline.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cam.ctx().ae.frame_mean.load(), mean);
}

}  // namespace
