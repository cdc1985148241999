// The pool of band workers of a camera's pipeline pass, the banding of a conversion, and the
// thread-count setting.
#include "core/pipeline/band_workers.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

#include "core/pipeline/corrections.h"
#include "image/tone.h"

// Splits the row loops of a camera's image pass into bands and shares them among the calling
// thread and a pool of workers. BandWorkers::run publishes the work under mutex_, and the threads
// draw band numbers from one atomic ticket until none is left. It returns after the last band, so
// the Banded structs can live on the caller's stack. The per-camera wrappers use a single-threaded
// routine for small frames or without a pool, and rely on isp_mutex to keep the pool in place and
// its runs one at a time.
void EndBandWorkers::operator()(BandWorkers* workers) const {
    delete workers;
}

// The count includes the calling thread: threads = 4 starts 3 workers. The result is null for a
// count out of range or when memory or a thread cannot be had.
BandWorkersPtr BandWorkers::start(int threads) noexcept {
    if (threads < 2 || threads > PIPELINE_THREADS_MAX) return nullptr;
    BandWorkersPtr pool(new (std::nothrow) BandWorkers());
    if (!pool) return nullptr;
    pool->thread_.reset(new (std::nothrow) std::thread[size_t(threads - 1)]);
    if (!pool->thread_) return nullptr;
    try {
        for (int band = 1; band < threads; ++band) {
            std::thread& worker = pool->thread_[band - 1];
            worker = std::thread(&BandWorkers::serve, pool.get());
            // Counted only once the thread exists, so the destructor joins just the started ones
            // if a later one fails.
            ++pool->workers_;
            // Named here rather than by the worker, so that the name is there on return.
            pthread_setname_np(worker.native_handle(), BAND_THREAD_NAME);
        }
    } catch (const std::system_error&) {
        return nullptr;  // the deleter joins the workers already started
    }
    return pool;
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (int i = 0; i < workers_; ++i) thread_[i].join();
}

void BandWorkers::serve() {
    uint64_t served = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Compares generations instead of counting wake-ups: a worker that was slow to wake goes
        // straight to the latest run, and a spurious wake-up does nothing.
        start_.wait(lock, [&] { return stop_ || generation_ != served; });
        if (stop_) return;
        served = generation_;
        // Copied while locked, because the run can end without this worker and the next run then
        // overwrites the fields.
        const Work work = work_;
        void* const context = context_;
        const int bands = bands_;
        lock.unlock();
        take_bands(uint32_t(served), bands, work, context);
        lock.lock();
    }
}

// The ticket holds the generation in its upper 32 bits and the next band in the lower 32. For
// generation 7 with 4 bands it starts as 7:1; threads draw 1, 2 and 3, and at 7:4 they leave. A
// late worker with an older generation leaves too, before it touches a context that may be gone.
void BandWorkers::take_bands(uint32_t generation, int bands, Work work, void* context) {
    uint64_t ticket = ticket_.load(std::memory_order_relaxed);
    for (;;) {
        const int band = int(uint32_t(ticket));
        if (uint32_t(ticket >> 32) != generation || band >= bands) return;
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) continue;
        work(context, band, bands);
        // The band's pixels and sum are published to the caller by this release.
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Taking the mutex keeps this notice from falling between the caller's test of
            // unfinished_ and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
        ticket = ticket_.load(std::memory_order_relaxed);
    }
}

// Runs on one pool must not overlap: the work, ticket and count fields hold a single run.
void BandWorkers::run(int bands, Work work, void* context) {
    if (bands > BANDS_MAX) bands = BANDS_MAX;
    if (bands <= 1) {
        work(context, 0, 1);
        return;
    }
    uint32_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = work;
        context_ = context;
        bands_ = bands;
        generation = uint32_t(++generation_);
        unfinished_.store(bands - 1, std::memory_order_relaxed);  // band 0 is the caller's
        ticket_.store(uint64_t(generation) << 32 | 1, std::memory_order_relaxed);
    }
    start_.notify_all();
    work(context, 0, bands);
    // The caller draws bands as well, so the run finishes even if no worker wakes in time.
    take_bands(generation, bands, work, context);
    // The acquire pairs with the release of each finished band, making its writes visible here.
    if (unfinished_.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return unfinished_.load(std::memory_order_acquire) == 0; });
}

