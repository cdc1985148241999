// The pipeline pass in bands on worker threads: a pool per camera, started when the
// application asks for more than one thread (CameraSetPipelineThreads, or the environment at
// bring-up), and the banding of a conversion. The result is bit for bit that of one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/context.h"
#include "image/demosaic.h"
#include "vexacap_threads.h"

// Threads of one camera's pass: 1 (the calling thread alone) to this.
constexpr int PIPELINE_THREADS_MAX = VEXACAP_PIPELINE_THREADS_MAX;
// Frames of at least this many pixels are converted in bands. Smaller frames take well under a
// millisecond on one thread, and what the bands save there is at the mercy of waking the workers:
// on a machine with more runnable threads than cores, 2 and 4 threads made the converter slower
// on 0.3 to 1.3 MP frames (a 0.3 MP frame 2.3 x slower), while at 2 MP the pass with curves and
// the colour matrix gained in every run. Measured with bench/parallel_bench (bench/README.md).
constexpr int64_t BAND_THRESHOLD_PIXELS = 2000000;
// A pass is cut into about this many bands a thread, which the threads take one after another
// as they come free: a thread woken late, or sharing its core with another, then converts fewer
// bands instead of holding up the frame (with one band a thread, 4 threads ran at 2.2 x one thread
// in some runs and 3.7 x in others). Bands are at least BAND_ROWS_MIN rows (or columns) wide, so
// that what a band repeats (the rows read on both sides of a boundary, its set-up) stays small.
// Measured with bench/parallel_bench (bench/README.md).
constexpr int BANDS_PER_THREAD = 16;
constexpr int BAND_ROWS_MIN = 16;
constexpr int BANDS_MAX = BANDS_PER_THREAD * PIPELINE_THREADS_MAX;
// The pool's threads, for debuggers and top -H (at most 15 characters).
constexpr const char* BAND_THREAD_NAME = "vexacap-band";
// The environment variable that sets the thread count of every camera at bring-up.
constexpr const char* PIPELINE_THREADS_VARIABLE = "VEXACAP_PIPELINE_THREADS";

// Threads - 1 workers waiting for bands; the thread that calls run does band 0 itself, and every
// thread then takes the next band not yet taken until none is left. Nothing is allocated after
// start: a band's work is a function pointer and its context.
class BandWorkers {
  public:
    using Work = void (*)(void* context, int band, int bands);

    // A pool of `threads` (2 to PIPELINE_THREADS_MAX), or null when a thread cannot be started.
    static BandWorkersPtr start(int threads) noexcept;
    ~BandWorkers();  // ends and joins the workers
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int threads() const { return workers_ + 1; }
    // work(context, b, bands) once for every b = 0 .. bands - 1 (1 <= bands <= BANDS_MAX), band 0
    // in the calling thread; returns when every band has ended. One caller at a time.
    void run(int bands, Work work, void* context);
    // The bands a pass is cut into on this pool, for `extent` rows (or columns) to cut.
    int bands_for(int extent) const;
    // How many runs handed bands to the workers.
    uint64_t runs();

  private:
    BandWorkers() = default;
    void serve();
    // Takes and works bands of run `generation` until none is left.
    void take_bands(uint32_t generation, int bands, Work work, void* context);

    std::unique_ptr<std::thread[]> thread_;
    int workers_ = 0;  // threads started

    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t generation_ = 0;  // raised for every run; a worker serves each generation once
    bool stop_ = false;
    Work work_ = nullptr;
    void* context_ = nullptr;
    int bands_ = 0;
    // The next band to take, in the low 32 bits, and the run it belongs to (the generation's low
    // 32 bits) above them: a worker that wakes after its run has ended finds another run here and
    // takes nothing, however late it comes.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<int> unfinished_{0};  // bands of the current run not yet ended
};

// Converts the whole frame in `workers.bands_for(band_extent(conversion))` bands (convert_band)
// and returns the sum of all of them, as convert_rows(c, 0, height).
[[nodiscard]] uint64_t convert_in_bands(BandWorkers& workers, const Conversion& conversion);

// The conversion of one pass: in bands when the camera has a pool and the frame has at least
// BAND_THRESHOLD_PIXELS pixels, else in the calling thread. The caller holds the pipeline mutex.
[[nodiscard]] uint64_t convert_frame_rows(CameraContext& ctx, const Conversion& conversion)
    REQUIRES(ctx.isp_mutex);

// The fixed-pattern correction of one pass (correct_fixed_pattern), in bands under the same
// rule. The caller holds the pipeline mutex.
void correct_fixed_pattern_in_bands(CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex);

// Noise reduction with the result of reduce_noise, the reading part in bands: the workers mark
// the rows in which a sample would change as the frame came (noise_row_changes, which only
// reads); then the calling thread reduces, in turn, the marked rows and every row two below a
// row that changed, the only rows that the pass in one thread changes. Bright spikes are rare in
// real pictures, so few rows are left for the second step. `marks` holds a byte for each row.
void reduce_noise_in_bands(BandWorkers& workers, uint8_t* marks, unsigned char* frame, int width,
                           int height);
// Frames of more rows are reduced in the calling thread alone.
constexpr int NOISE_MARK_ROWS = 1 << 15;

// The noise reduction of one pass: reduce_noise_in_bands under the rule above (with the marks
// made beside the pool), else reduce_noise. The caller holds the pipeline mutex.
void reduce_noise_of_pass(CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex);

// The 8-bit work frame of a 12-bit pass (map_samples_12 of width x height samples), in bands
// under the same rule.
void map_samples_12_in_bands(CameraContext& ctx, const unsigned char* source, unsigned char* work,
                             int width, int height) REQUIRES(ctx.isp_mutex);

// CameraSetPipelineThreads / CameraGetPipelineThreads, under the read lock and the pipeline
// mutex. Code 2 and nothing changed for a count outside 1 .. PIPELINE_THREADS_MAX; code 4, the
// previous pool kept, when a thread cannot be started.
[[nodiscard]] bool set_pipeline_threads(int index, int threads);
[[nodiscard]] bool get_pipeline_threads(int index, int* threads);

// Bring-up: the count VEXACAP_PIPELINE_THREADS names, when it is a whole number from 2 to
// PIPELINE_THREADS_MAX; anything else (unset, unparsable, out of range, threads that cannot be
// started) leaves the one thread.
void start_pipeline_threads_from_environment(CameraContext& ctx) REQUIRES(ctx.isp_mutex);
// The count a value of VEXACAP_PIPELINE_THREADS stands for: 1 unless it is a whole number in
// 1 .. PIPELINE_THREADS_MAX (null: unset).
[[nodiscard]] int pipeline_threads_from_text(const char* text);
