// The pipeline's converters against OpenCV's cvtColor on the same frames, one thread each,
// in one process (the pipeline runs no threads of its own).
//
//   pipeline_bench [--rounds=N] [--batch_ms=M] [--only=TEXT]
//       The speed goals: every ratio from interleaved rounds. A round measures each converter
//       once (a batch of frames of about M ms), in an order that rotates from round to round,
//       so that both sides of a ratio see the same load; the verdict takes the median of the
//       per-round ratios (min and max beside it). Defaults: 9 rounds, 60 ms.
//   pipeline_bench --google [benchmark flags]
//       Google Benchmark's own listing of every converter in MPix/s (input pixels), one after
//       another: absolute figures, not the goals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
// Both modes go through both sizes, and a converter's name gets the size as its suffix, as in
// "grey/1920x1080". A size added here therefore adds a full set of cases and a full set of goal
// rows.
const Size SIZES[] = {{1920, 1080}, {5472, 3648}};

// The generator starts from the same seed on each call, so equal lengths give equal bytes and the
// converters being compared see the same frame. Each draw gives one byte, its low 8 bits.
std::vector<uint8_t> random_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(42);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The counter is the work of one iteration; the library multiplies it by the iterations and
// divides by the time. A 1920 x 1080 frame counts 2.0736, so 1 ms a frame shows as about 2074
// MPix/s.
void count_pixels(benchmark::State& state, const Size& s) {
    state.counters["MPix/s"] =
        benchmark::Counter(double(s.w) * s.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Settings of the pipeline benchmarks.
// curves_matrix: enhancement with a colour matrix; curves_matrix_saturation: the same with
// saturation 0.6.
enum class Tone { defaults, curves, curves_matrix, curves_matrix_saturation };

// The steps build on each other: tables are initialised first, any tone but `defaults` adds the
// curves, and the two matrix tones then add the matrix on top of those curves. A new Tone value
// gets the curves unless it is excluded here.
IspTables make_tables(Tone tone) {
    IspTables t;
    init_isp_tables(t);
    if (tone != Tone::defaults) {
        apply_gamma(t, 2.2);
        apply_contrast(t, 1.2);
        apply_wb_gains(t, 1.4, 1.0, 1.8);
    }
    if (tone == Tone::curves_matrix || tone == Tone::curves_matrix_saturation) {
        // Each group of three adds up to 1 (1.6 - 0.4 - 0.2), so, read as rows, the matrix leaves
        // a pixel with three equal channels as it is.
        const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
        std::memcpy(t.enhanced_matrix, m, sizeof m);
        apply_enhancement(t, true);
        if (tone == Tone::curves_matrix_saturation) apply_saturation(t, 0.6, true);
    }
    return t;
}

// With `map` the orientation is also worked out beforehand as a table of pixel positions, and the
// converter is handed that table. Tables, source and map are made before the timed loop, so only
// the conversion counts.
void ours_colour(benchmark::State& state, Size s, Tone tone, Orientation o, bool map) {
    static IspTables t;
    // The static object outlives the call and may hold another tone's tables, so it is filled anew
    // each time. The library can call this function several times for one result.
    t = make_tables(tone);
    const auto src = random_bytes(size_t(s.w) * s.h);
    std::vector<uint8_t> dst(src.size() * 3);
    std::vector<int32_t> pixel_map;
    Placement p;
    p.orientation = o;
    if (map) {
        // One 32-bit entry a pixel: about 80 MB for 5472 x 3648. The placement keeps only a
        // pointer to it, so the vector has to live until the loop ends.
        pixel_map.resize(src.size());
        build_pixel_map(pixel_map.data(), s.w, s.h, o);
        p.pixel_map = pixel_map.data();
    }
    // The converter takes the use of the matrix as an argument of its own, so this flag must name
    // the same tones that make_tables gives a matrix.
    const bool matrix = tone == Tone::curves_matrix || tone == Tone::curves_matrix_saturation;
    for (auto _ : state) {
        // Using the result and then clobbering memory keeps the compiler from treating the
        // conversion as dead work, since nothing here reads the output.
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
    // Grey output is one byte a pixel, unlike the three bytes of the colour cases.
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
    // A sample takes two bytes here and comes out as one, so the source is twice as long as the
    // work buffer. The rate still counts samples, not bytes.
    const auto src = random_bytes(size_t(s.w) * s.h * 2);
    std::vector<uint8_t> work(size_t(s.w) * s.h);
    for (auto _ : state) {
        map_samples_12(src.data(), work.data(), int64_t(s.w) * s.h, t.sample_table_12);
        benchmark::ClobberMemory();
    }
    count_pixels(state, s);
}

using PackedFn = void (*)(CameraContext*, unsigned char*, int, int, unsigned char*, int);

// The packed formats all have two bytes a pixel in and three out, so one function serves them. The
// converters get no camera (nullptr), so only one that can do without its context may be passed.
// The source is not const because PackedFn takes a plain pointer.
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
    // This is a setting of the whole process. It holds OpenCV to one thread, as the ratios compare
    // one thread with one thread.
    cv::setNumThreads(1);
    const auto bytes = random_bytes(size_t(s.w) * s.h * CV_ELEM_SIZE(in_type));
    // The Mat is only a header over `bytes` and copies nothing, so `bytes` must outlive it. The
    // constructor wants a non-const pointer, hence the cast; cvtColor only reads its source.
    const cv::Mat src(s.h, s.w, in_type, const_cast<uint8_t*>(bytes.data()));
    cv::Mat dst, curved;
    cv::Mat table(1, 256, CV_8UC3);
    // Each channel gets a different curve, so the lookup is a true three-channel one: entry 100
    // holds (155, 50, 100).
    for (int i = 0; i < 256; ++i) table.at<cv::Vec3b>(i) = cv::Vec3b(255 - i, i / 2, i);
    // The first conversion allocates `dst`; the timed ones find it with the right size and type
    // and reuse it.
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

// Registration only stores the functions; they run later from RunSpecifiedBenchmarks. That is why
// the lambdas capture size, tone and orientation by value: the loop's locals are gone by then.
void register_all() {
    for (Size s : SIZES) {
        const std::string n = "/" + size_name(s);
        auto reg = [](const std::string& name, auto fn) {
            // Real time makes the rates follow the wall clock instead of CPU time.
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

        // The three flags are, in order, mirror X, mirror Y and the quarter turn, as the names
        // registered below use them.
        const Orientation plain, mx{true, false, false}, my{false, true, false},
            mxy{true, true, false};
        const Orientation turn{false, false, true};
        reg("default" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, plain, false); });
        reg("curves" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::curves, plain, false); });
        reg("curves_matrix" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::curves_matrix, plain, false); });
        reg("curves_matrix_saturation" + n, [=](benchmark::State& st) {
            ours_colour(st, s, Tone::curves_matrix_saturation, plain, false);
        });
        reg("mirror_x" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, mx, false); });
        reg("mirror_y" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, my, false); });
        reg("mirror_xy" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, mxy, false); });
        reg("quarter_turn" + n,
            [=](benchmark::State& st) { ours_colour(st, s, Tone::defaults, turn, false); });
        // The same turn as "quarter_turn", but through a prepared pixel map, so the two lines show
        // what the map costs or saves.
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

