// vexacap capture INDEX...: streams frames from one or more cameras, optionally into files, and
// reports frames, rate, time-outs and the frames the library lost between them.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "command.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "dng_writer.h"
#include "image_files.h"
#include "ranges.h"
#include "settings.h"
#include "vexacap_frame.h"

namespace {

int run(const std::vector<std::string>& args);
const Command capture{
    "capture",
    "INDEX... [--count N] [--out DIR] [--raw] [--dng] [--pnm | --png] [--format rgb|grey] "
    "[--timeout MS] [--set NAME VALUE...]...",
    "stream frames from cameras, optionally into files", run};
Registration registration(capture);

using Clock = std::chrono::steady_clock;

// Set by Ctrl-C (SIGINT) or SIGTERM: the streams stop after their current frame, and the
// cameras are closed and summed up as usual.
volatile std::sig_atomic_t interrupted = 0;
void on_signal(int) {
    interrupted = 1;
}

// Consecutive time-outs after which a camera counts as gone.
constexpr int GIVE_UP_TIMEOUTS = 3;
constexpr long DEFAULT_COUNT = 10;

enum class Keep { png, pnm, raw };

struct Options {
    std::vector<int> indexes;
    long count = DEFAULT_COUNT;
    Keep keep = Keep::png;
    bool keep_given = false;  // --png or --pnm given
    bool dng = false;         // each raw frame also (or, without --raw, only) as a DNG file
    std::string format;       // "rgb" or "grey"; empty: by the camera's colour mode
    std::string out;          // empty: keep no files
    int timeout_ms = 0;       // 0: the library's
    // Settings applied to every camera after it is opened, in the order given.
    std::vector<Change> settings;
};

// One camera's capture, run in its own thread.
struct Stream {
    int index = 0;
    int colour_mode = 0;
    std::string model;  // catalogue name
    int width = 0, height = 0, format = 0, size = 0;
    int raw_size = 0;  // bytes of a frame as the camera sends it
    int raw_bits = 0;  // significant bits of a raw sample
    RawLook look;      // for the DNG files
    std::atomic<long> frames{0};
    std::atomic<long> timeouts{0};
    std::atomic<bool> done{false};
    int error = 0;  // library code of the failure that ended it early, 0 if none
    std::string problem;
    double seconds = 0;
    double writing_seconds = 0;  // spent writing files, when no frame is taken
    // From the first frame delivered to the last: the rate the camera kept up.
    Clock::time_point first, last;
    // Between the first frame delivered and the last, from the frames' records: frames the
    // library gave up by cause, and its waits for a full ring (the camera skipped frames then).
    uint64_t lost_broken = 0, lost_restart = 0, ring_full_waits = 0;
};

bool parse_count(const std::string& text, long& value, long maximum) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value > 0 && value <= maximum;
}

// Parses the arguments; on a mistake returns false with `message` set.
bool parse(const std::vector<std::string>& args, Options& o, std::string& message) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        long value = 0;
        if (a == "--raw") {
            o.keep = Keep::raw;
        } else if (a == "--dng") {
            o.dng = true;
        } else if (a == "--png" || a == "--pnm") {
            if (o.keep != Keep::raw) o.keep = a == "--png" ? Keep::png : Keep::pnm;
            o.keep_given = true;
        } else if (a == "--format") {
            if (!has_value || (args[i + 1] != "rgb" && args[i + 1] != "grey"))
                return message = "--format needs rgb or grey", false;
            o.format = args[++i];
        } else if (a == "--count") {
            if (!has_value || !parse_count(args[++i], value, 1000000000L))
                return message = "--count needs a positive number of frames a camera", false;
            o.count = value;
        } else if (a == "--timeout") {
            double ms = 0;
            std::string why;
            if (!has_value || !parse_value(range::timeout, args[++i], ms, why))
                return message = "--timeout needs milliseconds from " + accepted(range::timeout),
                       false;
            o.timeout_ms = int(ms);
        } else if (a == "--set") {
            if (!has_value) return message = "--set needs a setting and its values", false;
            const int n = setting_arity(args[i + 1]);
            const size_t end = n < 0 ? i + 2 : std::min(args.size(), i + 2 + size_t(n));
            if (!parse_changes({args.begin() + long(i) + 1, args.begin() + long(end)}, o.settings,
                               message))
                return false;
            i = end - 1;
        } else if (a == "--out") {
            if (!has_value) return message = "--out needs a folder", false;
            o.out = args[++i];
        } else {
            int index = 0;
            if (!parse_index(a, index)) return message = "unknown argument '" + a + "'", false;
            for (int known : o.indexes)
                if (known == index) return message = "camera " + a + " named twice", false;
            o.indexes.push_back(index);
        }
    }
    if (o.indexes.empty()) return message = "needs at least one camera index from 0 to 255", false;
    if (o.dng && (o.keep_given || !o.format.empty()))
        return message = std::string("--dng keeps the frames as the camera sends them, and ") +
                         (o.keep_given ? "--png and --pnm keep" : "--format chooses") +
                         " converted pictures; give --dng alone, or with --raw to keep each "
                         "frame both as .raw and as .dng",
               false;
    return true;
}

