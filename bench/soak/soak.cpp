// The soak: two emulated streaming cameras, six threads of raw and colour queries, setters,
// clearing and aborts, free/init cycles and replugs, for a while. Every raw frame delivered is
// checked against the cameras' scene. Prints one block of figures; exits non-zero on a broken
// frame, a failure reported as success, a camera open in two slots, or growth of memory,
// descriptors or threads beyond the stated slack.
//
//   soak [--seconds N] [--seed S] [--roles LIST]
//
// Defaults: 60 s, seed 1, every role. LIST is a comma-separated subset of raw, colour, setters,
// clear, cycles, replug (to narrow a fault down).
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "bus.h"
#include "camera.h"
#include "core/areas/acquisition.h"  // abort_query, the first step of CameraFree, called on its own
#include "frame_check.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// For TSan, as in the emulated tests' main: libudev and GLib (uninstrumented) race on their own
// data, and libusb frees a transfer that another thread's event handling completed with no
// ordering TSan can see. None of it is ours.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libudev.so.1\n"
           "race:libglib-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "race:libusb_free_transfer\n";
}

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;  // quarantine and shadow memory grow with use
#else
constexpr bool SANITIZED = false;
#endif
// What may grow between the start and the end, both measured with both cameras open.
constexpr double RSS_SLACK_FACTOR = 1.5;
constexpr long RSS_SLACK_MIB = SANITIZED ? 128 + 512 : 128;
constexpr int FD_SLACK = 4;
// The emulator keeps the device node and the ioctl socket of every device it ever plugged until
// the bus goes: two descriptors per replug that are not the library's.
constexpr int EMULATOR_FDS_PER_PLUG = 2;
constexpr int THREAD_SLACK = 2;

constexpr int SLOTS = 2;
constexpr uint8_t POISON = 0xA5;
// A frame never holds this many poison bytes in a row at an aligned place: 12-bit samples have
// high bytes below 0x10, and the scene's bars are narrower. A block left whole was not written.
constexpr size_t POISON_BLOCK = 64 * 1024;
constexpr int NOTES = 12;  // diagnostic lines on stderr at most

struct Size {
    int width, height;
};

// The two cameras. The second streams 4096 x 3072 12-bit frames, exactly three 8 MiB
// transfers, and a 16 MiB region: the frames whose ends no short transfer marks.
struct CameraSetup {
    const char* text;  // as vexasim-run --camera takes it
    const char* what;
    int depth;                  // CameraGetImageDepth, which tells the two apart
    std::vector<Size> regions;  // centred on the sensor
    int exposure_min, exposure_max;
};
const CameraSetup SETUPS[] = {
    {"VXU2-130C", "colour, first line, 1280x1024", 8, {{960, 768}, {1024, 640}}, 20, 400},
    {"VXL3-1260M12",
     "12-bit, second line, 4096x3072 = 3 x 8 MiB",
     12,
     {{4096, 2048}, {2048, 2048}, {3072, 2304}},
     100,
     2000},
};

struct Counters {
    std::atomic<uint64_t> raw{0}, colour{0};
    // Queries that failed, by cause.
    std::atomic<uint64_t> time_out{0}, after_abort{0}, size_change{0}, gone{0}, other{0};
    std::atomic<uint64_t> broken{0};
    // Failures reported as success.
    std::atomic<uint64_t> unfilled{0}, repeated{0}, setter_unplugged{0};
    std::atomic<uint64_t> open_twice{0};
    // Activity.
    std::atomic<uint64_t> setters{0}, setters_failed{0}, clears{0}, aborts{0}, cycles{0};
    std::atomic<uint64_t> inits_failed{0}, replugs{0};
};

struct SoakCamera {
    std::shared_ptr<vexasim::Camera> camera;
    std::atomic<int> id{0};
    // Even while plugged; odd while certainly unplugged: raised after Bus::unplug returned and
    // again before Bus::plug is called.
    std::atomic<uint64_t> plug_events{0};
};