// ---- Interleaved rounds ------------------------------------------------------------------

// One converter on one frame size: `run` converts one frame.
struct Case {
    // The part before the slash is what GOALS refers to, and the whole name is the key when the
    // results are looked up.
    std::string name;
    // The function holds a reference to its Frames and, for some converters, a pointer to its
    // tables. Both must stay alive and in place as long as the case is run.
    std::function<void()> run;
    std::vector<double> mpix;  // per round
};

// Frames and buffers shared by the cases of one size (each case writes all of its output).
struct Frames {
    Size s;
    std::vector<uint8_t> raw, packed, out;
    // cv_raw and cv_packed are headers over the vectors above, so those must not be resized once
    // the headers are made. The other three are outputs that OpenCV allocates on first use.
    cv::Mat cv_raw, cv_packed, cv_out, cv_grey, cv_curved;
};

// Each set of tables lives on the heap, so its address stays the same when the vector of owners
// grows; the cases keep plain pointers to it.
std::unique_ptr<IspTables> tables_for(Tone tone) {
    auto t = std::make_unique<IspTables>();
    *t = make_tables(tone);
    return t;
}

// Expects `f.s` to be set, fills the buffers of that size and appends its cases to those already
// there. The cases refer to `f` and to the tables, which the caller owns.
void add_cases(std::vector<Case>& cases, Frames& f,
               std::vector<std::unique_ptr<IspTables>>& tables) {
    const Size s = f.s;
    const std::string n = "/" + size_name(s);
    f.raw = random_bytes(size_t(s.w) * s.h);
    f.packed = random_bytes(size_t(s.w) * s.h * 2);
    f.out.resize(size_t(s.w) * s.h * 3);
    f.cv_raw = cv::Mat(s.h, s.w, CV_8UC1, f.raw.data());
    f.cv_packed = cv::Mat(s.h, s.w, CV_8UC2, f.packed.data());
    auto add = [&](const std::string& name, std::function<void()> run) {
        cases.push_back({name + n, std::move(run), {}});
    };
    auto cv_case = [&](const std::string& name, const cv::Mat* in, int code, cv::Mat* out,
                       bool lut) {
        add(name, [=, &f] {
            cv::cvtColor(*in, *out, code);
            if (lut) {
                // One table serves every case with a lookup. It is built on the first run, which
                // run_rounds makes before any timing, so its cost stays out of the figures.
                static const cv::Mat table = [] {
                    cv::Mat t(1, 256, CV_8UC3);
                    for (int i = 0; i < 256; ++i) t.at<cv::Vec3b>(i) = cv::Vec3b(255 - i, i / 2, i);
                    return t;
                }();
                cv::LUT(*out, table, f.cv_curved);
            }
            benchmark::ClobberMemory();
        });
    };
    cv_case("opencv_bilinear", &f.cv_raw, cv::COLOR_BayerRG2RGB, &f.cv_out, false);
    cv_case("opencv_bilinear_lut", &f.cv_raw, cv::COLOR_BayerRG2RGB, &f.cv_out, true);
    cv_case("opencv_grey", &f.cv_raw, cv::COLOR_BayerRG2GRAY, &f.cv_grey, false);
    cv_case("opencv_uyvy", &f.cv_packed, cv::COLOR_YUV2RGB_UYVY, &f.cv_out, false);
    cv_case("opencv_rgb565", &f.cv_packed, cv::COLOR_BGR5652RGB, &f.cv_out, false);
    cv_case("opencv_rgb555", &f.cv_packed, cv::COLOR_BGR5552RGB, &f.cv_out, false);

    // Every colour case gets its own tables, so cases can run in any order without rebuilding or
    // disturbing another's settings.
    auto colour = [&](const std::string& name, Tone tone, Orientation o) {
        tables.push_back(tables_for(tone));
        const IspTables* t = tables.back().get();
        const bool matrix = tone == Tone::curves_matrix || tone == Tone::curves_matrix_saturation;
        Placement p;
        p.orientation = o;
        add(name, [=, &f] {
            benchmark::DoNotOptimize(
                bayer_to_rgb(1, f.raw.data(), s.w, s.h, f.out.data(), 4, p, *t, matrix));
            benchmark::ClobberMemory();
        });
    };
    colour("default", Tone::defaults, {});
    colour("curves", Tone::curves, {});
    colour("curves_matrix", Tone::curves_matrix, {});
    colour("curves_matrix_saturation", Tone::curves_matrix_saturation, {});
    colour("mirror_x", Tone::defaults, {true, false, false});
    colour("mirror_y", Tone::defaults, {false, true, false});
    colour("mirror_xy", Tone::defaults, {true, true, false});
    colour("quarter_turn", Tone::defaults, {false, false, true});
    // The quarter turn with curves exists only in the rounds, where a goal compares it with the
    // unturned curves.
    colour("curves_quarter_turn", Tone::curves, {false, false, true});
    tables.push_back(tables_for(Tone::defaults));
    const IspTables* plain = tables.back().get();
    // Grey fills only the first third of the shared output, which is sized for three bytes a
    // pixel.
    add("grey", [=, &f] {
        benchmark::DoNotOptimize(
            bayer_to_grey(1, f.raw.data(), s.w, s.h, f.out.data(), {}, *plain));
        benchmark::ClobberMemory();
    });
    auto packed = [&](const std::string& name, PackedFn fn) {
        add(name, [=, &f] {
            fn(nullptr, f.packed.data(), s.w, s.h, f.out.data(), 4);
            benchmark::ClobberMemory();
        });
    };
    packed("uyvy", UYVYtoRGB888);
    packed("rgb565", RGB565toRGB888);
    packed("rgb555", RGB555toRGB888);
}