const char* colour_mode_name(int mode) {
    static const char* const names[] = {"RGGB", "BGGR", "GRBG", "GBRG", "mono8", "mono12"};
    return mode >= 1 && mode <= 6 ? names[mode - 1] : "unknown";
}

bool is_mono(int mode) {
    return mode == COLOR_MONO8 || mode == COLOR_MONO12;
}

bool write_file(const std::string& path, const void* data, size_t size, const std::string& head) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Writes frame `n` of a stream: a raw frame with its sidecar text, or a picture. False with
// `why` when the file cannot be written.
bool save(const Options& o, const Stream& s, long n, const std::vector<unsigned char>& frame,
          std::string& why) {
    char stem[64];
    std::snprintf(stem, sizeof stem, "/cam%d_%06ld", s.index, n);
    const std::string base = o.out + stem;
    bool written = true;
    std::string path;
    errno = 0;
    if (o.keep == Keep::raw) {
        const int bytes_per_pixel = s.raw_size / (s.width * s.height);
        char text[160];
        std::snprintf(text, sizeof text,
                      "width %d\nheight %d\nbytes_per_pixel %d\ncolour_mode %d %s\n", s.width,
                      s.height, bytes_per_pixel, s.colour_mode, colour_mode_name(s.colour_mode));
        path = base + ".raw";
        written = write_file(path, frame.data(), frame.size(), "") &&
                  write_file(base + ".txt", text, std::string(text).size(), "");
    } else if (!o.dng) {
        const bool grey = s.format == VEXACAP_FORMAT_GREY;
        const ImageFile kind = o.keep == Keep::png ? ImageFile::png : ImageFile::pnm;
        path = base + image_extension(kind, grey);
        written = write_image(kind, path, frame.data(), s.width, s.height, grey ? 1 : 3);
    }
    if (!written)
        why = "cannot write " + path + (errno ? ": " + std::string(std::strerror(errno)) : "");
    if (written && o.dng) {
        const int bytes_per_sample = s.raw_size / (s.width * s.height);
        const RawFrame raw{frame.data(),     s.width,    s.height,
                           bytes_per_sample, s.raw_bits, s.colour_mode};
        std::string problem;
        written = write_dng(base + ".dng", raw, s.look, problem);
        if (!written) why = "cannot write " + base + ".dng: " + problem;
    }
    return written;
}