// What the soak knows of a slot. Only the free/init thread changes `session`, `camera` and
// the plug counts.
struct Slot {
    std::atomic<uint64_t> session{0};  // odd while open: raised before CameraFree, after CameraInit
    std::atomic<int> camera{-1};       // the soak camera open in the slot; -1 unknown
    std::atomic<uint64_t> plug_at_open{0};      // its plug events when it was opened
    std::atomic<uint64_t> plug_before_open{0};  // ... before CameraInit began
    std::atomic<uint64_t> aborted_session{0};   // the session abort_query stopped
    std::atomic<uint64_t> size_changes{0};      // odd while a size change runs
};

struct Soak {
    vexasim::Bus* bus = nullptr;
    SoakCamera cameras[2];
    Slot slots[SLOTS];
    Counters n;
    std::atomic<bool> stop{false};
    std::atomic<int> notes{0};

    std::mutex broken_mutex;
    std::map<size_t, uint64_t> broken_by_size;  // bytes -> broken frames of that size
    void count_broken(size_t bytes) {
        std::lock_guard<std::mutex> hold(broken_mutex);
        ++broken_by_size[bytes];
    }
    std::string broken_sizes() {
        std::lock_guard<std::mutex> hold(broken_mutex);
        std::string text;
        for (const auto& [bytes, count] : broken_by_size)
            text += (text.empty() ? ": " : ", ") + std::to_string(count) + " of " +
                    std::to_string(bytes) + " bytes";
        return text;
    }
};