// MPix/s of one batch: whole frames until about `batch_ms` have passed (at least two).
double measure(Case& c, double pixels, double batch_ms) {
    using clock = std::chrono::steady_clock;
    c.run();  // the first frame after another converter pays for the caches
    const auto start = clock::now();
    int frames = 0;
    double elapsed = 0;
    do {
        c.run();
        ++frames;
        elapsed = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    } while (frames < 2 || elapsed < batch_ms);
    // Milliseconds times 1000 are microseconds, and pixels per microsecond are MPix/s. With 50 ms
    // a frame at 20 MP, the first frame is not enough, the second ends the batch at 100 ms, and
    // 19.96 million x 2 / 100000 gives about 399.
    return pixels * frames / (elapsed * 1e3);
}

struct Goal {
    // This label is printed and is also searched by --only. The next two fields are case names
    // without the size.
    const char* what;
    const char* ours;
    const char* base;
    double goal;  // 0: shown, no goal
};

// `goal` is the least median of ours / base that passes. The names must match those given in
// add_cases exactly: a row whose case is not found is left out of the table without a message.
const Goal GOALS[] = {
    {"default / OpenCV bilinear", "default", "opencv_bilinear", 0.9},
    {"curves / OpenCV bilinear", "curves", "opencv_bilinear", 1.0},
    {"curves+matrix / OpenCV bilinear", "curves_matrix", "opencv_bilinear", 0.8},
    {"curves+matrix+saturation / OpenCV", "curves_matrix_saturation", "opencv_bilinear", 0.6},
    {"mirror X / unmirrored", "mirror_x", "default", 0.95},
    {"mirror Y / unmirrored", "mirror_y", "default", 0.95},
    {"mirror XY / unmirrored", "mirror_xy", "default", 0.95},
    {"quarter turn / unturned", "quarter_turn", "default", 0.85},
    {"curves, turned / unturned", "curves_quarter_turn", "curves", 0.85},
    {"UYVY / OpenCV UYVY", "uyvy", "opencv_uyvy", 1.0},
    {"RGB565 / OpenCV BGR565", "rgb565", "opencv_rgb565", 1.0},
    {"RGB555 / OpenCV BGR555", "rgb555", "opencv_rgb555", 1.0},
    {"curves / OpenCV bilinear + LUT", "curves", "opencv_bilinear_lut", 0},
    {"grey / OpenCV Bayer to grey", "grey", "opencv_grey", 0},
};