// An extent shorter than BAND_ROWS_MIN still gives one band; three times that gives at most 3,
// however many threads there are.
int BandWorkers::bands_for(int extent) const {
    const int most = extent / BAND_ROWS_MIN, wanted = threads() * BANDS_PER_THREAD;
    return most < 1 ? 1 : most < wanted ? most : wanted;
}

uint64_t BandWorkers::runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

namespace {

// What the bands of one conversion share; each band adds its sum to its own entry.
struct BandedConversion {
    const Conversion* conversion;
    uint64_t sums[BANDS_MAX];
};

void conversion_band(void* context, int band, int bands) {
    BandedConversion& b = *static_cast<BandedConversion*>(context);
    b.sums[band] = convert_band(*b.conversion, band, bands);
}

struct BandedCorrection {
    const CameraContext* ctx;
    unsigned char* frame;
    int width, height;
};

// Runs on the band workers while the thread that started the run holds the pipeline mutex for
// the whole run, which the analysis cannot see across threads.
void correct_band(void* context, int band, int bands) NO_THREAD_SAFETY_ANALYSIS {
    const BandedCorrection& b = *static_cast<const BandedCorrection*>(context);
    correct_fixed_pattern_rows(*b.ctx, b.frame, b.width, b.height,
                               band_start(b.height, band, bands),
                               band_start(b.height, band + 1, bands));
}

struct BandedSamples {
    const unsigned char* source;
    unsigned char* work;
    int width, height;
    const uint8_t* table;
};

void map_band(void* context, int band, int bands) {
    const BandedSamples& b = *static_cast<const BandedSamples*>(context);
    const int64_t first = int64_t(band_start(b.height, band, bands)) * b.width;
    const int64_t end = int64_t(band_start(b.height, band + 1, bands)) * b.width;
    if (end > first) map_samples_12(b.source + 2 * first, b.work + first, end - first, b.table);
}

struct BandedNoise {
    const unsigned char* frame;
    int width, height;
    uint8_t* marks;
};

void mark_noise_band(void* context, int band, int bands) {
    const BandedNoise& b = *static_cast<const BandedNoise*>(context);
    const int first = band_start(b.height, band, bands),
              end = band_start(b.height, band + 1, bands);
    // Rows 6 to height - 6 inclusive, the range reduce_noise_in_bands reads back: a height of 20
    // gives 6 to 14. Marks of other rows are left as they were.
    for (int i = first < 6 ? 6 : first; i < end && i <= b.height - 6; ++i)
        b.marks[i] = noise_row_changes(b.frame, b.width, i);
}

// A pool of `threads` (none for one) with the row marks of its noise reduction, in place of the
// camera's; false, and the camera's kept, when either cannot be made. The old pool is joined.
bool replace_band_workers(CameraContext& ctx, int threads) REQUIRES(ctx.isp_mutex) {
    BandWorkersPtr pool;
    std::unique_ptr<uint8_t[]> marks;
    if (threads > 1) {
        pool = BandWorkers::start(threads);
        marks.reset(new (std::nothrow) uint8_t[NOISE_MARK_ROWS]);
        if (!pool || !marks) return false;
    }
    // Both were made before this point, so a failure changes nothing. After the swap the locals
    // own the old pool and marks, and leaving the function joins the old threads.
    ctx.band_workers.swap(pool);
    ctx.noise_marks.swap(marks);
    return true;
}

bool in_bands(const CameraContext& ctx, int width, int height) REQUIRES(ctx.isp_mutex) {
    return ctx.band_workers && int64_t(width) * height >= BAND_THRESHOLD_PIXELS;
}

}  // namespace

uint64_t convert_in_bands(BandWorkers& workers, const Conversion& conversion) {
    BandedConversion banded{&conversion, {}};
    const int bands = workers.bands_for(band_extent(conversion));
    workers.run(bands, conversion_band, &banded);
    uint64_t sum = 0;
    for (int band = 0; band < bands; ++band) sum += banded.sums[band];
    return sum;
}

