// The pipeline's converters against OpenCV's cvtColor on the same frames, one thread each,
// in one process (the pipeline runs no threads of its own). Prints MPix/s (input pixels) and,
// at the end, the ratios the pipeline's speed goals are stated in.
//
//   pipeline_bench [benchmark flags]   (defaults: 5 repetitions, medians only)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/demosaic.h"
#include "image/packed.h"

namespace {

struct Size {
    int w, h;
};
const Size SIZES[] = {{1920, 1080}, {5472, 3648}};

std::vector<uint8_t> random_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(42);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

void count_pixels(benchmark::State& state, const Size& s) {
    state.counters["MPix/s"] =
        benchmark::Counter(double(s.w) * s.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Settings of the pipeline benchmarks.
// curves_matrix: the matrix's tables are exact multiplications; curves_matrix_packed: with
// saturation 0.6 they are not, and the packed table words serve.
enum class Tone { defaults, curves, curves_matrix, curves_matrix_packed };

IspTables make_tables(Tone tone) {
    IspTables t;
    init_isp_tables(t);
    if (tone != Tone::defaults) {
        apply_gamma(t, 2.2);
        apply_contrast(t, 1.2);
        apply_wb_gains(t, 1.4, 1.0, 1.8);
    }
    if (tone == Tone::curves_matrix || tone == Tone::curves_matrix_packed) {
        const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
        std::memcpy(t.enhanced_matrix, m, sizeof m);
        apply_enhancement(t, true);
        if (tone == Tone::curves_matrix_packed) apply_saturation(t, 0.6, true);
    }
    return t;
}

void ours_colour(benchmark::State& state, Size s, Tone tone, Orientation o, bool map) {
    static IspTables t;
    t = make_tables(tone);
    const auto src = random_bytes(size_t(s.w) * s.h);
    std::vector<uint8_t> dst(src.size() * 3);
    std::vector<int32_t> pixel_map;
    Placement p;
    p.orientation = o;
    if (map) {
        pixel_map.resize(src.size());
        build_pixel_map(pixel_map.data(), s.w, s.h, o);
        p.pixel_map = pixel_map.data();
    }
    const bool matrix = tone == Tone::curves_matrix || tone == Tone::curves_matrix_packed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bayer_to_rgb(1, src.data(), s.w, s.h, dst.data(), 4, p, t, matrix));
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

void ours_grey(benchmark::State& state, Size s) {
    static IspTables t;
    t = make_tables(Tone::defaults);
    const auto src = random_bytes(size_t(s.w) * s.h);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(bayer_to_grey(1, src.data(), s.w, s.h, dst.data(), {}, t));
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

void ours_mono(benchmark::State& state, Size s) {
    static IspTables t;
    t = make_tables(Tone::defaults);
    const auto src = random_bytes(size_t(s.w) * s.h);
    std::vector<uint8_t> dst(src.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mono_to_rgb(src.data(), s.w, s.h, dst.data(), 4, {}, t));
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

void ours_12bit(benchmark::State& state, Size s) {
    static IspTables t;
    t = make_tables(Tone::defaults);
    const auto src = random_bytes(size_t(s.w) * s.h * 2);
    std::vector<uint8_t> work(size_t(s.w) * s.h);
    for (auto _ : state) {
        map_samples_12(src.data(), work.data(), int64_t(s.w) * s.h, t.sample_table_12);
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

using PackedFn = void (*)(CameraContext*, unsigned char*, int, int, unsigned char*, int);

void ours_packed(benchmark::State& state, Size s, PackedFn fn) {
    auto src = random_bytes(size_t(s.w) * s.h * 2);
    std::vector<uint8_t> dst(size_t(s.w) * s.h * 3);
    for (auto _ : state) {
        fn(nullptr, src.data(), s.w, s.h, dst.data(), 4);
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

// OpenCV: code, input type, and an optional LUT pass after the conversion.
void opencv(benchmark::State& state, Size s, int code, int in_type, bool lut) {
    cv::setNumThreads(1);
    const auto bytes = random_bytes(size_t(s.w) * s.h * CV_ELEM_SIZE(in_type));
    const cv::Mat src(s.h, s.w, in_type, const_cast<uint8_t*>(bytes.data()));
    cv::Mat dst, curved;
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) table.at<cv::Vec3b>(i) = cv::Vec3b(255 - i, i / 2, i);
    cv::cvtColor(src, dst, code);
    for (auto _ : state) {
        cv::cvtColor(src, dst, code);
        if (lut) cv::LUT(dst, table, curved);
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

std::string size_name(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

void register_all() {
    for (Size s : SIZES) {
        const std::string n = "/" + size_name(s);
        auto reg = [](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime();
        };
        reg("opencv_bilinear" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_BayerRG2RGB, CV_8UC1, false); });
        reg("opencv_bilinear_lut" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_BayerRG2RGB, CV_8UC1, true); });
        reg("opencv_grey" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_BayerRG2GRAY, CV_8UC1, false); });
        reg("opencv_grey2rgb" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_GRAY2RGB, CV_8UC1, false); });
        reg("opencv_uyvy" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_YUV2RGB_UYVY, CV_8UC2, false); });
        reg("opencv_rgb565" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_BGR5652RGB, CV_8UC2, false); });
        reg("opencv_rgb555" + n,
            [s](benchmark::State& st) { opencv(st, s, cv::COLOR_BGR5552RGB, CV_8UC2, false); });