void stream(const Options& o, Stream& s) {
    std::vector<unsigned char> frame(size_t(s.size));
    int timeouts_in_a_row = 0;
    // Frames taken before the stream began (while the cameras were opened and set) are not
    // counted: they were taken before the settings, and would arrive at once.
    CameraClearHostBuffer(s.index);
    const auto start = Clock::now();
    while (s.frames < o.count && !interrupted) {
        int size = s.size;
        VexaCapFrameInfo info{};
        if (CameraQueryImageInfo(s.index, frame.data(), &size, s.format, &info) != 0) {
            int code = 0;
            CameraGetLastError(&code);
            if (code == VEXACAP_ERROR_TIMEOUT && ++timeouts_in_a_row < GIVE_UP_TIMEOUTS) {
                ++s.timeouts;
                continue;
            }
            if (code == VEXACAP_ERROR_TIMEOUT) ++s.timeouts;
            s.error = code;
            s.problem = code == VEXACAP_ERROR_TIMEOUT ? "no frames any more" : "query failed";
            break;
        }
        timeouts_in_a_row = 0;
        s.last = Clock::now();
        if (s.frames == 0) {
            s.first = s.last;
        } else {
            s.lost_broken += info.lost_broken;
            s.lost_restart += info.lost_restart;
            s.ring_full_waits += info.ring_full_waits;
        }
        if (!o.out.empty()) {
            const Clock::time_point writing = Clock::now();
            const bool saved = save(o, s, s.frames + 1, frame, s.problem);
            s.writing_seconds += std::chrono::duration<double>(Clock::now() - writing).count();
            if (!saved) break;
        }
        ++s.frames;
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.done = true;
}

// Frames a second over the interval from the first frame to the last (none before two frames).
double frame_rate(long frames, Clock::time_point first, Clock::time_point last) {
    const double seconds = std::chrono::duration<double>(last - first).count();
    return frames > 1 && seconds > 0 ? (frames - 1) / seconds : 0.0;
}

// One line, rewritten in place: a bar of the slowest camera and each camera's count.
void show_progress(const Options& o, const std::vector<Stream>& streams) {
    long least = o.count;
    for (const Stream& s : streams) least = std::min(least, s.frames.load());
    const int width = 30, filled = int(width * least / o.count);
    std::string line =
        "\r[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "]";
    for (const Stream& s : streams) {
        char part[80];
        std::snprintf(part, sizeof part, "  cam %d: %ld/%ld", s.index, s.frames.load(), o.count);
        line += part;
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// What a DNG file of the camera's frames says besides the samples: their bits, the black level
// and white balance set (the conversion's, which a raw decoder then applies the same way).
// False with a message (and no library error to add) when the frames cannot be a DNG.
bool learn_raw_look(Stream& s, std::string& message) {
    const int bytes = s.raw_size / (s.width * s.height);
    int black = 0;
    double gains[3] = {1, 1, 1};
    if (CameraGetImageDepth(s.index, &s.raw_bits) != 0 ||
        CameraGetBlackLevel(s.index, &black) != 0 ||
        (!is_mono(s.colour_mode) && CameraGetWBGain(s.index, &gains[0], &gains[1], &gains[2]) != 0))
        return message = "cannot learn the raw format of camera", false;
    const bool bits_fit =
        (bytes == 1 && s.raw_bits == 8) || (bytes == 2 && s.raw_bits > 8 && s.raw_bits <= 16);
    if (s.colour_mode < VEXACAP_COLOR_RGGB || s.colour_mode > VEXACAP_COLOR_MONO12 || !bits_fit) {
        std::fprintf(stderr,
                     "vexacap capture: camera %d sends %s frames of %d bits in %d byte(s) a "
                     "pixel, which --dng does not write; it writes Bayer and monochrome frames "
                     "of 8 bits, and 12 bits in 2 bytes (--raw keeps any frame)\n",
                     s.index, colour_mode_name(s.colour_mode), s.raw_bits, bytes);
        return message.clear(), false;
    }
    // The black-level setting is in 8-bit steps; a gain of 0 leaves its colour undefined.
    s.look.model = s.model;
    s.look.black_level = black * double(1 << (s.raw_bits - 8));
    for (int c = 0; c < 3; ++c) s.look.neutral[c] = gains[c] > 0 ? 1 / gains[c] : 1;
    return true;
}

// Whether the open camera's picture is turned by a quarter turn (set, or stored in its group).
bool quarter_turned(int index) {
    const SlotRef ctx = camera_slot(index);
    return ctx && (load_flags(*ctx) & FLAG_ROTATE) != 0;
}

// Opens a camera and works out its format and buffer size; false with a message on failure
// (printed already when a setting was refused).
bool open(const Options& o, Stream& s, std::string& message) {
    int model = MODEL_COUNT;
    if (CameraGetID(s.index, &model, nullptr) != 0)
        return fail_open(s.index), message.clear(), false;
    s.colour_mode = model < MODEL_COUNT ? COLOR_MODE[model] : 0;
    s.model = model < MODEL_COUNT ? MODEL[model] : "unknown";
    if (CameraInit(s.index) != 0) return message = "cannot open camera", false;
    if (o.timeout_ms && CameraSetTimeout(s.index, o.timeout_ms) != 0)
        return message = "cannot set the time-out of camera", false;
    // Settings come before the size is learnt: a resolution or region changes it.
    if (!apply_changes(s.index, o.settings, false)) return message.clear(), false;
    const bool grey = o.format.empty() ? is_mono(s.colour_mode) : o.format == "grey";
    s.format = o.keep == Keep::raw || o.dng ? VEXACAP_FORMAT_RAW
               : grey                       ? VEXACAP_FORMAT_GREY
                                            : VEXACAP_FORMAT_COLOR;
    if (CameraGetImageSize(s.index, &s.width, &s.height) != 0 ||
        CameraGetImageBufferSize(s.index, &s.size, s.format) != 0 ||
        CameraGetImageBufferSize(s.index, &s.raw_size, VEXACAP_FORMAT_RAW) != 0 || s.width <= 0 ||
        s.height <= 0 || s.size <= 0 || s.raw_size <= 0)
        return message = "cannot learn the image size of camera", false;
    // The size is that of the picture as delivered, turned by a quarter turn; a raw frame is
    // copied as the camera sent it, never turned.
    if (s.format == VEXACAP_FORMAT_RAW && quarter_turned(s.index)) std::swap(s.width, s.height);
    return !o.dng || learn_raw_look(s, message);
}

std::string megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, bytes >= 1e9 ? "%.1f GB" : "%.1f MB",
                  bytes >= 1e9 ? bytes / 1e9 : bytes / 1e6);
    return text;
}