void note(Soak& s, const char* format, ...) {
    if (s.notes.fetch_add(1) >= NOTES) return;
    va_list args;
    va_start(args, format);
    std::fputs("soak: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// Sleeps in short steps; false once the soak is stopping.
bool nap(Soak& s, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!s.stop) {
        const auto now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
    return false;
}

int between(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// The code of the latest failure: with several threads it may be another thread's.
int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

// A slot and its camera at one moment; two moments around a call tell what happened meanwhile.
struct Moment {
    uint64_t session, plug, plug_at_open, sizes, aborted;
    int camera;
};

Moment moment(const Soak& s, int slot) {
    const Slot& sl = s.slots[slot];
    Moment m;
    m.session = sl.session;
    m.camera = sl.camera;
    m.plug_at_open = sl.plug_at_open;
    m.plug = m.camera >= 0 ? s.cameras[m.camera].plug_events.load() : 0;
    m.sizes = sl.size_changes;
    m.aborted = sl.aborted_session;
    return m;
}

bool open_throughout(const Moment& a, const Moment& b) {
    return a.session == b.session && (a.session & 1);
}

// The slot's camera was unplugged for the whole call: certain only for a known camera.
bool unplugged_throughout(const Moment& a, const Moment& b) {
    return open_throughout(a, b) && a.camera >= 0 && a.plug == b.plug && (a.plug & 1);
}

void count_failed_query(Soak& s, const Moment& a, const Moment& b, int code) {
    const bool device_gone =
        a.camera >= 0 && (a.plug != b.plug || (a.plug & 1) || a.plug != a.plug_at_open);
    if (!open_throughout(a, b) || device_gone)
        ++s.n.gone;
    else if (a.aborted == a.session || b.aborted == b.session)
        ++s.n.after_abort;
    else if (a.sizes != b.sizes || (a.sizes & 1) || code == VEXACAP_ERROR_ARGUMENT ||
             code == VEXACAP_ERROR_IMAGE_SIZE)
        ++s.n.size_change;
    else if (code == VEXACAP_ERROR_TIMEOUT)
        ++s.n.time_out;
    else if (code == VEXACAP_ERROR_NO_CAMERA || code == VEXACAP_ERROR_NO_DEVICE)
        ++s.n.gone;
    else
        ++s.n.other;
}

bool filled(const std::vector<uint8_t>& buffer) {
    const size_t block = std::min(buffer.size(), POISON_BLOCK);
    for (size_t at = 0; at + block <= buffer.size(); at += block)
        if (std::all_of(buffer.begin() + long(at), buffer.begin() + long(at + block),
                        [](uint8_t v) { return v == POISON; }))
            return false;
    return true;
}

// One query of `format` into a poisoned buffer of the size in force. True when it delivered
// a frame into every part of the buffer; a failure is counted by its cause. `session`, when
// not null, receives the slot's session if it stayed the same throughout, else 0.
bool query(Soak& s, int slot, int format, std::vector<uint8_t>& buffer,
           uint64_t* session = nullptr) {
    const Moment before = moment(s, slot);
    int size = 0;
    if (CameraGetImageBufferSize(slot, &size, format) != 0 || size <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // closed: nothing to count
        return false;
    }
    buffer.assign(size_t(size), POISON);
    const int result = CameraQueryImage(slot, buffer.data(), &size, format);
    const int code = last_code();
    const Moment after = moment(s, slot);
    if (result != 0) {
        count_failed_query(s, before, after, code);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    }
    if (session) *session = open_throughout(before, after) ? before.session : 0;
    if (!filled(buffer)) {
        ++s.n.unfilled;
        note(s, "query on slot %d (format %d) succeeded but left part of its %zu bytes unwritten",
             slot, format, buffer.size());
        return false;
    }
    return true;
}

// A region of `size` in the middle of `camera`'s sensor.
soak::Region centred(const vexasim::Camera& camera, Size size) {
    const vexasim::Resolution full = camera.resolutions().front();
    return {(full.width - size.width) / 2, (full.height - size.height) / 2, size.width,
            size.height};
}

// ---- The six thread roles

// Checks every raw frame; within one session of a slot the frames must also come in the
// order the camera sent them, each once.
void raw_queries(Soak& s) {
    std::vector<soak::Region> regions;  // every region the setters may ask either camera for
    for (int c = 0; c < 2; ++c)
        for (const Size& size : SETUPS[c].regions)
            regions.push_back(centred(*s.cameras[c].camera, size));
    soak::FrameCheck check;
    for (int c = 0; c < 2; ++c) check.add_camera(*s.cameras[c].camera, regions);
    std::vector<uint8_t> frame;
    uint64_t last_session[SLOTS] = {};
    int64_t last_number[SLOTS] = {};
    for (int slot = 0; !s.stop; slot = (slot + 1) % SLOTS) {
        uint64_t session = 0;
        if (!query(s, slot, VEXACAP_FORMAT_RAW, frame, &session)) continue;
        ++s.n.raw;
        uint32_t number = 0;
        if (!check.is_camera_frame(frame.data(), frame.size(), &number)) {
            ++s.n.broken;
            s.count_broken(frame.size());
            note(s, "broken raw frame on slot %d: %zu bytes, stamp %02x %02x %02x %02x", slot,
                 frame.size(), frame[0], frame[1], frame[2], frame[3]);
            continue;
        }
        if (session == 0) continue;  // freed or opened meanwhile: no order to keep
        if (session == last_session[slot] && number <= last_number[slot]) {
            ++s.n.repeated;
            note(s, "slot %d delivered frame %u after frame %lld", slot, number,
                 (long long)last_number[slot]);
        }
        last_session[slot] = session;
        last_number[slot] = number;
    }
}

void colour_queries(Soak& s) {
    std::vector<uint8_t> image;
    for (int slot = 0; !s.stop; slot = (slot + 1) % SLOTS)
        if (query(s, slot, VEXACAP_FORMAT_COLOR, image)) ++s.n.colour;
}

// Exposure, gain, mirrors, automatic exposure, resolution and region on a random slot. Only the
// size changes are judged when the camera was unplugged for the whole call: they succeed only
// on the camera's reply. (Exposure and gain writes report success whatever the writes returned.)
void setters(Soak& s, std::mt19937 rng) {
    while (nap(s, between(rng, 5, 30))) {
        const int slot = between(rng, 0, SLOTS - 1);
        const Moment before = moment(s, slot);
        const CameraSetup& setup = SETUPS[before.camera >= 0 ? before.camera : 0];
        bool ok = false, needs_reply = false;
        switch (between(rng, 0, 7)) {
            case 0:
                ok = CameraSetExposure(slot,
                                       between(rng, setup.exposure_min, setup.exposure_max)) == 0;
                break;
            case 1:
                ok = CameraSetGain(slot, between(rng, 8, 64)) == 0;
                break;
            case 2:
                ok = CameraSetMirrorX(slot, between(rng, 0, 1)) == 0;
                break;
            case 3:
                ok = CameraSetMirrorY(slot, between(rng, 0, 1)) == 0;
                break;
            case 4:
                ok = CameraSetAEC(slot, between(rng, 0, 1)) == 0;
                break;
            case 5:
            case 6: {  // the full size half the time: the largest frames are the nastiest
                int count = 0, width = 0, height = 0;
                if (CameraGetResolutionCount(slot, &count) != 0 || count < 1) continue;
                const int number = between(rng, 0, 1) ? 0 : between(rng, 0, count - 1);
                ++s.slots[slot].size_changes;
                ok = CameraSetResolution(slot, number, &width, &height) == 0;
                ++s.slots[slot].size_changes;
                needs_reply = true;
                break;
            }
            case 7: {
                if (before.camera < 0) continue;
                // Sized for the camera the slot held a moment ago: if the slot is opened anew
                // meanwhile, the region may reach the other camera (the frame check knows).
                const soak::Region r =
                    centred(*s.cameras[before.camera].camera,
                            setup.regions[size_t(between(rng, 0, int(setup.regions.size()) - 1))]);
                ++s.slots[slot].size_changes;
                ok = CameraSetROI(slot, r.x, r.y, r.width, r.height) == 0;
                ++s.slots[slot].size_changes;
                needs_reply = true;
                break;
            }
        }
        ++(ok ? s.n.setters : s.n.setters_failed);
        if (ok && needs_reply && unplugged_throughout(before, moment(s, slot))) {
            ++s.n.setter_unplugged;
            note(s, "size change on slot %d succeeded while its camera was unplugged", slot);
        }
    }
}

// Clears the host buffer of a random slot every few hundred ms; now and then aborts its waits
// instead (the camera then streams no more until the free/init thread opens it again).
void clear_and_abort(Soak& s, std::mt19937 rng) {
    while (nap(s, between(rng, 100, 400))) {
        const int slot = between(rng, 0, SLOTS - 1);
        if (between(rng, 0, 11) == 0) {
            const uint64_t session = s.slots[slot].session;
            if ((session & 1) && abort_query(slot)) {
                s.slots[slot].aborted_session = session;
                ++s.n.aborts;
            }
        } else if (CameraClearHostBuffer(slot) == 0) {
            ++s.n.clears;
        }
    }
}

// CameraInit on `slot`, then which camera it opened. Two slots holding the same camera, plugged
// throughout since before the other slot opened it, is a camera opened twice.
bool open_slot(Soak& s, int slot) {
    uint64_t before[2];
    for (int c = 0; c < 2; ++c) before[c] = s.cameras[c].plug_events;
    if (CameraInit(slot) != 0) {
        ++s.n.inits_failed;
        return false;
    }
    int bits = 0, camera = -1;
    if (CameraGetImageDepth(slot, &bits) == 0)
        for (int c = 0; c < 2; ++c)
            if (SETUPS[c].depth == bits) camera = c;
    const uint64_t after = camera >= 0 ? s.cameras[camera].plug_events.load() : 0;
    const bool steady = camera >= 0 && before[camera] == after && !(after & 1);
    const Slot& other = s.slots[(slot + 1) % SLOTS];
    if (steady && (other.session & 1) && other.camera == camera &&
        other.plug_before_open == after) {
        ++s.n.open_twice;
        note(s, "CameraInit(%d) opened the camera already open in slot %d", slot,
             (slot + 1) % SLOTS);
    }
    Slot& sl = s.slots[slot];
    sl.camera = steady ? camera : -1;  // unknown when it was replugged meanwhile
    sl.plug_at_open = after;
    sl.plug_before_open = steady ? before[camera] : UINT64_MAX;
    ++sl.session;
    return true;
}

void close_slot(Soak& s, int slot) {
    ++s.slots[slot].session;
    CameraFree(slot);
}

// Every few hundred ms a slot is freed and opened again: one that streams no more (aborted, or
// its camera was replugged) first, else a closed one, else either.
void free_and_init(Soak& s, std::mt19937 rng) {
    while (nap(s, between(rng, 200, 800))) {
        int slot = between(rng, 0, SLOTS - 1);
        for (int i = 0; i < SLOTS; ++i)
            if (!(s.slots[i].session & 1)) slot = i;
        for (int i = 0; i < SLOTS; ++i) {
            const Moment m = moment(s, i);
            if (m.aborted == m.session || (m.camera >= 0 && m.plug != m.plug_at_open)) slot = i;
        }
        if (s.slots[slot].session & 1) {
            close_slot(s, slot);
            ++s.n.cycles;
        }
        open_slot(s, slot);
    }
}

// Unplugs a camera and plugs the same camera back after some ms, every second or two.
void replugs(Soak& s, std::mt19937 rng) {
    while (nap(s, between(rng, 800, 2000))) {
        SoakCamera& cam = s.cameras[between(rng, 0, 1)];
        s.bus->unplug(cam.id);
        ++cam.plug_events;
        std::this_thread::sleep_for(std::chrono::milliseconds(between(rng, 20, 300)));
        ++cam.plug_events;
        cam.id = s.bus->plug(cam.camera);
        ++s.n.replugs;
    }
}

// ---- Start, end and the summary

struct Process {
    long rss_kib = 0;
    int fds = 0, threads = 0;
};

Process process_figures() {
    // Heap pages freed but kept by the allocator are no growth: hand them back first.
    malloc_trim(0);
    Process p;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0) p.rss_kib = std::atol(line.c_str() + 6);
        if (line.compare(0, 8, "Threads:") == 0) p.threads = std::atoi(line.c_str() + 8);
    }
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++p.fds;
        closedir(dir);
        --p.fds;  // the directory's own
    }
    return p;
}

