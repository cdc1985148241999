// Raw streaming of one and two emulated cameras through the library (CameraQueryImage, format
// raw), side by side with a plain libusb reader of the same cameras, which is the denominator.
// Cameras send as fast as they are read (fps=0).
//
//   streaming_bench [SECONDS_PER_RUN [ROUNDS [SIZE]]]   (default 1.5 s, 5 rounds, every size:
//   1, 5 or 20).
//
// Rounds interleave the two readers (plain, library, then library, plain, ...), and the verdict
// is the median of the per-round ratios, so a busy machine slows both sides of a round alike.
// Each library round also reports the memory an opened, streaming camera holds: the peak heap in
// use while streaming, from before CameraInit, less the callers' frame buffers, the emulator's
// copies of the transfers queued (usbfs memory in the kernel with a real camera) and what else
// the emulator holds for a streaming camera, measured the same way in the plain round. And the
// allocations per frame of the library's own threads (the querying threads and the reader threads,
// libusb's work in them included; the emulator's threads are not counted: a real camera has none).
#include <libusb.h>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "bus.h"
#include "camera.h"
#include "core/areas/acquisition.h"
#include "core/base/catalogue.h"
#include "core/base/frame_ring.h"

// Allocation counter: every malloc-family call of the process lands here and is counted for its
// thread. A thread's counter is a fixed slot (registering allocates nothing).
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {

struct ThreadCount {
    std::atomic<pthread_t> thread{};
    std::atomic<long> allocations{0};
};
constexpr int THREAD_SLOTS = 512;
ThreadCount thread_counts[THREAD_SLOTS];
std::atomic<int> threads_seen{0};
thread_local ThreadCount* my_count = nullptr;

void count_allocation() {
    if (!my_count) {
        const int slot = threads_seen.fetch_add(1, std::memory_order_relaxed);
        if (slot >= THREAD_SLOTS) return;
        my_count = &thread_counts[slot];
        my_count->thread.store(pthread_self(), std::memory_order_relaxed);
    }
    my_count->allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(size_t n) {
    count_allocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    count_allocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    count_allocation();
    return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void** p, size_t alignment, size_t n) {
    count_allocation();
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t alignment, size_t n) {
    count_allocation();
    return __libc_memalign(alignment, n);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* QUERY_THREAD_NAME = "bench-query";

// Allocations so far of the live threads named `a` or `b`. Called while those threads run.
long allocations_of(const char* a, const char* b) {
    long total = 0;
    const int seen = std::min(threads_seen.load(), THREAD_SLOTS);
    for (int k = 0; k < seen; ++k) {
        char name[16] = {};
        if (pthread_getname_np(thread_counts[k].thread.load(), name, sizeof name) != 0) continue;
        if (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0)
            total += thread_counts[k].allocations.load();
    }
    return total;
}

// Heap bytes in use, mapped blocks included.
long heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return long(m.uordblks + m.hblkhd);
}

// The emulated cameras streaming now: the copies of the transfers queued for them are the
// emulator's heap here, the kernel's with a real camera, so the figures leave them out.
const vexasim::Bus* streaming_bus = nullptr;
std::vector<int> streaming_ids;

long host_heap_in_use() {
    long queued = 0;
    for (int id : streaming_ids) queued += long(streaming_bus->queued_bytes(id));
    return heap_in_use() - queued;
}

struct Rate {
    double fps = 0, mbps = 0;
    double allocations_per_frame = -1;
    double camera_mb = 0;  // heap growth per camera
    long heap_peak = 0;    // heap in use at most while measuring
};

struct Setup {
    const char* label;
    const char* model;
};
const Setup SETUPS[] = {{"1 MP", "VXU3-120C"}, {"5 MP", "VXU3-500C"}, {"20 MP", "VXG3-2000C"}};

double seconds_per_run = 1.5;
constexpr double WARM_UP_S = 0.3;

void write_config(const std::string& path,
                  const std::vector<std::shared_ptr<vexasim::Camera>>& cams) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "<VPD>\n");
    for (const auto& c : cams)
        std::fprintf(f, "0x%04X 0x%04X camera\n", c->vendor_id(), c->product_id());
    std::fprintf(f, "</VPD>\n");
    std::fclose(f);
}

