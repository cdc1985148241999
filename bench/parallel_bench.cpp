// The pipeline pass of a 20 MP frame (5472 x 3648 RGGB, VXG3-2000C as a virtual camera) with
// curves and the colour matrix, on 1, 2, 4 and 8 threads (CameraSetPipelineThreads), and a
// 2 MP frame beside it for the threshold; then both quarter-turned, and the 20 MP pass with
// noise reduction. Rounds interleave the thread
// counts so that a drift of the machine touches all of them alike; each round times a few frames of
// each. Prints the minimum, median and maximum milliseconds a frame, and the two goals: 8 threads
// at most 2.5 ms a frame, 4 threads at least 3 x faster than one. The corrections are skipped
// (VEXACAP_FORMAT_NO_CORRECTIONS): they run on one thread whatever the setting. A plain program,
// no benchmark library: its own rounds are the point. In the same rounds at 20 MP, the memory
// floor: 4 and 8 threads that only read the raw frame and write its 3-byte output with
// non-temporal stores, no computing: the least time this machine's memory allows a pass. Last,
// the converter alone in bands on smaller frames, which is where the threshold of the banding
// comes from.
//
// Usage: parallel_bench [rounds] (default 15)
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "VexaCap.h"
#include "core/pipeline/band_workers.h"
#include "scene.h"
#include "vexacap_threads.h"

namespace {

constexpr int SLOT = 0;
constexpr int FRAMES_PER_ROUND = 5;
const int THREADS[] = {1, 2, 4, 8};

struct Frame {
    const char* name;
    int product_id, width, height;
    bool turned;   // the quarter turn (CameraSetRotate 90), whose bands are columns of the source
    bool denoise;  // noise reduction on, as after bring-up (the frame has no spikes to reduce)
};
const Frame FRAMES[] = {{"20 MP", 0x3680, 5472, 3648, false, false},
                        {"2 MP", 0x3200, 1920, 1080, false, false},
                        {"20 MP, quarter turn", 0x3680, 5472, 3648, true, false},
                        {"2 MP, quarter turn", 0x3200, 1920, 1080, true, false},
                        {"20 MP, noise reduction", 0x3680, 5472, 3648, false, true}};

// The memory floor: band b of `bands` reads its share of the raw frame and writes three bytes
// a pixel with non-temporal stores (each 16 source bytes three times), adding up the source so
// that the reads stay. Shares are whole 64-pixel pieces, so that every band writes whole lines
// of a 64-byte aligned output.
struct FloorFrame {
    const uint8_t* raw;
    uint8_t* out;
    int64_t pixels;
    uint64_t sums[16];
};

void floor_band(void* context, int band, int bands) {
    FloorFrame& f = *static_cast<FloorFrame*>(context);
    const int64_t pieces = f.pixels / 64;
    const int64_t begin = pieces * band / bands * 64, end = pieces * (band + 1) / bands * 64;
    uint64_t sum = 0;
#if defined(__x86_64__)
    __m128i total = _mm_setzero_si128();
    for (int64_t i = begin; i < end; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.raw + i));
        total = _mm_add_epi64(total, _mm_sad_epu8(v, _mm_setzero_si128()));
        __m128i* to = reinterpret_cast<__m128i*>(f.out + 3 * i);
        _mm_stream_si128(to, v);
        _mm_stream_si128(to + 1, v);
        _mm_stream_si128(to + 2, v);
    }
    _mm_sfence();
    sum = uint64_t(_mm_cvtsi128_si64(total)) +
          uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#else
    for (int64_t i = begin; i < end; ++i) {
        sum += f.raw[i];
        std::memset(f.out + 3 * i, f.raw[i], 3);
    }
#endif
    f.sums[band] = sum;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The memory floor's thread counts, timed in the same rounds as the pass at 20 MP.
struct Extra {
    const char* name;
    int threads;
};
const Extra EXTRAS[] = {{"4 threads, memory floor", 4}, {"8 threads, memory floor", 8}};