// At most the bytes of a DNG file besides its samples: its directory of tags.
constexpr double DNG_HEADER_BYTES = 1024;

// Says what the capture of `s` will write; adds the bytes it needs for certain to `exact`.
void announce(const Options& o, const Stream& s, double& exact) {
    const double frames = double(o.count);
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    if (o.out.empty()) {
        std::printf("camera %d: %ld frame(s) of %s, counted and not kept (--out DIR keeps them)\n",
                    s.index, o.count, size);
        return;
    }
    if (o.keep == Keep::raw) {
        exact += frames * s.raw_size;
        std::printf("camera %d: %ld raw frame(s) of %s, each with a .txt, into %s/ (%s)\n", s.index,
                    o.count, size, o.out.c_str(), megabytes(frames * s.raw_size).c_str());
    }
    if (o.dng) {
        // The samples unchanged, 8 bits in a byte and more in two, after a header of tags.
        const double bytes = frames * (s.raw_size + DNG_HEADER_BYTES);
        exact += bytes;
        std::printf("camera %d: %ld DNG file(s) of %s, %s %d bits, into %s/ (%s)\n", s.index,
                    o.count, size, colour_mode_name(s.colour_mode), s.raw_bits, o.out.c_str(),
                    megabytes(bytes).c_str());
    }
    if (o.keep != Keep::raw && !o.dng) {
        const bool grey = s.format == VEXACAP_FORMAT_GREY;
        const std::string kind = o.keep == Keep::png ? "PNG" : grey ? "PGM" : "PPM";
        if (o.keep == Keep::pnm) exact += frames * s.size;
        std::printf("camera %d: %ld %s picture(s) of %s into %s/ (%s%s)\n", s.index, o.count,
                    kind.c_str(), size, o.out.c_str(), o.keep == Keep::png ? "at most " : "",
                    megabytes(frames * s.size).c_str());
    }
}

