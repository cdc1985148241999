// The whole pipeline pass of one frame through a virtual camera (CameraISP), with and without the
// correction stages, so that their cost shows as the difference. RGGB, format 4. The counter
// camera_MB is the heap the open camera holds after its passes, beside frame_MB, the raw frame and
// the output the caller holds: the goal is camera_MB <= frame_MB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "VexaCap.h"
#include "scene.h"

namespace {

constexpr int SLOT = 0;
constexpr int NO_CORRECTIONS = 0x40000;

struct Model {
    int product_id, width, height;
};
constexpr Model MODELS[] = {{0x3200, 1920, 1080}, {0x3680, 5472, 3648}};

long heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return long(m.uordblks + m.hblkhd);
}

void pass(benchmark::State& state) {
    const Model& m = MODELS[state.range(0)];
    const bool corrections = state.range(1) != 0;
    ISPParam param{};
    param.ccm[0] = param.ccm[4] = param.ccm[8] = 1.0;
    param.gamma = param.saturation = param.contrast = 1.0;
    param.wb_gain_r = param.wb_gain_g = param.wb_gain_b = 1.0;
    param.denoise = param.fpn = corrections;
    const int format = corrections ? 4 : 4 | NO_CORRECTIONS;
    const std::vector<uint8_t> raw = scene(m.width, m.height);
    std::vector<uint8_t> source(raw.size()), out(raw.size() * 3);
    const long heap_before = heap_in_use();
    if (CameraInitVirtual(SLOT, m.product_id, &param) != 0) {
        state.SkipWithError("no virtual camera");
        return;
    }
    for (auto _ : state) {
        std::memcpy(source.data(), raw.data(), raw.size());  // the stages correct in place
        CameraISP(SLOT, source.data(), out.data(), m.width, m.height, format);
        benchmark::DoNotOptimize(out.data());
    }
    const long camera_bytes = heap_in_use() - heap_before;
    CameraFree(SLOT);
    state.counters["camera_MB"] = double(camera_bytes) / 1e6;
    state.counters["frame_MB"] = double(raw.size() + out.size()) / 1e6;
    state.counters["pixels"] = benchmark::Counter(double(m.width) * m.height * state.iterations(),
                                                  benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(m.width) + "x" + std::to_string(m.height) +
                   (corrections ? " noise reduction + fixed pattern" : " no corrections"));
}

BENCHMARK(pass)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