// Takes a copy, so the caller's values keep their order by round. Needs at least one value; an
// even count gives the mean of the middle two, so 1, 2, 4, 8 give 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int run_rounds(int rounds, double batch_ms, const std::string& only) {
    cv::setNumThreads(1);
    std::vector<Case> cases;
    std::vector<std::unique_ptr<IspTables>> tables;
    // The cases hold references to these Frames, so each is allocated separately; stored directly
    // in the vector, they would move when it grows.
    std::vector<std::unique_ptr<Frames>> frames;
    std::vector<double> pixels;
    for (Size s : SIZES) {
        frames.push_back(std::make_unique<Frames>());
        frames.back()->s = s;
        add_cases(cases, *frames.back(), tables);
        // resize fills only the new entries: the cases of the first size keep their 2073600 pixels
        // and those just added get 19961856. So pixels[i] always belongs to cases[i].
        pixels.resize(cases.size(), double(s.w) * s.h);
    }
    // Only the cases of the goals that mention `only` (and their bases).
    std::set<std::string> wanted;
    // The search minds upper and lower case. --only=uyvy misses the label "UYVY / OpenCV UYVY" but
    // finds the case name "uyvy", which brings in opencv_uyvy as its base.
    for (const Goal& g : GOALS)
        if (only.empty() || std::string(g.what).find(only) != std::string::npos ||
            std::string(g.ours).find(only) != std::string::npos)
            wanted.insert({g.ours, g.base});
    std::vector<size_t> order;
    // Cutting the name at the slash keeps a wanted converter in both sizes. Indices are stored,
    // not copies, so results land in `cases` itself.
    for (size_t i = 0; i < cases.size(); ++i)
        if (wanted.count(cases[i].name.substr(0, cases[i].name.find('/')))) order.push_back(i);
    // This also lets OpenCV allocate its outputs and build the lookup table before the first timed
    // batch.
    for (size_t i : order) cases[i].run();  // touch every buffer once
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < order.size(); ++k) {
            // The starting place moves on by 7 each round and wraps: with all 38 cases, round 0
            // starts at place 0, round 1 at 7 and round 6 at 42 % 38 = 4. Each case still runs
            // exactly once a round. An empty `order` never reaches the division.
            const size_t i = order[(k + size_t(r) * 7) % order.size()];
            // One value is added per round, so entry r of any two cases comes from the same round;
            // the ratios below depend on that.
            cases[i].mpix.push_back(measure(cases[i], pixels[i], batch_ms));
        }
        // Progress goes to stderr, so that stdout holds only the table.
        std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
    }
    // The map points into `cases`, which must not grow from here on.
    std::map<std::string, const Case*> by_name;
    for (size_t i : order) by_name[cases[i].name] = &cases[i];

    std::printf("%-36s %-10s %8s %8s %7s %7s %7s %6s\n", "ratio (per round)", "size", "ours",
                "base", "min", "median", "max", "goal");
    int missed = 0;
    for (Size s : SIZES) {
        const std::string n = "/" + size_name(s);
        for (const Goal& g : GOALS) {
            auto a = by_name.find(g.ours + n), b = by_name.find(g.base + n);
            if (a == by_name.end() || b == by_name.end()) continue;
            // Ratios are taken within a round first, then their median. With ours 90, 100, 110 and
            // base 100, 80, 120 they are 0.90, 1.25 and 0.92: the verdict uses 0.92, although the
            // two medians printed beside it are both 100.
            std::vector<double> ratio;
            for (size_t r = 0; r < a->second->mpix.size(); ++r)
                ratio.push_back(a->second->mpix[r] / b->second->mpix[r]);
            const double med = median(ratio);
            std::printf("%-36s %-10s %8.0f %8.0f %6.2fx %6.2fx %6.2fx", g.what,
                        size_name(s).c_str(), median(a->second->mpix), median(b->second->mpix),
                        *std::min_element(ratio.begin(), ratio.end()), med,
                        *std::max_element(ratio.begin(), ratio.end()));
            // Rows with goal 0 end without a verdict and cannot change the exit code.
            if (g.goal > 0) {
                // The comparison uses the unrounded median: 0.8996 prints as 0.90x and still
                // misses a goal of 0.90x.
                std::printf(" %5.2fx %s", g.goal, med >= g.goal ? "met" : "MISSED");
                missed += med < g.goal;
            }
            std::printf("\n");
        }
    }
    // Indexed by the number isp_simd_level returns, so the entries must keep the order of its
    // values, and a new level needs a name here.
    static const char* const levels[] = {"scalar", "SSE2", "AVX2", "NEON", "AVX-512"};
    std::printf("MPix/s are medians over the rounds (input pixels); instruction set: %s\n",
                levels[static_cast<int>(isp_simd_level())]);
    // The exit code lets a script see a missed goal; one row in one size is enough for 1.
    return missed ? 1 : 0;
}

