// vexacap capture INDEX...: streams frames from one or more cameras, optionally into files, and
// reports frames, rate and time-outs.
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "catalogue.h"
#include "command.h"
#include "image_files.h"
#include "settings.h"

namespace {

int run(const std::vector<std::string>& args);
const Command capture{
    "capture",
    "INDEX... [--count N] [--raw] [--format rgb|grey] [--png] [--out DIR] [--timeout MS] "
    "[--set NAME VALUE...]...",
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

struct Options {
    std::vector<int> indexes;
    long count = 10;
    bool raw = false;
    std::string format;  // "rgb" or "grey"; empty: by the camera's colour mode
    bool png = false;    // PNG pictures instead of PGM/PPM
    std::string out;     // empty: keep no files
    int timeout_ms = 0;  // 0: the library's
    // Settings applied to every camera after it is opened, in the order given.
    std::vector<std::pair<std::string, std::vector<std::string>>> settings;
};

// One camera's capture, run in its own thread.
struct Stream {
    int index = 0;
    int colour_mode = 0;
    int width = 0, height = 0, format = 0, size = 0;
    std::atomic<long> frames{0};
    std::atomic<long> timeouts{0};
    std::atomic<bool> done{false};
    int error = 0;  // library code of the failure that ended it early, 0 if none
    std::string problem;
    double seconds = 0;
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
            o.raw = true;
        } else if (a == "--format") {
            if (!has_value || (args[i + 1] != "rgb" && args[i + 1] != "grey"))
                return message = "--format needs rgb or grey", false;
            o.format = args[++i];
        } else if (a == "--png") {
            o.png = true;
        } else if (a == "--count") {
            if (!has_value || !parse_count(args[++i], value, 1000000000L))
                return message = "--count needs a positive number", false;
            o.count = value;
        } else if (a == "--timeout") {
            if (!has_value || !parse_count(args[++i], value, 50000))
                return message = "--timeout needs milliseconds from 1 to 50000", false;
            o.timeout_ms = int(value);
        } else if (a == "--set") {
            if (!has_value) return message = "--set needs a setting and its values", false;
            const std::string name = args[++i];
            const int n = setting_arity(name);
            if (n < 0) return message = "no setting '" + name + "' to change", false;
            if (i + size_t(n) >= args.size())
                return message = name + " needs " + std::to_string(n) + " value(s)", false;
            o.settings.push_back(
                {name, {args.begin() + long(i) + 1, args.begin() + long(i) + 1 + n}});
            i += size_t(n);
        } else if (a == "--out") {
            if (!has_value) return message = "--out needs a directory", false;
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

// Writes frame `n` of a stream: a raw frame with its sidecar text, or a PGM/PPM picture.
bool save(const Options& o, const Stream& s, long n, const std::vector<unsigned char>& frame) {
    char stem[64];
    std::snprintf(stem, sizeof stem, "/cam%d_%06ld", s.index, n);
    const std::string base = o.out + stem;
    if (o.raw) {
        const int bytes_per_pixel = s.size / (s.width * s.height);
        char text[160];
        std::snprintf(text, sizeof text,
                      "width %d\nheight %d\nbytes_per_pixel %d\ncolour_mode %d %s\n", s.width,
                      s.height, bytes_per_pixel, s.colour_mode, colour_mode_name(s.colour_mode));
        return write_file(base + ".raw", frame.data(), frame.size(), "") &&
               write_file(base + ".txt", text, std::string(text).size(), "");
    }
    const bool grey = s.format == VEXACAP_FORMAT_GREY;
    const ImageFile kind = o.png ? ImageFile::png : ImageFile::pnm;
    return write_image(kind, base + image_extension(kind, grey), frame.data(), s.width, s.height,
                       grey ? 1 : 3);
}

void stream(const Options& o, Stream& s) {
    std::vector<unsigned char> frame(size_t(s.size));
    int timeouts_in_a_row = 0;
    const auto start = Clock::now();
    while (s.frames < o.count && !interrupted) {
        int size = s.size;
        if (CameraQueryImage(s.index, frame.data(), &size, s.format) != 0) {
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
        if (!o.out.empty() && !save(o, s, s.frames + 1, frame)) {
            s.problem = "cannot write into " + o.out;
            break;
        }
        ++s.frames;
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.done = true;
}

// One line, rewritten in place: a bar of the slowest camera and each camera's count and rate.
void show_progress(const Options& o, const std::vector<Stream>& streams, Clock::time_point start) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long least = o.count;
    for (const Stream& s : streams) least = std::min(least, s.frames.load());
    const int width = 30, filled = int(width * least / o.count);
    std::string line =
        "\r[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "]";
    for (const Stream& s : streams) {
        char part[80];
        std::snprintf(part, sizeof part, "  cam %d: %ld/%ld %.1f fps", s.index, s.frames.load(),
                      o.count, elapsed > 0 ? s.frames / elapsed : 0.0);
        line += part;
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// Opens a camera and works out its format and buffer size; false with a message on failure.
bool open(const Options& o, Stream& s, std::string& message) {
    int model = MODEL_COUNT;
    if (CameraGetID(s.index, &model, nullptr) != 0) return message = "no camera at index", false;
    s.colour_mode = model < MODEL_COUNT ? COLOR_MODE[model] : 0;
    if (CameraInit(s.index) != 0) return message = "cannot open camera", false;
    if (o.timeout_ms && CameraSetTimeout(s.index, o.timeout_ms) != 0)
        return message = "cannot set the time-out", false;
    // Settings come before the size is learnt: a resolution or region changes it.
    for (const auto& setting : o.settings)
        if (apply_setting(s.index, setting.first, setting.second) != 0)
            return message = "cannot apply " + setting.first + " to camera", false;
    const bool grey = o.format.empty() ? is_mono(s.colour_mode) : o.format == "grey";
    s.format = o.raw ? VEXACAP_FORMAT_RAW : grey ? VEXACAP_FORMAT_GREY : VEXACAP_FORMAT_COLOR;
    if (CameraGetImageSize(s.index, &s.width, &s.height) != 0 ||
        CameraGetImageBufferSize(s.index, &s.size, s.format) != 0 || s.width <= 0 ||
        s.height <= 0 || s.size <= 0)
        return message = "cannot learn the image size", false;
    return true;
}

int run(const std::vector<std::string>& args) {
    if (wants_help(capture, args)) {
        std::printf(
            "Without --raw, colour cameras give PPM and monochrome ones PGM pictures; --format\n"
            "rgb or grey chooses, --png writes PNG pictures instead.\n"
            "Raw frames are written as .raw with a .txt beside it (width, height, bytes per\n"
            "pixel, colour mode). Without --out, frames are counted but not kept.\n"
            "--set applies a setting to each camera before streaming: %s\n",
            setting_names().c_str());
        return 0;
    }
    Options o;
    std::string message;
    if (!parse(args, o, message)) return fail_usage(capture, message);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Cameras are opened one after another, then stream side by side.
    std::vector<Stream> streams(o.indexes.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        streams[i].index = o.indexes[i];
        if (!open(o, streams[i], message)) {
            int status = fail_camera(message + " " + std::to_string(o.indexes[i]));
            for (size_t j = 0; j <= i; ++j) CameraFree(o.indexes[j]);
            return status;
        }
    }
    const bool tty = isatty(STDOUT_FILENO);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (Stream& s : streams) threads.emplace_back([&o, &s] { stream(o, s); });
    for (bool all_done = false; !all_done;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        all_done = true;
        for (const Stream& s : streams) all_done = all_done && s.done;
        if (tty) show_progress(o, streams, start);
    }
    for (std::thread& t : threads) t.join();
    if (tty) std::printf("\n");

    int status = 0;
    for (const Stream& s : streams) {
        const double fps = s.seconds > 0 ? s.frames / s.seconds : 0;
        std::printf(
            "camera %d: %ld frames of %dx%d in %.2f s, %.1f fps, %.1f MB/s, %ld time-outs\n",
            s.index, s.frames.load(), s.width, s.height, s.seconds, fps, fps * s.size / 1e6,
            s.timeouts.load());
        if (!s.problem.empty()) {
            if (s.error)
                std::fprintf(stderr, "vexacap: camera %d: %s (library error %d)\n", s.index,
                             s.problem.c_str(), s.error);
            else
                std::fprintf(stderr, "vexacap: camera %d: %s\n", s.index, s.problem.c_str());
            status = 1;
        }
        CameraFree(s.index);
    }
    if (interrupted) std::fprintf(stderr, "vexacap: capture interrupted\n");
    return interrupted ? 130 : status;
}

}  // namespace