bool write_config(const std::string& path, const Soak& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "<VPD>\n");
    for (const SoakCamera& c : s.cameras)
        std::fprintf(f, "0x%04X 0x%04X camera\n", c.camera->vendor_id(), c.camera->product_id());
    std::fprintf(f, "</VPD>\n");
    return std::fclose(f) == 0;
}

// Opens the closed slots, a few tries each (a camera may be on its way back).
void open_all(Soak& s) {
    for (int slot = 0; slot < SLOTS; ++slot)
        for (int attempt = 0; attempt < 20 && !(s.slots[slot].session & 1); ++attempt)
            if (!open_slot(s, slot)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A few queries of each kind on every open slot: the frame slots and the pipeline's tables are
// touched, so that the memory figure is the steady one.
void warm_up(Soak& s) {
    std::vector<uint8_t> buffer;
    for (int slot = 0; slot < SLOTS; ++slot)
        for (int i = 0; i < 6; ++i)
            query(s, slot, i < 4 ? VEXACAP_FORMAT_RAW : VEXACAP_FORMAT_COLOR, buffer);
}

unsigned long long get(const std::atomic<uint64_t>& v) {
    return v.load();
}

// What the summary needs. The watchdog and the crash report print it too, so it is reached
// through one object of static storage.
struct Running {
    const char* name;
    std::atomic<bool> done{false};
    std::thread thread;
};
struct Report {
    Soak* soak = nullptr;
    unsigned seed = 1;
    std::string roles;
    Clock::time_point began;
    Process start;
    uint64_t sent_before = 0;
    std::deque<Running> running;
    std::atomic<const char*> closing{nullptr};  // the closing step under way, if any
    std::atomic<bool> printed{false}, finished{false};
};
Report report;

// Appends to a fixed buffer: the crash report prints without allocating.
struct Text {
    char buffer[4096];
    size_t used = 0;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
        va_end(args);
        if (n > 0) used = std::min(sizeof buffer - 1, used + size_t(n));
    }
};

// Prints the summary block once. `end` is null when the run ended early: `ended` says how, and
// `hung` whether it ended because calls never returned. Returns the exit status.
int print_summary(const Process* end, const char* ended, bool hung = false) {
    const Soak& s = *report.soak;
    const Counters& n = s.n;
    const uint64_t false_successes = n.unfilled + n.repeated + n.setter_unplugged;
    const Process& start = report.start;
    const long rss_limit = long(start.rss_kib * RSS_SLACK_FACTOR) + RSS_SLACK_MIB * 1024;
    const int fd_limit = start.fds + EMULATOR_FDS_PER_PLUG * int(n.replugs) + FD_SLACK;
    const int thread_limit = start.threads + THREAD_SLACK;
    const bool grown =
        end && (end->rss_kib > rss_limit || end->fds > fd_limit || end->threads > thread_limit);
    const bool pass = end && !grown && n.broken == 0 && false_successes == 0 && n.open_twice == 0;
    if (report.printed.exchange(true)) return pass ? 0 : 1;

    static Text t;
    const double ran = std::chrono::duration<double>(Clock::now() - report.began).count();
    t.add("soak: %.1f s, seed %u, roles %s\n", ran, report.seed, report.roles.c_str());
    t.add("  cameras                     %s (%s), %s (%s)\n", SETUPS[0].text, SETUPS[0].what,
          SETUPS[1].text, SETUPS[1].what);
    t.add("  frames sent by the cameras  %llu\n",
          (unsigned long long)(s.cameras[0].camera->frames_sent() +
                               s.cameras[1].camera->frames_sent() - report.sent_before));
    t.add("  frames delivered            %llu (raw %llu, each checked; colour %llu)\n",
          get(n.raw) + get(n.colour), get(n.raw), get(n.colour));
    t.add(
        "  queries without a frame     time-out %llu, code 17 after abort %llu, size change "
        "%llu, free/replug %llu, other %llu\n",
        get(n.time_out), get(n.after_abort), get(n.size_change), get(n.gone), get(n.other));
    t.add("  broken frames delivered     %llu (must be 0)", get(n.broken));
    {
        Soak& writable = *report.soak;
        std::unique_lock<std::mutex> hold(writable.broken_mutex, std::try_to_lock);
        const char* separator = ": ";
        if (hold)
            for (const auto& [bytes, count] : writable.broken_by_size) {
                t.add("%s%llu of %zu bytes", separator, (unsigned long long)count, bytes);
                separator = ", ";
            }
        t.add("\n");
    }
    t.add(
        "  failures reported as success %llu (must be 0): query leaving its buffer unwritten "
        "%llu, raw frame delivered again or out of order %llu, size change while unplugged "
        "%llu\n",
        (unsigned long long)false_successes, get(n.unfilled), get(n.repeated),
        get(n.setter_unplugged));
    t.add("  camera opened in two slots  %llu (must be 0)\n", get(n.open_twice));
    if (!ended || hung) {  // after a crash the other threads were simply running
        t.add("  calls that never returned   ");
        bool any = false;
        for (const Running& r : report.running)
            if (!r.done) {
                t.add("%s%s", any ? ", " : "", r.name);
                any = true;
            }
        if (const char* step = report.closing) {
            t.add("%s%s", any ? ", " : "", step);
            any = true;
        }
        t.add("%s\n", any ? "" : "none");
    }
    t.add(
        "  activity                    setters %llu ok / %llu failed, clears %llu, aborts "
        "%llu, free/init %llu (%llu inits failed), replugs %llu\n",
        get(n.setters), get(n.setters_failed), get(n.clears), get(n.aborts), get(n.cycles),
        get(n.inits_failed), get(n.replugs));
    if (end) {
        t.add("  RSS                         %ld -> %ld MiB (limit %ld: x%.2f + %ld MiB)\n",
              start.rss_kib / 1024, end->rss_kib / 1024, rss_limit / 1024, RSS_SLACK_FACTOR,
              RSS_SLACK_MIB);
        t.add(
            "  open fds                    %d -> %d (limit %d: + %d per replug, which the "
            "emulator keeps, + %d)\n",
            start.fds, end->fds, fd_limit, EMULATOR_FDS_PER_PLUG, FD_SLACK);
        t.add("  threads                     %d -> %d (limit %d)\n", start.threads, end->threads,
              thread_limit);
    } else {
        t.add("  RSS, open fds, threads      not measured: the run ended early\n");
    }
    t.add("  result                      %s%s%s\n", pass ? "PASS" : "FAIL", ended ? ": " : "",
          ended ? ended : "");
    std::fflush(stdout);
    if (write(STDOUT_FILENO, t.buffer, t.used) < 0) return 1;
    return pass ? 0 : 1;
}

// A call that never returns holds the library: print what is known and end the process.
void watch(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline)
        if (report.finished)
            return;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (report.finished) return;
    print_summary(nullptr, "a call never returned", true);
    std::_Exit(1);
}