// Google Benchmark's listing; ratios are not derived from it.
int run_google(int argc, char** argv) {
    // Initialize takes out the flags it knows and lowers the count, so it works on a copy. It has
    // to come before the run, which follows the filter and other settings it reads.
    int n = argc;
    benchmark::Initialize(&n, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    double batch_ms = 60;
    std::string only;
    // The program's name stays first, because Initialize expects an argv whose real arguments
    // start at index 1.
    std::vector<char*> rest{argv[0]};
    bool google = false;
    // The numbers added to c_str() are the lengths of the option names, 9 for "--rounds=" and 11
    // for "--batch_ms=". Text that is not a number reads as 0 and is raised to 1. Unknown
    // arguments are kept as the original pointers, since `a` ends with each pass.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--google")
            google = true;
        else if (a.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--batch_ms=", 0) == 0)
            batch_ms = std::max(1.0, std::atof(a.c_str() + 11));
        else if (a.rfind("--only=", 0) == 0)
            only = a.substr(7);
        else
            rest.push_back(argv[i]);
    }
    // --google may stand anywhere among the arguments, so the choice waits until all are read.
    // Rounds, batch time and --only have no effect in that mode.
    if (google) return run_google(int(rest.size()), rest.data());
    // Only the program's name may be left over here. A mistyped option ends with 2, distinct from
    // the 1 of a missed goal, before any time is spent measuring.
    if (rest.size() > 1) {
        std::fprintf(stderr, "unknown argument %s (benchmark flags go with --google)\n", rest[1]);
        return 2;
    }
    return run_rounds(rounds, batch_ms, only);
}
