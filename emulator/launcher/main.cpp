// vexasim-run: runs any program against emulated cameras, which its libusb sees as USB devices.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"
#include "camera.h"
#include "core/base/catalogue.h"
#include "fx2_device.h"

// Starts a command with emulated USB devices in place and ends with that command's status. main()
// parses the options, gets the process under the preload library, then hands over to run(). There
// the order matters: signals are blocked before threads exist, cameras are built and their state
// loaded before the bus, and the devices are plugged before the configuration file is written and
// the command spawned. While the command runs, the main thread sits in wait_forwarding() and an
// Unplugger thread plays the timed unplug events on the same bus. Once the bus is gone, the camera
// memories are saved.
extern char** environ;

namespace {

// The help: HELP_HEAD, the keys of the camera text (from their table), HELP_TAIL.
const char HELP_HEAD[] =
    "Usage: vexasim-run [OPTION]... -- COMMAND [ARG]...\n"
    "       vexasim-run --list-models[=tabs]\n"
    "Runs COMMAND with emulated USB cameras that its libusb sees as real devices, and exits with\n"
    "COMMAND's status (128 + the signal's number when a signal ended it).\n"
    "\n"
    "  --camera CAMERA         an emulated camera; repeat for more, they appear in this order.\n"
    "                          CAMERA is MODEL or 0xPID, then any of these, each after a comma\n"
    "                          (VXU2-130C,fps=15,stall):\n";
const char HELP_TAIL[] =
    "  --other-device 0xVVVV:0xPPPP\n"
    "                          a device of another maker, before the cameras; it stalls every\n"
    "                          vendor request\n"
    "  --fx2 0xVVVV:0xPPPP[,request=0xRR]\n"
    "                          an FX2 controller without firmware; repeat for more, they come\n"
    "                          after the other makers' devices. Its 8051 is held in reset;\n"
    "                          request 0xA0 reads and writes its 16 KiB of program memory and\n"
    "                          CPUCS (0xE600). Other vendor requests stall, but request=0xRR\n"
    "                          makes request RR write program memory too\n"
    "  --state DIR             load each camera's EEPROM and flash from DIR/<serial>.eeprom and\n"
    "                          .flash at the start, save them there at the end; a camera\n"
    "                          without files starts with the memories the factory left\n"
    "  --log FILE              append every control request the cameras and FX2 controllers\n"
    "                          answer to FILE\n"
    "  --seed N                base seed of the injected faults (camera i gets N + i unless its\n"
    "                          CAMERA has seed=)\n"
    "  --list-models[=tabs]    print the camera models: index, model, product id, sensor id,\n"
    "                          colour mode and size under a header row; =tabs prints them\n"
    "                          for scripts: tab-separated, no header, the colour mode's code\n"
    "  --help                  print this help\n"
    "\n"
    "COMMAND finds the devices accepted through the configuration file named by VEXAUSB_CONF,\n"
    "which vexasim-run writes for it.\n";

// Exit status 2 marks a failure of the launcher itself, though a command may return 2 as well.
// Being noreturn, it lets callers go on after a failed check as if the check had passed.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "vexasim-run: %s\n", message.c_str());
    std::exit(2);
}

// Filled by parse() and read-only afterwards. Camera texts stay unparsed here, because run() has
// to set the position and seed in the options before the text is applied.
struct Args {
    std::vector<std::string> cameras;
    std::vector<std::pair<uint16_t, uint16_t>> others;
    std::vector<vexasim::Fx2Options> fx2s;
    std::string state_dir, log_file;
    // Tells a given --seed from the default below: without it, run() leaves the fault seed of the
    // camera options as it is.
    bool seed_given = false;
    uint32_t seed = 1;
    bool list_models = false;
    bool list_tabs = false;      // --list-models=tabs
    // The pointers are those of argv, not copies, so they hold for as long as main() runs.
    std::vector<char*> command;  // null-terminated
};