// Runs `body(camera, stop)` on one thread per camera after a warm-up; returns the summed rate.
// `body` returns the frames it counted after `measure_from` was set.
// The querying threads count their frames into `counted` while `measuring` is set; the
// allocations of the querying and reader threads are read at both ends of that window.
template <class Body>
Rate run_threads(int cameras, size_t frame_bytes, Body body) {
    std::atomic<bool> stop{false}, measuring{false};
    std::vector<std::atomic<long>> counts(static_cast<size_t>(cameras));
    std::vector<std::thread> threads;
    for (int c = 0; c < cameras; ++c)
        threads.emplace_back([&, c] {
            pthread_setname_np(pthread_self(), QUERY_THREAD_NAME);
            body(c, stop, measuring, counts[size_t(c)]);
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_S));
    const long allocations_before = allocations_of(QUERY_THREAD_NAME, READER_THREAD_NAME);
    const auto start = Clock::now();
    measuring = true;
    long heap_peak = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds_per_run)) {
        heap_peak = std::max(heap_peak, host_heap_in_use());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long allocations =
        allocations_of(QUERY_THREAD_NAME, READER_THREAD_NAME) - allocations_before;
    long frames = 0;
    for (auto& n : counts) frames += n.load();
    stop = true;
    for (std::thread& t : threads) t.join();
    Rate r{frames / elapsed, frames * double(frame_bytes) / elapsed / 1e6};
    r.heap_peak = heap_peak;
    if (frames > 0) r.allocations_per_frame = double(allocations) / double(frames);
    return r;
}

// The library: CameraInit, raw queries into the caller's buffer, CameraFree.
Rate library_rate(int cameras) {
    const long heap_before = heap_in_use();
    for (int c = 0; c < cameras; ++c)
        if (CameraInit(c) != 0) {
            int code = 0;
            CameraGetLastError(&code);
            std::fprintf(stderr, "CameraInit(%d) failed: %d\n", c, code);
            std::exit(1);
        }
    int size = 0;
    CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_RAW);
    std::vector<std::vector<unsigned char>> frames(static_cast<size_t>(cameras),
                                                   std::vector<unsigned char>(size_t(size)));
    Rate rate = run_threads(
        cameras, size_t(size),
        [&](int c, std::atomic<bool>& stop, std::atomic<bool>& measuring,
            std::atomic<long>& counted) {
            std::vector<unsigned char>& frame = frames[size_t(c)];
            while (!stop) {
                int given = size;
                if (CameraQueryImage(c, frame.data(), &given, VEXACAP_FORMAT_RAW) == 0 && measuring)
                    ++counted;
            }
        });
    // The callers' frame buffers are not the library's.
    const long callers = long(cameras) * size;
    rate.camera_mb = double(rate.heap_peak - heap_before - callers) / cameras / 1e6;
    for (int c = 0; c < cameras; ++c) CameraFree(c);
    return rate;
}

// A plain libusb reader: its own context, the camera's handle, bulk transfers of whole frames
// (pieces of at most the library's transfer cap) into one buffer.
Rate plain_rate(const std::vector<std::shared_ptr<vexasim::Camera>>& cams,
                const std::vector<int>& ids, size_t frame_bytes) {
    libusb_context* usb = nullptr;
    if (libusb_init(&usb) != 0) std::exit(1);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(usb, &list);
    std::vector<libusb_device_handle*> handles(cams.size(), nullptr);
    for (ssize_t i = 0; i < count; ++i)
        for (size_t c = 0; c < cams.size(); ++c)
            if (libusb_get_device_address(list[i]) == ids[c] &&
                libusb_open(list[i], &handles[c]) != 0)
                std::exit(1);
    libusb_free_device_list(list, 1);
    for (size_t c = 0; c < cams.size(); ++c) {
        if (!handles[c]) std::exit(1);
        libusb_claim_interface(handles[c], 0);
        unsigned char reply[10];
        if (is_second_line(cams[c]->real_product_id()))
            libusb_control_transfer(handles[c], 0xC0, 0xA2, 0, 0, reply, sizeof reply, 100);
    }
    const long heap_before = heap_in_use();
    Rate rate = run_threads(
        int(cams.size()), frame_bytes,
        [&](int c, std::atomic<bool>& stop, std::atomic<bool>& measuring,
            std::atomic<long>& counted) {
            std::vector<unsigned char> buffer(frame_bytes + SLOT_SLACK);
            const unsigned char endpoint = cams[size_t(c)]->streaming_endpoint();
            size_t offset = 0;
            while (!stop) {
                const size_t length = request_length(frame_bytes, offset, frame_bytes);
                int n = 0;
                if (libusb_bulk_transfer(handles[size_t(c)], endpoint, buffer.data() + offset,
                                         int(length), &n, 500) != 0)
                    continue;
                if (offset + size_t(n) == frame_bytes) {
                    offset = 0;
                    if (measuring) ++counted;
                } else {
                    offset = size_t(n) == length ? offset + size_t(n) : 0;
                }
            }
        });
    for (libusb_device_handle* h : handles) {
        unsigned char reply[10];
        libusb_control_transfer(h, 0xC0, 0xA3, 0, 0, reply, sizeof reply, 100);
        libusb_release_interface(h, 0);
        libusb_close(h);
    }
    // What the emulator holds for streaming cameras: the growth less the reader's buffers.
    rate.camera_mb =
        double(rate.heap_peak - heap_before - long(cams.size()) * long(frame_bytes + SLOT_SLACK)) /
        double(cams.size()) / 1e6;
    libusb_exit(usb);
    return rate;
}