// A crash (in release builds; ASan reports through its death callback) still prints the
// summary: the faults counted before it are part of the finding.
void on_crash(int signal) {
    char why[40];
    std::snprintf(why, sizeof why, "crashed (signal %d)", signal);
    print_summary(nullptr, why);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
void on_sanitizer_death() {
    print_summary(nullptr, "stopped by the sanitizer (its report is above)");
}

}  // namespace

int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    double seconds = 60;
    report.seed = 1;
    report.roles = "raw,colour,setters,clear,cycles,replug";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) {
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        } else if (!std::strcmp(argv[i], "--seed")) {
            report.seed = unsigned(std::atol(argv[i + 1]));
        } else if (!std::strcmp(argv[i], "--roles")) {
            report.roles = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: soak [--seconds N] [--seed S] [--roles LIST]\n");
            return 2;
        }
    }
    auto role = [&](const char* name) {
        return ("," + report.roles + ",").find(std::string(",") + name + ",") != std::string::npos;
    };

    setenv("VEXAUSB_CONF", "", 1);  // exists before the bus: see vexasim::Bus
    vexasim::Bus bus;
    const std::string config = bus.root_dir() + "/vexausb.conf";
    setenv("VEXAUSB_CONF", config.c_str(), 1);

    static Soak s;
    s.bus = &bus;
    report.soak = &s;
    for (int c = 0; c < 2; ++c) {
        vexasim::CameraOptions options;
        options.position = c;
        std::string error;
        if (!vexasim::parse_camera_text(SETUPS[c].text, options, error)) {
            std::fprintf(stderr, "soak: camera %s: %s\n", SETUPS[c].text, error.c_str());
            return 2;
        }
        s.cameras[c].camera = std::make_shared<vexasim::Camera>(options);
        s.cameras[c].id = bus.plug(s.cameras[c].camera);
    }
    if (!write_config(config, s)) {
        std::perror(config.c_str());
        return 2;
    }
    open_all(s);
    if (!(s.slots[0].session & 1) || !(s.slots[1].session & 1)) {
        std::fprintf(stderr, "soak: the cameras could not be opened\n");
        return 2;
    }
    warm_up(s);
    report.start = process_figures();
    report.sent_before = s.cameras[0].camera->frames_sent() + s.cameras[1].camera->frames_sent();
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(on_sanitizer_death);
    (void)on_crash;  // ASan handles the signals itself