        const Orientation plain, mx{true, false, false}, my{false, true, false},
            mxy{true, true, false};
        const Orientation turn{false, false, true};
        reg("default" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, plain, false); });
        reg("curves" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::curves, plain, false); });
        reg("curves_matrix" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::curves_matrix, plain, false); });
        reg("curves_matrix_packed" + n, [=](benchmark::State& st) {
            ours_colour(st, s, Tone::curves_matrix_packed, plain, false);
        });
        reg("mirror_x" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, mx, false); });
        reg("mirror_y" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, my, false); });
        reg("mirror_xy" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, mxy, false); });
        reg("quarter_turn" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, turn, false); });
        reg("pixel_map_turn" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, turn, true); });
        reg("grey" + n, [=](benchmark::State& st) { ours_grey(st, s); });
        reg("mono_rgb" + n, [=](benchmark::State& st) { ours_mono(st, s); });
        reg("map_12bit" + n, [=](benchmark::State& st) { ours_12bit(st, s); });
        reg("uyvy" + n, [=](benchmark::State& st) { ours_packed(st, s, UYVYtoRGB888); });
        reg("rgb565" + n, [=](benchmark::State& st) { ours_packed(st, s, RGB565toRGB888); });
        reg("rgb555" + n, [=](benchmark::State& st) { ours_packed(st, s, RGB555toRGB888); });
        reg("rgbx444" + n, [=](benchmark::State& st) { ours_packed(st, s, RGBx444toRGB888); });
        reg("rgb444x" + n, [=](benchmark::State& st) { ours_packed(st, s, RGB444xtoRGB888); });
    }
}

// Collects the median MPix/s of every benchmark while the console shows them.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> mpix;
    std::set<std::string> medians_;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.run_name.str();
            const auto suffix = name.find("/real_time");
            if (suffix != std::string::npos) name.erase(suffix);
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            auto it = r.counters.find("MPix/s");
            if (it == r.counters.end()) continue;
            // The median when there are repetitions, else the single run.
            if (median || (r.run_type == Run::RT_Iteration && !medians_.count(name)))
                mpix[name] = it->second.value;
            if (median) medians_.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_ratios(const std::map<std::string, double>& m) {
    struct Goal {
        const char* what;
        const char* ours;
        const char* base;
        double goal;
    };
    const Goal goals[] = {
        {"default / OpenCV bilinear", "default", "opencv_bilinear", 0.9},
        {"curves / OpenCV bilinear", "curves", "opencv_bilinear", 0.55},
        {"curves+matrix / OpenCV bilinear", "curves_matrix", "opencv_bilinear", 0.35},
        {"curves+matrix, packed / OpenCV", "curves_matrix_packed", "opencv_bilinear", 0.35},
        {"mirror X / unmirrored", "mirror_x", "default", 0.85},
        {"mirror Y / unmirrored", "mirror_y", "default", 0.85},
        {"mirror XY / unmirrored", "mirror_xy", "default", 0.85},
        {"quarter turn / OpenCV bilinear", "quarter_turn", "opencv_bilinear", 0.5},
        {"curves / OpenCV bilinear + LUT", "curves", "opencv_bilinear_lut", 0},
        {"grey / OpenCV Bayer to grey", "grey", "opencv_grey", 0},
        {"UYVY / OpenCV UYVY", "uyvy", "opencv_uyvy", 0},
        {"RGB565 / OpenCV BGR565", "rgb565", "opencv_rgb565", 0},
        {"RGB555 / OpenCV BGR555", "rgb555", "opencv_rgb555", 0},
    };
    std::printf("\n%-34s %-10s %10s %10s %7s %6s\n", "ratio", "size", "ours", "base", "ratio",
                "goal");
    for (Size s : SIZES) {
        const std::string n = "/" + size_name(s);
        for (const Goal& g : goals) {
            auto a = m.find(g.ours + n), b = m.find(g.base + n);
            if (a == m.end() || b == m.end() || b->second <= 0) continue;
            const double r = a->second / b->second;
            std::printf("%-34s %-10s %10.0f %10.0f %6.2fx", g.what, size_name(s).c_str(), a->second,
                        b->second, r);
            if (g.goal > 0) std::printf(" %5.2fx %s", g.goal, r >= g.goal ? "met" : "MISSED");
            std::printf("\n");
        }
    }
    static const char* const levels[] = {"scalar", "SSE2", "AVX2", "NEON"};
    std::printf("instruction set: %s\n", levels[static_cast<int>(isp_simd_level())]);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5",
                aggr = "--benchmark_report_aggregates_only=true";
    bool has_reps = false;
    for (int i = 1; i < argc; ++i)
        has_reps |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!has_reps) {
        args.push_back(reps.data());
        args.push_back(aggr.data());
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    register_all();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    print_ratios(collector.mpix);
    benchmark::Shutdown();
}
