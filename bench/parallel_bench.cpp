// The pipeline pass of a 20 MP frame (5472 x 3648 RGGB, VXG3-2000C as a virtual camera) with
// curves and the colour matrix, on 1, 2, 4 and 8 threads (CameraSetPipelineThreads), and a
// 2 MP frame beside it for the threshold. Rounds interleave the thread counts so that a drift of
// the machine touches all of them alike; each round times a few frames of each. Prints the
// minimum, median and maximum milliseconds a frame, and the two goals: 8 threads at most 2.5 ms
// a frame, 4 threads at least 3 x faster than one. The corrections are skipped
// (VEXACAP_FORMAT_NO_CORRECTIONS): they run on one thread whatever the setting. A plain program,
// no benchmark library: its own rounds are the point. Last, the converter alone in bands on
// smaller frames, which is where the threshold of the banding comes from.
//
// Usage: parallel_bench [rounds] (default 15)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};
const Frame FRAMES[] = {{"20 MP", 0x3680, 5472, 3648}, {"2 MP", 0x3200, 1920, 1080}};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds a frame of each round, by thread count; empty when the camera cannot be made.
std::vector<std::vector<double>> measure(const Frame& f, int rounds) {
    ISPParam param{};
    param.ccm[0] = 1.2, param.ccm[1] = -0.1, param.ccm[2] = -0.1;
    param.ccm[3] = -0.1, param.ccm[4] = 1.2, param.ccm[5] = -0.1;
    param.ccm[6] = -0.1, param.ccm[7] = -0.1, param.ccm[8] = 1.2;
    param.gamma = 1.6, param.saturation = 1.2, param.contrast = 1.1;
    param.wb_gain_r = 1.3, param.wb_gain_g = 1.0, param.wb_gain_b = 0.8;
    param.enhancement = true;  // the colour matrix
    std::vector<std::vector<double>> ms(std::size(THREADS));
    if (CameraInitVirtual(SLOT, f.product_id, &param) != 0) {
        std::fprintf(stderr, "no virtual camera %04x\n", f.product_id);
        return {};
    }
    const int format = VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS;
    const std::vector<uint8_t> raw = scene(f.width, f.height);
    std::vector<uint8_t> source = raw, out(raw.size() * 3);
    for (int round = 0; round < rounds + 1; ++round) {  // round 0 warms up
        for (size_t t = 0; t < std::size(THREADS); ++t) {
            if (CameraSetPipelineThreads(SLOT, THREADS[t]) != 0) {
                std::fprintf(stderr, "%d threads refused\n", THREADS[t]);
                CameraFree(SLOT);
                return {};
            }
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < FRAMES_PER_ROUND; ++k)
                CameraISP(SLOT, source.data(), out.data(), f.width, f.height, format);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (round > 0) ms[t].push_back(took.count() / FRAMES_PER_ROUND);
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
        const std::vector<std::vector<double>> ms = measure(f, rounds);
        if (ms.empty()) return 1;
        const double one = median(ms[0]);
        std::printf("%s (%d x %d)\n", f.name, f.width, f.height);
        std::printf("  threads   min ms   median ms   max ms   MPix/s   x one thread\n");
        for (size_t t = 0; t < ms.size(); ++t) {
            const double med = median(ms[t]);
            std::printf("  %7d %8.2f %11.2f %8.2f %8.0f %14.2f\n", THREADS[t],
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