// Milliseconds a frame of each round: by thread count, then (with `extras`) of EXTRAS; empty
// when the camera or the threads cannot be made.
std::vector<std::vector<double>> measure(const Frame& f, int rounds, bool extras) {
    ISPParam param{};
    param.ccm[0] = 1.2, param.ccm[1] = -0.1, param.ccm[2] = -0.1;
    param.ccm[3] = -0.1, param.ccm[4] = 1.2, param.ccm[5] = -0.1;
    param.ccm[6] = -0.1, param.ccm[7] = -0.1, param.ccm[8] = 1.2;
    param.gamma = 1.6, param.saturation = 1.2, param.contrast = 1.1;
    param.wb_gain_r = 1.3, param.wb_gain_g = 1.0, param.wb_gain_b = 0.8;
    param.enhancement = true;  // the colour matrix
    param.denoise = f.denoise;
    std::vector<std::vector<double>> ms(std::size(THREADS) + (extras ? std::size(EXTRAS) : 0));
    BandWorkersPtr pools[2] = {BandWorkers::start(4), BandWorkers::start(8)};
    if (!pools[0] || !pools[1]) {
        std::fprintf(stderr, "no threads for the memory floor\n");
        return {};
    }
    if (CameraInitVirtual(SLOT, f.product_id, &param) != 0) {
        std::fprintf(stderr, "no virtual camera %04x\n", f.product_id);
        return {};
    }
    if (f.turned && CameraSetRotate(SLOT, 90) != 0) {
        std::fprintf(stderr, "no quarter turn\n");
        CameraFree(SLOT);
        return {};
    }
    // Without noise reduction, the corrections are skipped; with it, the fixed-pattern tables of
    // a virtual camera are zero and correct nothing.
    const int format = VEXACAP_FORMAT_COLOR | (f.denoise ? 0 : VEXACAP_FORMAT_NO_CORRECTIONS);
    const std::vector<uint8_t> raw = scene(f.width, f.height);
    std::vector<uint8_t> source = raw;
    // 64-byte aligned, for the memory floor's whole lines.
    const size_t out_bytes = (raw.size() * 3 + 63) / 64 * 64;
    std::unique_ptr<uint8_t, decltype(&std::free)> out(
        static_cast<uint8_t*>(std::aligned_alloc(64, out_bytes)), &std::free);
    std::memset(out.get(), 0, out_bytes);
    FloorFrame floor{raw.data(), out.get(), int64_t(raw.size()), {}};
    auto time_frames = [&](auto&& one_frame) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < FRAMES_PER_ROUND; ++k) one_frame();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        return took.count() / FRAMES_PER_ROUND;
    };
    for (int round = 0; round < rounds + 1; ++round) {  // round 0 warms up
        for (size_t t = 0; t < std::size(THREADS); ++t) {
            if (CameraSetPipelineThreads(SLOT, THREADS[t]) != 0) {
                std::fprintf(stderr, "%d threads refused\n", THREADS[t]);
                CameraFree(SLOT);
                return {};
            }
            const double took = time_frames(
                [&] { CameraISP(SLOT, source.data(), out.get(), f.width, f.height, format); });
            if (round > 0) ms[t].push_back(took);
        }
        for (size_t e = 0; extras && e < std::size(EXTRAS); ++e) {
            const Extra& x = EXTRAS[e];
            BandWorkers& pool = *pools[x.threads == 4 ? 0 : 1];
            const double took = time_frames([&] { pool.run(x.threads, floor_band, &floor); });
            if (round > 0) ms[std::size(THREADS) + e].push_back(took);
        }
    }
    CameraFree(SLOT);
    return ms;
}

// Where the threshold comes from: the converter alone (RGGB, curves, no matrix) on frames of
// 0.3 to 2 MP, on one thread and in bands on 2 and 4 (microseconds a frame, medians). Bands pay
// for waking the workers; the frame must be large enough for that to vanish in what they save.
void threshold_table(int rounds) {
    struct Size {
        int width, height;
    };
    const Size SIZES[] = {{640, 480}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    IspTables tables{};
    init_isp_tables(tables);
    BandWorkersPtr two = BandWorkers::start(2), four = BandWorkers::start(4);
    if (!two || !four) return;
    std::printf("converter alone, microseconds a frame (median of %d rounds x 20 frames)\n",
                rounds);
    std::printf("  pixels      1 thread   2 threads   4 threads\n");
    for (const Size& s : SIZES) {
        const std::vector<uint8_t> raw = scene(s.width, s.height);
        std::vector<uint8_t> out(raw.size() * 3);
        const Placement place;
        const Conversion c{
            Converter::bayer_colour, 1,      raw.data(), s.width, s.height, out.data(),
            VEXACAP_FORMAT_COLOR,    &place, &tables,    false};
        std::vector<double> us[3];
        for (int round = 0; round < rounds + 1; ++round)
            for (int way = 0; way < 3; ++way) {
                const auto start = std::chrono::steady_clock::now();
                for (int k = 0; k < 20; ++k) {
                    // The frame sums are not wanted here, only the time.
                    if (way == 0) (void)convert_rows(c, 0, s.height);
                    if (way == 1) (void)convert_in_bands(*two, c);
                    if (way == 2) (void)convert_in_bands(*four, c);
                }
                const std::chrono::duration<double, std::micro> took =
                    std::chrono::steady_clock::now() - start;
                if (round > 0) us[way].push_back(took.count() / 20);
            }
        std::printf("  %9d %10.0f %11.0f %11.0f\n", s.width * s.height, median(us[0]),
                    median(us[1]), median(us[2]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::printf("pipeline pass with curves + colour matrix, %d rounds x %d frames\n", rounds,
                FRAMES_PER_ROUND);
    for (const Frame& f : FRAMES) {
        const bool extras = &f == &FRAMES[0];
        const std::vector<std::vector<double>> ms = measure(f, rounds, extras);
        if (ms.empty()) return 1;
        const double one = median(ms[0]);
        std::printf("%s (%d x %d)\n", f.name, f.width, f.height);
        std::printf("  %-25s   min ms   median ms   max ms   MPix/s   x one thread\n", "threads");
        for (size_t t = 0; t < ms.size(); ++t) {
            const double med = median(ms[t]);
            char name[40];
            if (t < std::size(THREADS))
                std::snprintf(name, sizeof name, "%d", THREADS[t]);
            else
                std::snprintf(name, sizeof name, "%s", EXTRAS[t - std::size(THREADS)].name);
            std::printf("  %-25s %8.2f %11.2f %8.2f %8.0f %14.2f\n", name,
                        *std::min_element(ms[t].begin(), ms[t].end()), med,
                        *std::max_element(ms[t].begin(), ms[t].end()),
                        double(f.width) * f.height / med / 1000.0, one / med);
        }
        if (&f == &FRAMES[0]) {
            const double eight = median(ms[3]), four = median(ms[2]);
            std::printf("  goal: 8 threads <= 2.5 ms a frame: %.2f ms (%s)\n", eight,
                        eight <= 2.5 ? "met" : "missed");
            std::printf("  goal: 4 threads >= 3 x one thread: %.2f x (%s)\n", one / four,
                        one / four >= 3.0 ? "met" : "missed");
        }
    }
    threshold_table(rounds);
    return 0;
}