// Leaves `out` untouched on failure. Base 16 takes the digits with or without 0x, so "0x04B4" and
// "04B4" both give 1204. Signs are refused first because strtoul would accept "-1" and wrap it to
// a huge value. Text after the digits leaves *end non-zero, and 0x10000 fails the range test.
bool parse_hex16(const std::string& text, uint16_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (errno || *end || v > 0xFFFF) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

Args parse(int argc, char** argv) {
    Args args;
    int i = 1;
    // Makes "--seed=5" and "--seed 5" equal. In the second form it advances the `i` of the option
    // loop, which it captures by reference, so the loop does not see the value as an option. The
    // next argument is taken as it is, even when it starts with "--".
    auto value = [&](const std::string& option, const std::string& arg, size_t eq) {
        if (eq != std::string::npos) return arg.substr(eq + 1);
        if (i + 1 >= argc) die(option + " needs a value");
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // The separator is stepped over, so what follows is the command even if its name starts
        // with "--". Without a separator, the first argument that lacks the "--" prefix starts the
        // command and is kept.
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0) break;  // the command begins
        const size_t eq = arg.find('=');
        // Without '=', eq is npos and substr gives the whole argument.
        const std::string option = arg.substr(0, eq);
        if (option == "--help") {
            std::fputs(HELP_HEAD, stdout);
            std::fputs(vexasim::camera_key_help().c_str(), stdout);
            std::fputs(HELP_TAIL, stdout);
            std::exit(0);
        } else if (option == "--list-models") {
            args.list_models = true;
            if (eq != std::string::npos && arg.substr(eq + 1) != "tabs")
                die("--list-models takes no value but =tabs, not \"" + arg.substr(eq + 1) + "\"");
            // Any other value has ended in die() above, so an '=' here means "=tabs".
            args.list_tabs = eq != std::string::npos;
        } else if (option == "--camera") {
            args.cameras.push_back(value(option, arg, eq));
        } else if (option == "--other-device") {
            const std::string v = value(option, arg, eq);
            const size_t colon = v.find(':');
            // Set by parse_hex16() on success only. The chain of || stops at the first failure and
            // die() does not return, so neither is read before it has a value.
            uint16_t vendor, product;
            if (colon == std::string::npos || !parse_hex16(v.substr(0, colon), vendor) ||
                !parse_hex16(v.substr(colon + 1), product))
                die("--other-device wants 0xVVVV:0xPPPP, not \"" + v + "\"");
            args.others.emplace_back(vendor, product);
        } else if (option == "--fx2") {
            const std::string v = value(option, arg, eq);
            vexasim::Fx2Options fx2;
            std::string error;
            if (!vexasim::parse_fx2_text(v, fx2, error)) die("--fx2 " + error);
            args.fx2s.push_back(fx2);
        } else if (option == "--state") {
            args.state_dir = value(option, arg, eq);
            if (args.state_dir.empty()) die("--state needs a directory");
        } else if (option == "--log") {
            args.log_file = value(option, arg, eq);
            if (args.log_file.empty()) die("--log needs a file");
        } else if (option == "--seed") {
            const std::string v = value(option, arg, eq);
            char* end = nullptr;
            // strtoul reports overflow through errno and does not clear it on success, so an old
            // error would otherwise look like a bad number. Base 0 reads the prefix: "16" and
            // "0x10" are both 16, while "010" is 8.
            errno = 0;
            unsigned long s = std::strtoul(v.c_str(), &end, 0);
            if (v.empty() || v[0] == '-' || errno || *end || s > 0xFFFFFFFFul)
                die("--seed wants a number from 0 to 4294967295, not \"" + v + "\"");
            args.seed_given = true;
            args.seed = static_cast<uint32_t>(s);
        } else {
            die("unknown option " + option + " (see --help)");
        }
    }
    for (; i < argc; ++i) args.command.push_back(argv[i]);
    // Must come before the terminating null is added, since the vector is not empty after that.
    // Listing the models needs no command.
    if (!args.list_models && args.command.empty()) die("no command given (see --help)");
    args.command.push_back(nullptr);
    return args;
}