struct Spread {
    double min, median, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    if (argc > 1) seconds_per_run = std::max(0.2, std::atof(argv[1]));
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? std::string(argv[3]) + " MP" : "";
    vexasim::Bus bus;
    const std::string config = bus.root_dir() + "/vexausb.conf";
    setenv("VEXAUSB_CONF", config.c_str(), 1);

    std::printf(
        "Raw streaming, cameras at fps=0; library = CameraQueryImage raw, plain = libusb bulk "
        "reads; %d interleaved rounds of %.1f s; medians, ratio as min/median/max of the "
        "rounds.\n",
        rounds, seconds_per_run);
    std::printf("%-6s %-4s | %9s %9s | %9s | %-20s | %11s | %s\n", "size", "cams", "lib fps",
                "lib MB/s", "plain fps", "lib/plain", "allocs/frame", "MB/camera");
    for (const Setup& s : SETUPS) {
        if (!only.empty() && only != s.label) continue;
        for (int cameras = 1; cameras <= 2; ++cameras) {
            std::vector<std::shared_ptr<vexasim::Camera>> cams;
            std::vector<int> ids;
            for (int c = 0; c < cameras; ++c) {
                vexasim::CameraOptions options;
                std::string error;
                options.position = c;
                if (!vexasim::parse_camera_text(std::string(s.model) + ",fps=0", options, error)) {
                    std::fprintf(stderr, "%s: %s\n", s.model, error.c_str());
                    return 1;
                }
                cams.push_back(std::make_shared<vexasim::Camera>(options));
                ids.push_back(bus.plug(cams.back()));
            }
            streaming_bus = &bus;
            streaming_ids = ids;
            write_config(config, cams);
            const int model = find_model_by_name(s.model);
            const size_t frame_bytes = size_t(SENSOR_ARRAY[model][0]) * SENSOR_ARRAY[model][1];

            std::vector<double> lib_fps, lib_mbps, plain_fps, ratios, allocations, memory;
            for (int round = 0; round < rounds; ++round) {
                Rate plain, lib;
                if (round % 2 == 0) {
                    plain = plain_rate(cams, ids, frame_bytes);
                    lib = library_rate(cameras);
                } else {
                    lib = library_rate(cameras);
                    plain = plain_rate(cams, ids, frame_bytes);
                }
                lib_fps.push_back(lib.fps);
                lib_mbps.push_back(lib.mbps);
                plain_fps.push_back(plain.fps);
                ratios.push_back(plain.fps > 0 ? lib.fps / plain.fps : 0.0);
                allocations.push_back(lib.allocations_per_frame);
                memory.push_back(lib.camera_mb - plain.camera_mb);
            }
            const Spread ratio = spread(ratios);
            char ratio_text[32];
            std::snprintf(ratio_text, sizeof ratio_text, "%.2f/%.2f/%.2f", ratio.min, ratio.median,
                          ratio.max);
            std::printf("%-6s %-4d | %9.1f %9.1f | %9.1f | %-20s | %11.2f | %.1f\n", s.label,
                        cameras, spread(lib_fps).median, spread(lib_mbps).median,
                        spread(plain_fps).median, ratio_text, spread(allocations).median,
                        spread(memory).median);
            std::fflush(stdout);
            for (int id : ids) bus.unplug(id);
        }
    }
    std::printf(
        "Goals: 5 MP raw, library >= 0.95 x the plain reader (median ratio); memory per "
        "streaming 5 MP camera <= 28 MB; allocations per frame 0 (what remains is libusb's: its "
        "Linux backend allocates the request blocks of every submitted transfer).\n");
    return 0;
}