#else
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, on_crash);
    (void)on_sanitizer_death;
#endif

    report.began = Clock::now();
    auto start_role = [&](const char* name, auto body, auto... args) {
        if (!role(name)) return;
        Running& r = report.running.emplace_back();
        r.name = name;
        r.thread = std::thread([&r, body, args...]() mutable {
            body(args...);
            r.done = true;
        });
    };
    start_role("raw", raw_queries, std::ref(s));
    start_role("colour", colour_queries, std::ref(s));
    start_role("setters", setters, std::ref(s), std::mt19937(report.seed));
    start_role("clear", clear_and_abort, std::ref(s), std::mt19937(report.seed + 1));
    start_role("cycles", free_and_init, std::ref(s), std::mt19937(report.seed + 2));
    start_role("replug", replugs, std::ref(s), std::mt19937(report.seed + 3));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    s.stop = true;

    // Every call returns within a few time-outs; from here on the watchdog ends a hang.
    std::thread(watch, SANITIZED ? 120 : 40).detach();
    for (Running& r : report.running) r.thread.join();
    // As at the start: both cameras open, one in each slot, opened in turn.
    report.closing = "closing and opening the cameras again";
    for (int slot = 0; slot < SLOTS; ++slot)
        if (s.slots[slot].session & 1) close_slot(s, slot);
    open_all(s);
    warm_up(s);
    Process end = process_figures();
    --end.threads;  // the watchdog's
    report.closing = nullptr;
    const int status = print_summary(&end, nullptr);
    report.closing = "closing the cameras";
    for (int slot = 0; slot < SLOTS; ++slot)
        if (s.slots[slot].session & 1) close_slot(s, slot);
    report.finished = true;
    return status;
}