// The catalogue as a table with a header row and colour-mode names, or (`tabs`) as
// tab-separated lines without a header, the colour mode as its code, for scripts.
void list_models(bool tabs) {
    static const char* const COLOUR_NAMES[] = {"RGGB", "BGGR",       "GRBG",
                                               "GBRG", "mono 8-bit", "mono 12-bit"};
    if (!tabs)
        std::printf("%-5s  %-12s  %-6s  %-6s  %-11s  %s\n", "INDEX", "MODEL", "PID", "SENSOR",
                    "COLOUR", "SIZE");
    for (int i = 0; i < MODEL_COUNT; ++i) {
        const CatalogueRow& r = CATALOGUE[i];
        // Codes run from 1 and the names from 0: code 1 is RGGB, code 6 is mono 12-bit. A code
        // outside that range is printed as "unknown" instead of reading past the array.
        const bool known = r.color_mode >= 1 && r.color_mode <= 6;
        if (tabs)
            std::printf("%d\t%s\t0x%04X\t0x%03X\t%d\t%dx%d\n", i, r.model, unsigned(r.pid),
                        unsigned(r.mid), r.color_mode, r.width, r.height);
        else
            std::printf("%-5d  %-12s  0x%04X  0x%03X   %-11s  %dx%d\n", i, r.model, unsigned(r.pid),
                        unsigned(r.mid), known ? COLOUR_NAMES[r.color_mode - 1] : "unknown",
                        r.width, r.height);
    }
}

// Creates a path one level at a time: "a/b/c" gives "a", "a/b", then the whole text when no slash
// is left. The search starts at 1 so that the leading slash of an absolute path does not yield an
// empty name. A level that already exists is accepted.
void make_dirs(const std::string& dir) {
    for (size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1)) {
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            die("cannot create " + part + ": " + std::strerror(errno));
        if (pos == std::string::npos) break;
    }
}

// The configuration file that accepts every emulated device, other makers' first.
std::string config_text(const Args& args,
                        const std::vector<std::shared_ptr<vexasim::Camera>>& cams) {
    // One line per device, in the order run() plugs them; two cameras of one model give two equal
    // lines.
    std::string text = "# written by vexasim-run: the emulated devices of this run\n<VPD>\n";
    char line[96];
    for (auto [vendor, product] : args.others) {
        std::snprintf(line, sizeof line, "0x%04X 0x%04X other\n", vendor, product);
        text += line;
    }
    for (const vexasim::Fx2Options& fx2 : args.fx2s) {
        std::snprintf(line, sizeof line, "0x%04X 0x%04X fx2\n", fx2.vendor_id, fx2.product_id);
        text += line;
    }
    for (const auto& cam : cams) {
        std::snprintf(line, sizeof line, "0x%04X 0x%04X %s\n", cam->vendor_id(), cam->product_id(),
                      CATALOGUE[cam->options().model_index].model);
        text += line;
    }
    return text + "</VPD>\n";
}

// The command's environment: ours, but without the TSan runtime in LD_PRELOAD, which crashes a
// program not built with it (one built with it loads it by itself). The ASan runtime stays
// first: an ASan program needs it there, and others run with it.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            std::string kept;
            // 11 is the length of "LD_PRELOAD=", so the scan starts at the first library. For
            // "LD_PRELOAD=/lib/libtsan.so.2:libumockdev-preload.so.0" it keeps just the second
            // entry. At the last entry, end equals the size and start moves one past it, which
            // ends the loop.
            size_t start = 11;
            while (start <= entry.size()) {
                size_t end = entry.find_first_of(": ", start);
                if (end == std::string::npos) end = entry.size();
                const std::string lib = entry.substr(start, end - start);
                if (!lib.empty() && lib.find("/libtsan.so") == std::string::npos)
                    kept += (kept.empty() ? "" : ":") + lib;
                start = end + 1;
            }
            entry = "LD_PRELOAD=" + kept;
        }
        env.push_back(entry);
    }
    return env;
}

// Used twice in run(): blocked in the launcher, and reset to default handling in the command.
// SIGCHLD is added to the blocked set separately, as it is consumed here and not passed on.
constexpr int FORWARDED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// Waits for the command to end and returns its wait status. Signals that another process sends
// to the launcher go on to the command; those the terminal sends reach the command by itself,
// as it stays in the launcher's process group. `waited` (the forwarded signals and SIGCHLD) is
// blocked in every thread, so the signals arrive here only.
int wait_forwarding(pid_t pid, const sigset_t& waited) {
    for (;;) {
        siginfo_t info;
        const int sig = sigwaitinfo(&waited, &info);
        if (sig < 0) {
            if (errno == EINTR) continue;
            die(std::string("sigwaitinfo: ") + std::strerror(errno));
        }
        // A command that ends before this loop starts is not missed, because the blocked SIGCHLD
        // stays pending. The signal also comes when the command is stopped or continued; WNOHANG
        // then makes waitpid return 0 and the loop goes on waiting.
        if (sig == SIGCHLD) {
            int status;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return status;
            if (r < 0 && errno != EINTR) die(std::string("waitpid: ") + std::strerror(errno));
        } else if (info.si_code <= 0) {  // from kill() or sigqueue(), not from the kernel
            // The pid cannot have been reused: an ended command stays a zombie until the waitpid
            // above collects it, and then the function returns.
            kill(pid, sig);
        }
    }
}

