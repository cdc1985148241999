// Raw streaming of one and two emulated cameras through the library (CameraQueryImage, format
// raw), side by side with a plain libusb reader of the same cameras, which is the denominator.
// Cameras send as fast as they are read (fps=0). Prints frames/s, MB/s and the ratio.
//
//   streaming_bench [SECONDS_PER_RUN [ROUNDS [SIZE]]]   (default 1.5 s, 3 rounds, every size:
//   1, 5 or 20). Each figure is the best of its rounds, plain and library runs alternating, to
//   see past a busy machine.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "bus.h"
#include "camera.h"
#include "core/base/catalogue.h"
#include "core/base/frame_ring.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rate {
    double fps = 0, mbps = 0;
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
template <class Body>
Rate run_threads(int cameras, size_t frame_bytes, Body body) {
    std::atomic<bool> stop{false}, measuring{false};
    std::vector<long> counts(size_t(cameras), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < cameras; ++c)
        threads.emplace_back([&, c] { counts[size_t(c)] = body(c, stop, measuring); });
    std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_S));
    const auto start = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_run));
    stop = true;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread& t : threads) t.join();
    long frames = 0;
    for (long n : counts) frames += n;
    return {frames / elapsed, frames * double(frame_bytes) / elapsed / 1e6};
}

// The library: CameraInit, raw queries into the caller's buffer, CameraFree.
Rate library_rate(int cameras) {
    for (int c = 0; c < cameras; ++c)
        if (CameraInit(c) != 0) {
            int code = 0;
            CameraGetLastError(&code);
            std::fprintf(stderr, "CameraInit(%d) failed: %d\n", c, code);
            std::exit(1);
        }
    int size = 0;
    CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_RAW);
    Rate rate = run_threads(
        cameras, size_t(size), [&](int c, std::atomic<bool>& stop, std::atomic<bool>& measuring) {
            std::vector<unsigned char> frame(static_cast<size_t>(size));
            long counted = 0;
            while (!stop) {
                int given = size;
                if (CameraQueryImage(c, frame.data(), &given, VEXACAP_FORMAT_RAW) == 0 && measuring)
                    ++counted;
            }
            return counted;
        });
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
    Rate rate = run_threads(
        int(cams.size()), frame_bytes,
        [&](int c, std::atomic<bool>& stop, std::atomic<bool>& measuring) {
            std::vector<unsigned char> buffer(frame_bytes + SLOT_SLACK);
            const unsigned char endpoint = cams[size_t(c)]->streaming_endpoint();
            long counted = 0;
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
            return counted;
        });
    for (libusb_device_handle* h : handles) {
        unsigned char reply[10];
        libusb_control_transfer(h, 0xC0, 0xA3, 0, 0, reply, sizeof reply, 100);
        libusb_release_interface(h, 0);
        libusb_close(h);
    }
    libusb_exit(usb);
    return rate;
}

Rate best(Rate a, Rate b) {
    return a.fps >= b.fps ? a : b;
}

}  // namespace

int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    if (argc > 1) seconds_per_run = std::max(0.2, std::atof(argv[1]));
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? std::string(argv[3]) + " MP" : "";
    vexasim::Bus bus;
    const std::string config = bus.root_dir() + "/vexausb.conf";
    setenv("VEXAUSB_CONF", config.c_str(), 1);

    std::printf(
        "Raw streaming, cameras at fps=0; library = CameraQueryImage raw, plain = libusb bulk "
        "reads.\n");
    std::printf("%-6s %-4s | %10s %10s | %10s %10s | %s\n", "size", "cams", "lib fps", "lib MB/s",
                "plain fps", "plain MB/s", "lib/plain");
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
            write_config(config, cams);
            const int model = find_model_by_name(s.model);
            const size_t frame_bytes = size_t(SENSOR_ARRAY[model][0]) * SENSOR_ARRAY[model][1];

            Rate plain, lib;
            for (int round = 0; round < rounds; ++round) {
                plain = best(plain, plain_rate(cams, ids, frame_bytes));
                lib = best(lib, library_rate(cameras));
            }
            std::printf("%-6s %-4d | %10.1f %10.1f | %10.1f %10.1f | %5.1f %%\n", s.label, cameras,
                        lib.fps, lib.mbps, plain.fps, plain.mbps,
                        plain.fps > 0 ? 100 * lib.fps / plain.fps : 0.0);
            std::fflush(stdout);
            for (int id : ids) bus.unplug(id);
        }
    }
    std::printf("Goal: 5 MP raw, library >= 90 %% of the plain reader.\n");
    return 0;
}