int run(const std::vector<std::string>& args) {
    if (wants_help(capture, args)) {
        std::printf(
            "Streams --count frames from each camera (10 unless given) side by side. Without\n"
            "--out they are counted, not kept; --out DIR (created when missing) keeps them as\n"
            "DIR/camINDEX_NNNNNN: PNG pictures (--png, the default), PPM/PGM (--pnm), or the\n"
            "frames as the camera sends them (--raw: .raw with a .txt beside it naming width,\n"
            "height, bytes per pixel and colour mode, for vexacap isp). --dng keeps them as DNG\n"
            "files that raw decoders (dcraw, LibRaw, darktable) open: the samples unchanged, 8\n"
            "or 12 bits, with the camera's Bayer order, its black level and white balance, and\n"
            "a neutral colour matrix (an identity: the camera has no calibration); monochrome\n"
            "cameras give linear DNG of one sample. --raw --dng keeps each frame both ways.\n"
            "Colour cameras give colour and monochrome ones grey pictures; --format rgb or grey\n"
            "chooses. Before streaming, each camera's line says what will be written and how\n"
            "much.\n"
            "--timeout MS: how long to wait for a frame, %s ms (500 unless given).\n"
            "--set NAME VALUE... applies a setting to each camera before streaming:\n%s"
            "The summary's rate counts the frames after the first over the time since it came;\n"
            "MB/s is what the camera sent. With --out it also says how long writing the files\n"
            "took: frames are taken no faster than they are written, so writing slows the rate.\n"
            "Frames lost counts, after the first frame, those the library received broken (cut\n"
            "short or over-long) or lost in a restart after a transfer error; while the ring\n"
            "was full the camera skipped frames the host cannot count, so those are counted as\n"
            "waits.\n"
            "Examples:\n"
            "  vexacap capture 0 1\n"
            "  vexacap capture 0 --count 5 --out frames --set exposure 300 --set gain 40\n"
            "  vexacap capture 0 --count 1 --raw --out frames\n"
            "  vexacap capture 0 1 --count 1 --dng --out frames\n",
            accepted(range::timeout).c_str(), setting_lines().c_str());
        return 0;
    }
    Options o;
    std::string message;
    if (!parse(args, o, message)) return fail_usage(capture, message);
    if (!o.out.empty() && !make_folder(o.out, message)) {
        std::fprintf(stderr, "vexacap capture: %s\n", message.c_str());
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Cameras are opened one after another, then stream side by side.
    std::vector<Stream> streams(o.indexes.size());
    auto close_all = [&](size_t opened) {
        for (size_t j = 0; j < opened; ++j) CameraFree(o.indexes[j]);
    };
    double exact = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        streams[i].index = o.indexes[i];
        if (!open(o, streams[i], message)) {
            if (message.empty())  // a setting refused or the camera missing, and said why
                std::fprintf(stderr, "vexacap capture: nothing captured\n");
            else
                fail_camera(message + " " + std::to_string(o.indexes[i]));
            close_all(i + 1);
            return 1;
        }
        announce(o, streams[i], exact);
    }
    struct statvfs disk;
    if (exact > 0 && statvfs(o.out.c_str(), &disk) == 0 &&
        exact > double(disk.f_bavail) * double(disk.f_frsize)) {
        std::fprintf(stderr,
                     "vexacap capture: the capture needs %s and %s/ has %s free; give a smaller "
                     "--count, or --png\n",
                     megabytes(exact).c_str(), o.out.c_str(),
                     megabytes(double(disk.f_bavail) * double(disk.f_frsize)).c_str());
        close_all(streams.size());
        return 1;
    }
    std::fflush(stdout);
    const bool tty = isatty(STDOUT_FILENO);
    std::vector<std::thread> threads;
    for (Stream& s : streams) threads.emplace_back([&o, &s] { stream(o, s); });
    for (bool all_done = false; !all_done;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        all_done = true;
        for (const Stream& s : streams) all_done = all_done && s.done;
        if (tty) show_progress(o, streams);
    }
    for (std::thread& t : threads) t.join();
    if (tty) std::printf("\n");

    int status = 0;
    for (const Stream& s : streams) {
        const double fps = frame_rate(s.frames, s.first, s.last);
        char rate[80] = "no rate from fewer than two frames";
        if (s.frames > 1)
            std::snprintf(rate, sizeof rate, "%.1f fps, %.1f MB/s from the camera", fps,
                          fps * s.raw_size / 1e6);
        // Writing slows the rate (no frame is taken meanwhile), so say how much.
        char writing[64] = "";
        if (!o.out.empty())
            std::snprintf(writing, sizeof writing, ", %.2f s of it writing files",
                          s.writing_seconds);
        std::printf("camera %d: %ld frames of %dx%d in %.2f s%s, %s, %ld time-outs\n", s.index,
                    s.frames.load(), s.width, s.height, s.seconds, writing, rate,
                    s.timeouts.load());
        std::printf(
            "camera %d: frames lost: %llu broken, %llu in a restart after an error; %llu "
            "waits for a full ring\n",
            s.index, (unsigned long long)s.lost_broken, (unsigned long long)s.lost_restart,
            (unsigned long long)s.ring_full_waits);
        if (!s.problem.empty()) {
            if (s.error)
                std::fprintf(stderr, "vexacap: camera %d: %s: %s (library error %d)\n", s.index,
                             s.problem.c_str(), library_error_text(s.error), s.error);
            else
                std::fprintf(stderr, "vexacap: camera %d: %s\n", s.index, s.problem.c_str());
            status = 1;
        }
    }
    close_all(streams.size());
    if (interrupted) std::fprintf(stderr, "vexacap: capture interrupted\n");
    return interrupted ? 130 : status;
}

}  // namespace