uint64_t convert_frame_rows(CameraContext& ctx, const Conversion& conversion)
    REQUIRES(ctx.isp_mutex) {
    if (in_bands(ctx, conversion.width, conversion.height))
        return convert_in_bands(*ctx.band_workers, conversion);
    return convert_rows(conversion, 0, conversion.height);
}

void correct_fixed_pattern_in_bands(CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex) {
    // All-zero tables correct nothing: no workers woken for them.
    if (ctx.corrections.fpn_zero || !in_bands(ctx, width, height)) {
        correct_fixed_pattern(ctx, frame, width, height);
        return;
    }
    BandedCorrection banded{&ctx, frame, width, height};
    ctx.band_workers->run(ctx.band_workers->bands_for(height), correct_band, &banded);
}

// First the bands mark rows in parallel, only reading the frame; then one thread filters from top
// to bottom. marks needs an entry per row, so a frame taller than NOISE_MARK_ROWS takes the plain
// path.
void reduce_noise_in_bands(BandWorkers& workers, uint8_t* marks, unsigned char* frame, int width,
                           int height) {
    if (height > NOISE_MARK_ROWS) {
        reduce_noise(frame, width, height);
        return;
    }
    BandedNoise banded{frame, width, height, marks};
    workers.run(workers.bands_for(height), mark_noise_band, &banded);
    // Whether rows i - 2 and i - 1 changed, by the row's parity: a row reads the rows two
    // above and below it, so the rows of each parity form a chain of their own.
    bool changed[2] = {false, false};
    for (int i = 6; i <= height - 6; ++i) {
        bool& above = changed[i & 1];
        // A row is filtered if it was marked or if the row two above has just changed, since its
        // mark was then made from old pixels. With only row 8 marked, row 8 is filtered; if that
        // changes it, row 10 is filtered too, and if row 10 stays the same, row 12 is skipped.
        above = (marks[i] || above) && reduce_noise_row(frame, width, i);
    }
}

void reduce_noise_of_pass(CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex) {
    if (!in_bands(ctx, width, height)) {
        reduce_noise(frame, width, height);
        return;
    }
    // The marks exist whenever the pool does: replace_band_workers swaps them in together.
    reduce_noise_in_bands(*ctx.band_workers, ctx.noise_marks.get(), frame, width, height);
}

void map_samples_12_in_bands(CameraContext& ctx, const unsigned char* source, unsigned char* work,
                             int width, int height) REQUIRES(ctx.isp_mutex) {
    if (!in_bands(ctx, width, height)) {
        map_samples_12(source, work, int64_t(width) * height, ctx.isp.sample_table_12);
        return;
    }
    BandedSamples banded{source, work, width, height, ctx.isp.sample_table_12};
    ctx.band_workers->run(ctx.band_workers->bands_for(height), map_band, &banded);
}

bool set_pipeline_threads(int index, int threads) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (threads < 1 || threads > PIPELINE_THREADS_MAX) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraContext& ctx = g.ctx();
    MutexLock pass(ctx.isp_mutex);
    const int now = ctx.band_workers ? ctx.band_workers->threads() : 1;
    if (threads == now) return true;
    return replace_band_workers(ctx, threads) || fail(VEXACAP_ERROR_NO_DEVICE);
}

bool get_pipeline_threads(int index, int* threads) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    MutexLock pass(ctx.isp_mutex);
    if (threads) *threads = ctx.band_workers ? ctx.band_workers->threads() : 1;
    return true;
}

// The whole text must be a decimal number in range: "4x", "0" or an overflowing number gives 1,
// which means no pool.
int pipeline_threads_from_text(const char* text) {
    if (!text || !*text) return 1;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return 1;
    return value >= 1 && value <= PIPELINE_THREADS_MAX ? int(value) : 1;
}

// secure_getenv returns null in a set-user-ID program, which then gets one thread. A pool that
// cannot be made is no error here: the camera keeps what it had.
void start_pipeline_threads_from_environment(CameraContext& ctx) REQUIRES(ctx.isp_mutex) {
    const int threads = pipeline_threads_from_text(secure_getenv(PIPELINE_THREADS_VARIABLE));
    if (threads > 1) (void)replace_band_workers(ctx, threads);
}