// What the launcher does to a camera at a given time after plugging: unplug it, or plug it
// back into the port it was unplugged from.
struct PlugEvent {
    double seconds;
    size_t camera;  // index into the cameras
    bool plug_back;
    // Compares times alone, so events at the same time count as equal and the stable sort keeps
    // them in the order they were added.
    bool operator<(const PlugEvent& o) const { return seconds < o.seconds; }
};

// Unplugs and plugs back the cameras that asked for it, each at its time after `start` (when
// they were plugged), until stopped. `ids` are the cameras' bus ids.
class Unplugger {
  public:
    // The thread works on its own copies of the cameras, ids and plan, so the caller's ids do not
    // change when a camera comes back. The bus is held by reference and has to outlive this
    // object. With an empty plan no thread is started.
    Unplugger(vexasim::Bus& bus, std::chrono::steady_clock::time_point start,
              const std::vector<std::shared_ptr<vexasim::Camera>>& cameras, std::vector<int> ids,
              std::vector<PlugEvent> plan)
        : bus_(bus) {
        if (plan.empty()) return;
        std::stable_sort(plan.begin(), plan.end());
        thread_ = std::thread([this, start, cameras, ids, plan]() mutable {
            std::unique_lock<std::mutex> lock(m_);
            for (const PlugEvent& e : plan) {
                const auto when = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::duration<double>(e.seconds));
                // Returns true when stopping and false when the time has come; a time already past
                // fires at once. The mutex is free during the wait but held while the bus is
                // called, so the destructor waits for an event in progress.
                if (cv_.wait_until(lock, when, [this] { return stop_; })) return;
                // A reference, because plugging back returns a new id. If id 3 comes back as 5,
                // later events for this camera must use 5.
                int& id = ids[e.camera];
                if (!e.plug_back)
                    bus_.unplug(id);
                else  // its own unplug came first
                    id = bus_.plug(cameras[e.camera], id);
            }
        });
    }
    ~Unplugger() {
        {
            // Set under the mutex so that the change cannot fall between the thread's check of
            // stop_ and its going to sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    vexasim::Bus& bus_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// Returns the command's exit status, or 2 when saving a camera's state fails. Setup errors end the
// process through die() before the command starts.
int run(const Args& args) {
    // Before any thread starts (the bus has two), so that all of them inherit the mask.
    sigset_t waited;
    sigemptyset(&waited);
    for (int sig : FORWARDED) sigaddset(&waited, sig);
    sigaddset(&waited, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);

    // Declared before the cameras and the bus, which makes it outlive them: the devices are given
    // its address.
    vexasim::RequestLog log;
    if (!args.log_file.empty() && !log.open(args.log_file))
        die("cannot open the log file " + args.log_file);

    std::vector<std::shared_ptr<vexasim::Camera>> cameras;
    for (size_t i = 0; i < args.cameras.size(); ++i) {
        vexasim::CameraOptions options;
        options.position = static_cast<int>(i);
        // Set before the camera text is parsed, so that a seed in the text wins. With --seed 10,
        // the cameras get 10, 11, 12 and so on; the sum wraps at 32 bits.
        if (args.seed_given) options.faults.seed = args.seed + static_cast<uint32_t>(i);
        std::string error;
        if (!vexasim::parse_camera_text(args.cameras[i], options, error))
            die("--camera " + args.cameras[i] + ": " + error);
        cameras.push_back(
            std::make_shared<vexasim::Camera>(options, args.log_file.empty() ? nullptr : &log));
    }
    // Done before plugging, so the host meets the cameras with their saved memories in place.
    if (!args.state_dir.empty()) {
        make_dirs(args.state_dir);
        for (const auto& cam : cameras) {
            std::string error;
            if (!cam->load_state(args.state_dir, error))
                die("cannot load the state of " + cam->serial() + ": " + error);
        }
    }

    // Lives outside the block because the closing brace destroys the bus, and the state is saved
    // after that.
    int status = 0;
    {
        // The real path lies under the bus's root directory, so it is known only once the bus
        // exists; here the variable is just created, and its value is replaced later.
        setenv("VEXAUSB_CONF", "", 1);  // exists before the bus: see vexasim::Bus
        vexasim::Bus bus;
        for (auto [vendor, product] : args.others)
            bus.plug(vexasim::make_other_device(vendor, product));
        for (const vexasim::Fx2Options& fx2 : args.fx2s)
            bus.plug(
                std::make_shared<vexasim::Fx2Device>(fx2, args.log_file.empty() ? nullptr : &log));
        std::vector<int> ids;
        std::vector<PlugEvent> plan;
        for (size_t i = 0; i < cameras.size(); ++i) {
            // ids[i] belongs to cameras[i], and PlugEvent::camera indexes both.
            ids.push_back(bus.plug(cameras[i]));
            const vexasim::CameraOptions& o = cameras[i]->options();
            if (o.unplug_after > 0) plan.push_back({o.unplug_after, i, false});
            // With replug_after 2 and replug_down_ms 500, the camera goes at 2 s and returns at
            // 2.5 s. The unplug is added first, so it also comes first when the down time is 0.
            if (o.replug_after > 0) {
                plan.push_back({o.replug_after, i, false});
                plan.push_back({o.replug_after + o.replug_down_ms / 1000.0, i, true});
            }
        }
        // One common zero for the planned times, taken when the last camera is on the bus and
        // before the command is started.
        const auto plugged = std::chrono::steady_clock::now();

        const std::string config = bus.root_dir() + "/vexausb.conf";
        std::FILE* f = std::fopen(config.c_str(), "w");
        if (!f) die("cannot write " + config);
        std::fputs(config_text(args, cameras).c_str(), f);
        std::fclose(f);
        setenv("VEXAUSB_CONF", config.c_str(), 1);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Blocked and ignored signals both survive exec. Without the empty mask the command would
        // inherit the launcher's and not react to Ctrl-C or SIGTERM.
        sigset_t defaults, none;  // the command starts with default handling and no mask
        sigemptyset(&defaults);
        for (int sig : FORWARDED) sigaddset(&defaults, sig);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        // The set and the mask stored above take effect only with these flags.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> env_strings = child_environment();
        // Points into env_strings, which must stay alive and unchanged until the spawn is done. It
        // is built after VEXAUSB_CONF gets its final value, so the command sees the path.
        std::vector<char*> env;
        for (std::string& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        pid_t pid = 0;
        // Looks the command up in PATH and returns the error number itself instead of setting
        // errno.
        const int err = posix_spawnp(&pid, args.command[0], nullptr, &attr,
                                     const_cast<char* const*>(args.command.data()), env.data());
        posix_spawnattr_destroy(&attr);
        if (err != 0) die(std::string("cannot run ") + args.command[0] + ": " + std::strerror(err));

        // Declared after the bus, so it is destroyed first: its thread is joined before the bus
        // goes away.
        Unplugger unplugger(bus, plugged, cameras, ids, plan);
        const int wstatus = wait_forwarding(pid, waited);
        // A command that exits with 3 gives 3; one ended by SIGTERM (15) gives 143.
        status = WIFEXITED(wstatus)     ? WEXITSTATUS(wstatus)
                 : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                        : 1;
    }

    if (!args.state_dir.empty()) {
        for (const auto& cam : cameras) {
            std::string error;
            // A failure here is reported and the loop goes on, so the other cameras are still
            // saved.
            if (!cam->save_state(args.state_dir, error)) {
                std::fprintf(stderr, "vexasim-run: cannot save the state of %s: %s\n",
                             cam->serial().c_str(), error.c_str());
                status = 2;
            }
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the re-exec, so help, the model list and wrong options are dealt with without
    // it. A re-executed process gets the same argv and parses it again.
    const Args args = parse(argc, argv);
    if (args.list_models) {
        list_models(args.list_tabs);
        return 0;
    }
    // A testbed of whoever started us is none of ours: the bus makes our own.
    unsetenv("UMOCKDEV_DIR");
    // The launcher itself runs under the preload: its uevents and the command's libusb meet in
    // the testbed only then.
    vexasim::ensure_preloaded(argc, argv);
    return run(args);
}
