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

void EndBandWorkers::operator()(BandWorkers* workers) const {
    delete workers;
}

BandWorkersPtr BandWorkers::start(int threads) noexcept {
    if (threads < 2 || threads > PIPELINE_THREADS_MAX) return nullptr;
    BandWorkersPtr pool(new (std::nothrow) BandWorkers());
    if (!pool) return nullptr;
    pool->thread_.reset(new (std::nothrow) std::thread[size_t(threads - 1)]);
    if (!pool->thread_) return nullptr;
    try {
        for (int band = 1; band < threads; ++band) {
            std::thread& worker = pool->thread_[band - 1];
            worker = std::thread(&BandWorkers::serve, pool.get(), band);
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

void BandWorkers::serve(int band) {
    uint64_t served = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stop_ || generation_ != served; });
        if (stop_) return;
        served = generation_;
        const Work work = work_;
        void* const context = context_;
        const int bands = bands_;
        lock.unlock();
        if (band < bands) work(context, band, bands);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

void BandWorkers::run(int bands, Work work, void* context) {
    if (bands > threads()) bands = threads();
    if (bands <= 1) {
        work(context, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = work;
        context_ = context;
        bands_ = bands;
        pending_ = workers_;
        ++generation_;
    }
    start_.notify_all();
    work(context, 0, bands);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

uint64_t BandWorkers::runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

namespace {

// What the bands of one conversion share; each band adds its sum to its own entry.
struct BandedConversion {
    const Conversion* conversion;
    uint64_t sums[PIPELINE_THREADS_MAX];
};

// First row of band `band` of `bands`: about equal heights, every boundary an odd row (a
// boundary past the frame's end leaves that band empty).
int band_start(int height, int band, int bands) {
    if (band == 0) return 0;
    if (band == bands) return height;
    return int((int64_t(height) * band / bands) | 1);
}

void convert_band(void* context, int band, int bands) {
    BandedConversion& b = *static_cast<BandedConversion*>(context);
    const int height = b.conversion->height;
    b.sums[band] = convert_rows(*b.conversion, band_start(height, band, bands),
                                band_start(height, band + 1, bands));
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

bool in_bands(const CameraContext& ctx, int width, int height) REQUIRES(ctx.isp_mutex) {
    return ctx.band_workers && int64_t(width) * height >= BAND_THRESHOLD_PIXELS;
}

}  // namespace

uint64_t convert_in_bands(BandWorkers& workers, const Conversion& conversion) {
    BandedConversion banded{&conversion, {}};
    const int bands = workers.threads();
    workers.run(bands, convert_band, &banded);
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
    ctx.band_workers->run(ctx.band_workers->threads(), correct_band, &banded);
}

void map_samples_12_in_bands(CameraContext& ctx, const unsigned char* source, unsigned char* work,
                             int width, int height) REQUIRES(ctx.isp_mutex) {
    if (!in_bands(ctx, width, height)) {
        map_samples_12(source, work, int64_t(width) * height, ctx.isp.sample_table_12);
        return;
    }
    BandedSamples banded{source, work, width, height, ctx.isp.sample_table_12};
    ctx.band_workers->run(ctx.band_workers->threads(), map_band, &banded);
}

bool set_pipeline_threads(int index, int threads) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (threads < 1 || threads > PIPELINE_THREADS_MAX) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraContext& ctx = g.ctx();
    MutexLock pass(ctx.isp_mutex);
    const int now = ctx.band_workers ? ctx.band_workers->threads() : 1;
    if (threads == now) return true;
    BandWorkersPtr pool;
    if (threads > 1) {
        pool = BandWorkers::start(threads);
        if (!pool) return fail(VEXACAP_ERROR_NO_DEVICE);
    }
    ctx.band_workers.swap(pool);  // the old pool, if any, is joined as `pool` ends
    return true;
}

bool get_pipeline_threads(int index, int* threads) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    MutexLock pass(ctx.isp_mutex);
    if (threads) *threads = ctx.band_workers ? ctx.band_workers->threads() : 1;
    return true;
}

int pipeline_threads_from_text(const char* text) {
    if (!text || !*text) return 1;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return 1;
    return value >= 1 && value <= PIPELINE_THREADS_MAX ? int(value) : 1;
}

void start_pipeline_threads_from_environment(CameraContext& ctx) REQUIRES(ctx.isp_mutex) {
    const int threads = pipeline_threads_from_text(secure_getenv(PIPELINE_THREADS_VARIABLE));
    if (threads > 1) ctx.band_workers = BandWorkers::start(threads);
}
