// The Python module `vexacap`: cameras of libVexaCap as Python objects. Frames land straight in
// numpy arrays (the library writes into the array's memory), every call that may wait on the
// camera runs without the GIL, and every failure is one exception, vexacap.Error(code, text).
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "VexaCap.h"
#include "ranges.h"
#include "vexacap_error.h"
#include "vexacap_frame.h"
#include "vexacap_identity.h"
#include "vexacap_inner.h"

namespace py = pybind11;

namespace {

// ---- Failures ----

const char* error_text(int code) {
    return vexacap_error_text(code);
}

py::object error_class;  // vexacap.Error, made when the module loads

// The library opens cameras and enumerates the bus one call at a time: Python threads queue here.
std::mutex opening;

// Sets the Python error and throws the C++ exception that makes pybind11 hand it to the caller.
// The tuple becomes the two constructor arguments of Error, code and text. It touches Python
// objects, so the GIL must be held: callers that release it raise only after that scope has ended.
[[noreturn]] void raise(int code, const std::string& what) {
    PyErr_SetObject(error_class.ptr(), py::make_tuple(code, what + ": " + error_text(code)).ptr());
    throw py::error_already_set();
}

// A value outside what the library takes: refused before the camera is asked, as the tool
// refuses it (a whole-number setting is not given a fraction it would silently drop).
void check_range(const Range& range, double value, const char* name) {
    const char* why = nullptr;
    // Written as a negated "inside" test so that NaN is refused as well: each comparison with NaN
    // is false, and "value < min or value > max" would let it through. Both texts open a
    // parenthesis that the message below closes after the accepted range.
    if (!(value >= range.min && value <= range.max))
        why = " is out of range (";
    else if (range.kind == Kind::integer && value != std::floor(value))
        why = " is not a whole number (";
    if (!why) return;
    raise(VEXACAP_ERROR_ARGUMENT,
          std::string(name) + " " + show_number(value) + why + accepted(range) + ")");
}

// An argument taken as a Python object, read as `T`; a value of another type is refused like
// any other argument rather than as pybind11's bare cast error.
template <typename T>
T take(const py::object& value, const char* name) {
    try {
        // pybind11's integer conversion refuses floats and numbers too large for `T`, while its
        // conversion to double takes whole numbers too. So take<int> of 2.5 fails here, and
        // take<double> of 500 gives 500.0.
        return value.cast<T>();
    } catch (const py::cast_error&) {
        // The message shows the value as Python's repr does, so a string given for an index
        // appears in its quotes and can be told from a number.
        raise(VEXACAP_ERROR_ARGUMENT, std::string(name) + " " +
                                          py::repr(value).cast<std::string>() + " is not a " +
                                          (std::is_same<T, std::string>::value ? "string"
                                           : std::is_integral<T>::value ? "whole number that fits"
                                                                        : "number"));
    }
}

// The library's code of the call that just failed.
int last_code() {
    // Starts from a defined code, in case the library stores nothing. To be called right after the
    // failing call, because a later library call may replace the last error.
    int code = VEXACAP_ERROR_NONE_YET;
    CameraGetLastError(&code);
    return code;
}

// ---- Discovery ----

struct CameraInfo {
    // The library's number for the camera, which is what Camera(index=...) takes. It can differ
    // from the position in the list, since cameras() leaves out those it cannot identify.
    int index;
    std::string name, serial, model;
};

std::vector<CameraInfo> cameras() {
    // The GIL is dropped before waiting for `opening`, and being declared first it is taken back
    // last, after the mutex is free. A thread therefore does not hold one while waiting for the
    // other, which could deadlock with a thread taking them the other way round.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> alone(opening);
    std::vector<CameraInfo> list;
    int count = 0;
    CameraGetCount(&count);
    // Stops at 256 because the Camera constructor accepts the indexes 0 to 255 only. If the count
    // could not be read and stays 0, the result is an empty list, not an exception.
    for (int n = 0; n < count && n < 256; ++n) {
        CameraIdentity identity{};
        char serial[16] = {}, name[36] = {};
        // A camera that cannot be identified is skipped instead of failing the whole listing. With
        // three attached and number 1 unreadable, the list holds the indexes 0 and 2.
        if (CameraGetAttachedIdentity(n, &identity) != 0) continue;
        // The call fills a serial and a name, but only the name is used from here; the listed
        // serial is the one from the identity. Should it fail, the zeroed buffer gives an empty
        // name.
        CameraGetName(n, serial, name);
        list.push_back({n, name, identity.serial, identity.model});
    }
    // Still plain C++ data: pybind11 turns the vector into a Python list after this function has
    // returned and the GIL is held again.
    return list;
}

// ---- Frames ----

struct FormatRow {
    const char* name;
    int format;
    int channels;  // 3 for colour, 1 for grey and raw
};
// clang-format off
const FormatRow FORMATS[] = {
    {"rgb",  VEXACAP_FORMAT_COLOR, 3},
    {"bgr",  VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST, 3},
    {"grey", VEXACAP_FORMAT_GREY, 1},
    {"raw",  VEXACAP_FORMAT_RAW, 1},
};
// clang-format on

const FormatRow& find_format(const std::string& name) {
    // Names are compared exactly, so "RGB" is refused. The reference returned points into the
    // constant table and stays valid for the life of the module.
    for (const FormatRow& f : FORMATS)
        if (name == f.name) return f;
    raise(VEXACAP_ERROR_ARGUMENT, "format \"" + name + "\" (rgb, bgr, grey or raw)");
}

// One delivered frame: the picture as a numpy array and what is known of it.
struct Frame {
    // Owns the pixel memory through numpy's reference count, so the picture outlives the camera
    // and later grabs.
    py::array image;
    std::string format;
    // Kept as a number for comparison with the array's own data address, which shows that no copy
    // was made. It holds no reference and is meaningful only while `image` lives.
    std::uintptr_t buffer_address;  // where the library wrote the picture
    VexaCapFrameInfo info;
};

// ---- Cameras ----

class Camera {
  public:
    // Both arguments come as Python objects so that "not given" (None) can be told from a real
    // value such as index 0. The steps are: settle the index, check it, open the camera without
    // the GIL, and raise only once the GIL is back.
    Camera(py::object index, py::object serial) {
        if (!index.is_none() && !serial.is_none())
            raise(VEXACAP_ERROR_ARGUMENT, "give either index or serial");
        if (!serial.is_none()) {
            const std::string wanted = take<std::string>(serial, "serial");
            int found = -1;
            // cameras() takes and releases `opening` itself, so it has to run before this
            // constructor locks that mutex, which is not recursive. The loop does not stop at a
            // match: were two cameras to report the same serial, the one with the higher index
            // would be opened.
            for (const CameraInfo& c : cameras())
                if (c.serial == wanted) found = c.index;
            if (found < 0) raise(VEXACAP_ERROR_NOT_FOUND, "no camera with serial " + wanted);
            index_ = found;
        } else {
            index_ = index.is_none() ? 0 : take<int>(index, "index");
        }
        // Checked after both ways of choosing an index, and before the library sees the number. A
        // negative index does not count from the end as it would in a Python list.
        if (index_ < 0 || index_ > 255)
            raise(VEXACAP_ERROR_INDEX, "camera " + std::to_string(index_));
        int failed;
        {
            // Opening may wait on the device and on other threads in the queue, so the GIL is
            // released first. The block ends before the failure is raised, because raise() needs
            // the GIL.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> alone(opening);
            failed = CameraInit(index_);
        }
        // Throwing here leaves the object unconstructed, so its destructor does not run and
        // CameraFree is not called for a camera that did not open.
        if (failed) raise(last_code(), "cannot open camera " + std::to_string(index_));
        // Set without `use_`: until the constructor returns, no other thread can reach this
        // object.
        open_ = true;
    }
    // Covers a camera dropped without close(). After an explicit close() this does nothing more,
    // since `open_` is already false.
    ~Camera() { close(); }

    int index() const { return index_; }
    bool is_open() const { return open_; }

    // Works in two steps. A running grab holds `use_` shared, so close can join it with a shared
    // lock and abort the wait; only then does it ask for the lock alone, which is granted once the
    // running calls have returned. Asking for it alone at once would wait out the grab's time-out
    // first.
    void close() {
        // Both locks below may have to wait for calls of other threads. With the GIL held, the
        // whole interpreter would stand still meanwhile.
        py::gil_scoped_release unlocked;
        {
            // A grab waiting in another thread ends now (ERROR_TIMEOUT) rather than at its
            // time-out, which may be 50 s away.
            std::shared_lock<std::shared_mutex> using_it(use_);
            if (open_) abort_query(index_);
        }
        std::unique_lock<std::shared_mutex> alone(use_);  // no call runs on it meanwhile
        // `open_` is looked at again because the lock was let go between the two steps, and
        // another thread may have closed the camera in that gap. This keeps CameraFree to one call
        // for each successful CameraInit.
        if (open_) CameraFree(index_);
        open_ = false;
    }

    // Runs `call` on the open camera without the GIL: 0, or the code of its failure.
    template <typename Call>
    int attempt(Call call) {
        // Set to -1 below as this method's own mark for a closed camera, where no library call was
        // made and the last error would belong to something else. A `call` that itself returned -1
        // would be reported as ERROR_NO_CAMERA too.
        int failed;
        {
            // The GIL goes before the wait for `use_` and comes back after `use_` is released.
            // Calls on one camera share the lock, so a control read or a setting can run beside a
            // waiting grab.
            py::gil_scoped_release unlocked;
            std::shared_lock<std::shared_mutex> using_it(use_);
            // Tested under the shared lock, which is held until `call` returns: close() cannot
            // free the camera between this test and the call.
            if (!open_) {
                failed = -1;
            } else {
                // Runs without the GIL, so `call` must not touch Python objects. The lambdas in
                // this class capture numbers, plain buffers and pointers for that reason.
                failed = call(index_);
            }
        }
        if (failed == -1) return VEXACAP_ERROR_NO_CAMERA;
        return failed ? last_code() : 0;
    }
    // As attempt, raising when `call` fails.
    template <typename Call>
    void run(const std::string& what, Call call) {
        // Raised only after attempt() has returned, with the GIL back and `use_` released.
        if (const int code = attempt(call)) raise(code, what);
    }
    // After a grab timed out: whether the camera also stopped answering a control read.
    bool gone() {
        // Only asked for because the call needs somewhere to write; the pin states are not looked
        // at, just whether the read worked.
        int lines = 0;
        const int code = attempt([&](int i) { return CameraGetGPIO(i, &lines); });
        // Other failures do not count as gone. When close() ended the grab, attempt() may answer
        // ERROR_NO_CAMERA here; the result is then false and the grab still reports its time-out.
        return code == VEXACAP_ERROR_READ || code == VEXACAP_ERROR_NO_DEVICE;
    }

    // Runs in a fixed order: check the format name, set the time-out if one is given, ask for the
    // frame size, allocate an array of that size, let the library fill it. Each step is a separate
    // attempt(), so a close() in between makes the next one fail with ERROR_NO_CAMERA.
    Frame grab(const std::string& format_name, py::object timeout_ms) {
        const FormatRow& format = find_format(format_name);
        // This is the same library setting as the `timeout` property and is not put back
        // afterwards: grab(timeout_ms=1000) also governs later grabs that give none. Read as a
        // double so that 500.5 gets the whole-number message of check_range.
        if (!timeout_ms.is_none())
            set_int<CameraSetTimeout>(range::timeout, "timeout_ms",
                                      take<double>(timeout_ms, "timeout_ms"));
        int width = 0, height = 0, size = 0, bits = 8;
        // The three reads share one attempt(), so close() cannot fall between them. The chain
        // stops at the first failure, which leaves that call's error as the last one for
        // last_code().
        run("cannot read the frame size", [&](int i) {
            return CameraGetImageSize(i, &width, &height) ||
                   CameraGetImageBufferSize(i, &size, format.format) ||
                   CameraGetImageDepth(i, &bits);
        });
        // Only raw frames at a depth of 12 take two bytes a sample; the other formats are
        // delivered as uint8 whatever depth the camera reports.
        const bool wide = format.format == VEXACAP_FORMAT_RAW && bits == 12;
        // Widened before multiplying, so that a large width times height does not overflow int.
        const py::ssize_t samples = py::ssize_t(width) * height * format.channels;
        // The array is sized from width and height, but the library writes by its own byte count,
        // so the two must agree or the write could run past the array. For 1280x1024, rgb must
        // report 3932160 bytes, and raw 1310720 at depth 8 or 2621440 at depth 12.
        if (width <= 0 || height <= 0 || samples * (wide ? 2 : 1) != size)
            raise(VEXACAP_ERROR_IMAGE_SIZE,
                  "frame size " + std::to_string(width) + "x" + std::to_string(height));
        // numpy order, rows first: a 1280x1024 picture has the shape (1024, 1280), with a third
        // dimension of 3 for colour only.
        std::vector<py::ssize_t> shape{height, width};
        if (format.channels == 3) shape.push_back(3);
        // A new array for each grab, so frames kept by the application are not overwritten by
        // later ones. Its contents are undefined until the library has written them; on failure it
        // is dropped without reaching Python.
        py::array image = wide ? py::array(py::dtype::of<uint16_t>(), shape)
                               : py::array(py::dtype::of<uint8_t>(), shape);
        // Taken while the GIL is held, since it goes through a Python object. The local `image`
        // keeps the memory alive while the library writes to it without the GIL.
        auto* buffer = static_cast<unsigned char*>(image.mutable_data());
        VexaCapFrameInfo info{};
        const int code = attempt(
            [&](int i) { return CameraQueryImageInfo(i, buffer, &size, format.format, &info); });
        // Only a time-out is followed by the extra control read: a camera waiting for a trigger
        // also delivers nothing, yet still answers, and then the plain time-out is raised below.
        if (code == VEXACAP_ERROR_TIMEOUT && gone())
            raise(VEXACAP_ERROR_NO_DEVICE, "camera " + std::to_string(index_) +
                                               " is gone: no frame within the time-out and it "
                                               "no longer answers (unplugged?)");
        if (code) raise(code, "no frame");
        // Copying `image` adds a reference to the same array; no pixels are copied.
        return Frame{image, format.name, reinterpret_cast<std::uintptr_t>(buffer), info};
    }

    // ---- Settings ----

    template <int (*Get)(int, int*)>
    int get_int(const char* name) {
        // The library function is a template argument, so one body serves the getters of this
        // signature. `value` is returned only when the read worked, because run() raises
        // otherwise.
        int value = 0;
        run(std::string("cannot read ") + name, [&](int i) { return Get(i, &value); });
        return value;
    }
    // Takes a double although the library wants an int: a fraction then reaches check_range and is
    // refused as vexacap.Error, where int(value) would cut 2.5 to 2. The range passed should be of
    // the integer kind for that to hold, and lie within int.
    template <int (*Set)(int, int)>
    void set_int(const Range& range, const char* name, double value) {
        check_range(range, value, name);
        run(std::string("cannot set ") + name, [&](int i) { return Set(i, int(value)); });
    }
    template <int (*Get)(int, double*)>
    double get_real(const char* name) {
        double value = 0;
        run(std::string("cannot read ") + name, [&](int i) { return Get(i, &value); });
        return value;
    }
    // As set_int, but the value goes to the library unrounded; for a range that is not of the
    // integer kind, only the limits are checked.
    template <int (*Set)(int, double)>
    void set_real(const Range& range, const char* name, double value) {
        check_range(range, value, name);
        run(std::string("cannot set ") + name, [&](int i) { return Set(i, value); });
    }
    template <int (*Get)(int, bool*)>
    bool get_bool(const char* name) {
        bool value = false;
        run(std::string("cannot read ") + name, [&](int i) { return Get(i, &value); });
        return value;
    }
    template <int (*Set)(int, bool)>
    void set_bool(const char* name, bool value) {
        run(std::string("cannot set ") + name, [&](int i) { return Set(i, value); });
    }

    std::tuple<int, int> size() {
        int width = 0, height = 0;
        run("cannot read the frame size",
            [&](int i) { return CameraGetImageSize(i, &width, &height); });
        return {width, height};
    }
    // The four numbers are checked one by one against the same range before anything is sent, so a
    // refused value leaves the region as it was. Their combination, such as x plus width against
    // the picture, is not looked at here.
    void set_roi(int x, int y, int width, int height) {
        for (int v : {x, y, width, height}) check_range(range::coordinate, v, "roi");
        run("cannot set roi", [&](int i) { return CameraSetROI(i, x, y, width, height); });
    }
    void set_resolution(int number) {
        check_range(range::resolution, number, "resolution");
        // A number past the camera's list would be sent and refused by the camera as a failed
        // read; the tool refuses it before, and so does the module.
        int count = 0;
        run("cannot read the resolutions",
            [&](int i) { return CameraGetResolutionCount(i, &count); });
        // The count is one past the last valid number: with 3 resolutions, 2 is accepted and 3 is
        // refused with "numbered 0 to 2".
        if (number >= count)
            raise(VEXACAP_ERROR_ARGUMENT, "resolution " + std::to_string(number) +
                                              ": the camera offers " + std::to_string(count) +
                                              " resolutions, numbered 0 to " +
                                              std::to_string(count - 1));
        run("cannot set resolution",
            [&](int i) { return CameraSetResolution(i, number, nullptr, nullptr); });
    }
    std::tuple<double, double, double> wb_gain() {
        double r = 0, g = 0, b = 0;
        run("cannot read wb_gain", [&](int i) { return CameraGetWBGain(i, &r, &g, &b); });
        return {r, g, b};
    }
    void set_wb_gain(std::tuple<double, double, double> gains) {
        auto [r, g, b] = gains;
        // The three gains are checked before the single call that sends them, so a bad blue value
        // does not leave red and green changed.
        for (double v : {r, g, b}) check_range(range::wb_gain, v, "wb_gain");
        // Structured bindings cannot be captured in C++17 (clang refuses): the lambda takes
        // `gains`.
        run("cannot set wb_gain", [&](int i) {
            return CameraSetWBGain(i, std::get<0>(gains), std::get<1>(gains), std::get<2>(gains));
        });
    }
    py::object frame_rate() {  // None while unlimited
        bool on = false;
        double fps = 0;
        run("cannot read frame_rate", [&](int i) { return CameraGetFrameRate(i, &on, &fps); });
        // The rate the library reports beside a switched-off limit is dropped. None goes back into
        // set_frame_rate as "no limit", so a value read can be written again.
        return on ? py::object(py::float_(fps)) : py::object(py::none());
    }
    void set_frame_rate(py::object fps) {
        const bool on = !fps.is_none();
        // Without a limit the value is a placeholder 0 and skips the range check, which would
        // refuse it: the smallest accepted rate is 0.1.
        const double value = on ? take<double>(fps, "frame_rate") : 0;
        if (on) check_range(range::frame_rate, value, "frame_rate");
        run("cannot set frame_rate", [&](int i) { return CameraSetFrameRate(i, on, value); });
    }
    void save_parameters(int group) {
        // The flag range stands in for the two group numbers, 0 and 1. `group` is already an int
        // here, so a fraction is turned away by pybind11 as a TypeError before this check.
        check_range(range::flag, group, "group");
        run("cannot save the parameters", [&](int i) { return CameraSaveParameter(i, group); });
    }
    void load_parameters(int group) {
        check_range(range::flag, group, "group");
        run("cannot load the parameters", [&](int i) { return CameraLoadParameter(i, group); });
    }
    void trigger() {
        run("cannot trigger", [&](int i) { return CameraTriggerShot(i); });
    }
    py::dict identity() {
        CameraIdentity id{};
        run("cannot read the identity", [&](int i) { return CameraGetIdentity(i, &id); });
        // Built only after run() has returned, because creating Python objects needs the GIL. The
        // strings are copied out of the local `id`.
        py::dict d;
        d["model"] = std::string(id.model);
        d["serial"] = std::string(id.serial);
        d["product_id"] = id.product_id;
        d["color_mode"] = std::string(vexacap_color_mode_name(id.color_mode));
        d["bits_per_pixel"] = id.bits_per_pixel;
        d["sensor_width"] = id.sensor_width;
        d["sensor_height"] = id.sensor_height;
        d["firmware_version"] = id.firmware_version;
        return d;
    }

  private:
    // Does not change after construction, which is why it can be read without `use_`, also for
    // messages about a camera closed meanwhile.
    int index_ = -1;
    // After construction it changes only in close(), under `use_` held alone; attempt() reads it
    // under the shared lock.
    bool open_ = false;
    std::shared_mutex use_;  // calls share it; close takes it alone
};

// The frames of `for frame in cam.stream(count=N)`; without a count it runs until stopped.
struct Stream {
    // Borrowed, not owned: it points into the Python object held by `keep`, so the two must be set
    // together.
    Camera* camera;
    py::object keep;  // the Camera stays alive while the stream does
    long long left;   // -1: no end
    std::string format;
    py::object timeout_ms;
    Frame next() {
        // `left` stays at 0, so an exhausted stream raises StopIteration again on each further
        // call, as Python expects of iterators.
        if (left == 0) throw py::stop_iteration();
        // Counted before the grab, so a failed one uses up its turn: with count=3 and one
        // time-out, an application that goes on iterating gets two frames. An endless stream stays
        // at -1.
        if (left > 0) --left;
        return camera->grab(format, timeout_ms);
    }
};

// Binds a read-write setting of whole numbers, with its range in the docstring.
template <int (*Get)(int, int*), int (*Set)(int, int)>
void int_setting(py::class_<Camera>& c, const char* name, const Range& range, const char* doc) {
    // Local because pybind11 keeps its own copy of the docstring. `name` and `range` are
    // different: the lambdas below keep the bare pointer and a reference, so callers must pass
    // string literals and ranges that last as long as the module.
    const std::string text = std::string(doc) + " (" + accepted(range) + ").";
    c.def_property(
        name, [name](Camera& cam) { return cam.get_int<Get>(name); },
        [name, &range](Camera& cam, double v) { cam.set_int<Set>(range, name, v); }, text.c_str());
}
template <int (*Get)(int, double*), int (*Set)(int, double)>
void real_setting(py::class_<Camera>& c, const char* name, const Range& range, const char* doc) {
    const std::string text = std::string(doc) + " (" + accepted(range) + ").";
    c.def_property(
        name, [name](Camera& cam) { return cam.get_real<Get>(name); },
        [name, &range](Camera& cam, double v) { cam.set_real<Set>(range, name, v); }, text.c_str());
}
template <int (*Get)(int, bool*), int (*Set)(int, bool)>
void bool_setting(py::class_<Camera>& c, const char* name, const char* doc) {
    // No range is needed, as pybind11 has already turned the argument into true or false.
    c.def_property(
        name, [name](Camera& cam) { return cam.get_bool<Get>(name); },
        [name](Camera& cam, bool v) { cam.set_bool<Set>(name, v); }, doc);
}
// Polarities: the library reads them as a flag and sets them as a number.
template <int (*Get)(int, bool*), int (*Set)(int, int)>
void level_setting(py::class_<Camera>& c, const char* name, const char* doc) {
    // The getter's flag becomes 0 or 1, so that Python reads the same kind of value it writes. The
    // setter goes through set_int, where the flag range refuses other numbers.
    c.def_property(
        name, [name](Camera& cam) { return int(cam.get_bool<Get>(name)); },
        [name](Camera& cam, double v) { cam.set_int<Set>(range::flag, name, v); }, doc);
}

}  // namespace

PYBIND11_MODULE(vexacap, m) {
    m.doc() =
        "USB industrial cameras of libVexaCap: discovery, settings and frames as numpy arrays.";

    // Serves as the local namespace of the code below, so the class lands here and not among the
    // globals of whoever imports the module.
    py::dict scope;
    // Defined in Python because a class with its own attributes and __str__ is much shorter there.
    // Both arguments are passed on to Exception, so `args` matches the constructor and the
    // exception can be pickled and rebuilt.
    py::exec(R"py(
class Error(Exception):
    """A failure of the camera library: `code` is the library's error code, `text` says why."""
    def __init__(self, code, text):
        super().__init__(code, text)
        self.code = code
        self.text = text
    def __str__(self):
        return f"{self.text} (library error {self.code})"
)py",
             py::globals(), scope);
    // Has to be filled before a bound function can fail, since raise() uses it without a check.
    error_class = scope["Error"];
    // A class made by exec takes its module name from the globals it ran with; this makes
    // tracebacks and pickle use vexacap.Error.
    error_class.attr("__module__") = "vexacap";
    m.attr("Error") = error_class;
    // clang-format off
    const std::pair<const char*, int> CODES[] = {
        {"ERROR_NONE_YET", VEXACAP_ERROR_NONE_YET}, {"ERROR_INDEX", VEXACAP_ERROR_INDEX},
        {"ERROR_ARGUMENT", VEXACAP_ERROR_ARGUMENT}, {"ERROR_NO_CAMERA", VEXACAP_ERROR_NO_CAMERA},
        {"ERROR_NO_DEVICE", VEXACAP_ERROR_NO_DEVICE}, {"ERROR_NOT_FOUND", VEXACAP_ERROR_NOT_FOUND},
        {"ERROR_SLOT_IN_USE", VEXACAP_ERROR_SLOT_IN_USE}, {"ERROR_NOT_SUPPORTED", VEXACAP_ERROR_NOT_SUPPORTED},
        {"ERROR_READ", VEXACAP_ERROR_READ}, {"ERROR_WRITE", VEXACAP_ERROR_WRITE},
        {"ERROR_IMAGE_SIZE", VEXACAP_ERROR_IMAGE_SIZE}, {"ERROR_TIMEOUT", VEXACAP_ERROR_TIMEOUT},
    };
    // clang-format on
    for (const auto& [name, code] : CODES) m.attr(name) = code;

    py::class_<CameraInfo>(m, "CameraInfo", "An attached camera, as cameras() lists it.")
        .def_readonly("index", &CameraInfo::index)
        .def_readonly("name", &CameraInfo::name)
        .def_readonly("serial", &CameraInfo::serial)
        .def_readonly("model", &CameraInfo::model)
        .def("__repr__", [](const CameraInfo& c) {
            return "CameraInfo(index=" + std::to_string(c.index) + ", name='" + c.name +
                   "', serial='" + c.serial + "', model='" + c.model + "')";
        });
    // The vector arrives in Python as a new list of CameraInfo objects. It is a snapshot: cameras
    // plugged in later need another call.
    m.def("cameras", &cameras, "The attached cameras: index, name, serial and model of each.");

    // No constructor is bound, so Python code gets frames only from grab() or a stream. The
    // figures in `info` are flattened into properties of the frame.
    py::class_<Frame>(m, "Frame", "A delivered frame: `image` is the picture as a numpy array.")
        .def_readonly("image", &Frame::image,
                      "(H, W, 3) or (H, W); uint8, or uint16 for 12-bit raw")
        .def_readonly("format", &Frame::format)
        .def_readonly("buffer_address", &Frame::buffer_address,
                      "The address the library wrote the picture to (image's own memory).")
        .def_property_readonly(
            "sequence", [](const Frame& f) { return f.info.sequence; },
            "The frame's number among the frames the reader saw since the camera was opened.")
        .def_property_readonly(
            "first_transfer_mono_ns", [](const Frame& f) { return f.info.first_transfer_mono_ns; },
            "CLOCK_MONOTONIC ns at the end of the frame's first transfer.")
        .def_property_readonly(
            "last_transfer_mono_ns", [](const Frame& f) { return f.info.last_transfer_mono_ns; },
            "CLOCK_MONOTONIC ns at the end of the frame's last transfer.")
        .def_property_readonly(
            "first_transfer_wall_ns", [](const Frame& f) { return f.info.first_transfer_wall_ns; },
            "Wall-clock ns at the end of the frame's first transfer.")
        .def_property_readonly(
            "last_transfer_wall_ns", [](const Frame& f) { return f.info.last_transfer_wall_ns; },
            "Wall-clock ns at the end of the frame's last transfer.")
        .def_property_readonly(
            "lost_broken", [](const Frame& f) { return f.info.lost_broken; },
            "Frames dropped before this one as broken (wrong length, cut by a time-out).")
        .def_property_readonly(
            "lost_restart", [](const Frame& f) { return f.info.lost_restart; },
            "Frames dropped before this one when the reader reset the device.")
        .def_property_readonly(
            "ring_full_waits", [](const Frame& f) { return f.info.ring_full_waits; },
            "Times the reader waited for a full ring before this frame.")
        .def_property_readonly(
            "exposure", [](const Frame& f) { return f.info.exposure; },
            "The exposure stored when the frame was asked for.")
        .def_property_readonly(
            "gain", [](const Frame& f) { return f.info.gain; },
            "The gain stored when the frame was asked for.")
        .def_property_readonly("shape", [](const Frame& f) { return f.image.attr("shape"); })
        .def(
            "__array__",
            [](const Frame& f, py::object dtype) -> py::object {
                // Lets numpy functions take a Frame directly. Without a dtype they get the frame's
                // own array, sharing its memory; with one, astype makes a converted copy and the
                // frame stays as it was.
                return dtype.is_none() ? py::object(f.image) : f.image.attr("astype")(dtype);
            },
            py::arg("dtype") = py::none());

    // __iter__ returns the same Python object, since pybind11 recognises the instance it already
    // wraps. Two loops over one stream therefore share its remaining count.
    py::class_<Stream>(m, "Stream", "Frames one after another; iterate it.")
        .def("__iter__", [](Stream& s) -> Stream& { return s; })
        .def("__next__", &Stream::next);

    py::class_<Camera> c(
        m, "Camera", "An open camera: Camera(index=0) or Camera(serial=...); use it with `with`.");
    // __enter__ hands back the camera itself. __exit__ closes it whether or not the body raised
    // and returns None, so an exception from the body goes on to the caller.
    c.def(py::init<py::object, py::object>(), py::arg("index") = py::none(),
          py::arg("serial") = py::none())
        .def("__enter__", [](Camera& cam) -> Camera& { return cam; })
        .def("__exit__", [](Camera& cam, py::args) { cam.close(); })
        .def("close", &Camera::close,
             "Stops the stream and frees the camera; a grab waiting in another thread raises at "
             "once.")
        .def_property_readonly("index", &Camera::index)
        .def_property_readonly("is_open", &Camera::is_open)
        .def("grab", &Camera::grab, py::arg("format") = "rgb", py::arg("timeout_ms") = py::none(),
             "Waits for the next frame and returns it; the library writes it straight into the "
             "array. timeout_ms (500 to 50000) becomes the camera's query time-out.")
        .def(
            "stream",
            [](py::object self, py::object count, const std::string& format,
               py::object timeout_ms) {
                // None and an explicit -1 both mean no end, and 0 gives a stream that ends at
                // once. A bad count is refused here when stream() is called; a bad format or
                // time-out shows up only at the first frame.
                const long long left = count.is_none() ? -1 : take<long long>(count, "count");
                if (left < -1) raise(VEXACAP_ERROR_ARGUMENT, "count");
                // `self` is stored beside the pointer taken from it, so `for f in
                // Camera().stream()` works although nothing else refers to the camera.
                return Stream{self.cast<Camera*>(), self, left, format, timeout_ms};
            },
            py::arg("count") = py::none(), py::arg("format") = "rgb",
            py::arg("timeout_ms") = py::none(), "Frames as grab() returns them, `count` of them.")
        .def_property_readonly("size", &Camera::size, "(width, height) of the frames.")
        .def("set_roi", &Camera::set_roi, py::arg("x"), py::arg("y"), py::arg("width"),
             py::arg("height"), "Region of interest in the picture as shown (even values).")
        .def("set_resolution", &Camera::set_resolution, py::arg("number"),
             "Selects resolution `number` of the camera's list; a region of interest ends.")
        .def_property(
            "roi", nullptr,
            [](Camera& cam, std::tuple<int, int, int, int> r) {
                // Takes the region as one tuple, so a single assignment sends the four numbers
                // together. With no getter bound, reading `roi` raises AttributeError.
                cam.set_roi(std::get<0>(r), std::get<1>(r), std::get<2>(r), std::get<3>(r));
            },
            "Region of interest (x, y, width, height); write only.")
        .def_property("wb_gain", &Camera::wb_gain, &Camera::set_wb_gain,
                      "White-balance gains (red, green, blue), 0 to 3 each.")
        .def_property("frame_rate", &Camera::frame_rate, &Camera::set_frame_rate,
                      "Frame-rate limit in frames a second (0.1 to 6553.4), None for none.")
        .def("save_parameters", &Camera::save_parameters, py::arg("group") = 0,
             "Stores the current settings in the camera as group 0 or 1.")
        .def("load_parameters", &Camera::load_parameters, py::arg("group") = 0,
             "Loads and applies parameter group 0 or 1.")
        .def("trigger", &Camera::trigger, "Fires the software trigger (snap_mode 2).")
        .def_property_readonly("identity", &Camera::identity,
                               "Model, serial, product id, colour mode, sensor size, firmware.");
    namespace r = range;
    // clang-format off
    int_setting<CameraGetExposure, CameraSetExposure>(c, "exposure", r::exposure, "Exposure in exposure units");
    // In this table the getter and setter are tied together only by being written on one line: a
    // getter paired with another setting's setter has the same types and would compile, so check
    // both names when adding a row.
    int_setting<CameraGetDelay, CameraSetDelay>(c, "delay", r::delay, "Extra blanking lines a frame");
    bool_setting<CameraGetHighspeed, CameraSetHighspeed>(c, "highspeed", "High-speed readout.");
    int_setting<CameraGetGain, CameraSetGain>(c, "gain", r::gain, "Sensor gain");
    int_setting<CameraGetAdvancedGain, CameraSetAdvancedGain>(c, "advanced_gain", r::byte, "The sensor's extra gain stage");
    bool_setting<CameraGetAEC, CameraSetAEC>(c, "aec", "Automatic exposure.");
    bool_setting<CameraGetAGC, CameraSetAGC>(c, "agc", "Automatic gain.");
    int_setting<CameraGetAETarget, CameraSetAETarget>(c, "ae_target", r::byte, "Target mean level above the black level");
    // The Python name is what users and error messages see, and here it differs from the
    // library's; it keeps this setting apart from set_resolution().
    int_setting<CameraGetResolutionMode, CameraSetResolutionMode>(c, "readout_mode", r::readout_mode, "0 cropping, 1 skipping, 2 binning");
    int_setting<CameraGetLineHeight, CameraSetLineHeight>(c, "line_height", r::line_height, "Lines a frame of a line-scan camera");
    int_setting<CameraGetLineTrigger, CameraSetLineTrigger>(c, "line_trigger", r::flag, "Each line triggered (line-scan cameras)");
    int_setting<CameraGetSnapMode, CameraSetSnapMode>(c, "snap_mode", r::snap_mode, "1 streaming, 2 triggered");
    int_setting<CameraGetSnapNum, CameraSetSnapNum>(c, "snap_count", r::snap_count, "Frames a trigger");
    // Bound with level_setting because the getter fills a bool while the setter takes an int,
    // which int_setting would not accept.
    level_setting<CameraGetTriggerPolarity, CameraSetTriggerPolarity>(c, "trigger_polarity", "Trigger input polarity, 0 or 1.");
    int_setting<CameraGetTriggerDelay, CameraSetTriggerDelay>(c, "trigger_delay", r::trigger_timing, "Trigger delay; the camera takes a tenth");
    int_setting<CameraGetDebouncerTime, CameraSetDebouncerTime>(c, "debouncer", r::debouncer, "Debouncer time");
    level_setting<CameraGetStrobePolarity, CameraSetStrobePolarity>(c, "strobe_polarity", "Strobe output polarity, 0 or 1.");
    int_setting<CameraGetStrobeDelay, CameraSetStrobeDelay>(c, "strobe_delay", r::trigger_timing, "Strobe delay; the camera takes a tenth");
    int_setting<CameraGetStrobeDuration, CameraSetStrobeDuration>(c, "strobe_duration", r::trigger_timing, "Strobe duration; the camera takes a tenth");
    // Shares its setter and range with the timeout_ms argument of grab(), so whichever was written
    // last is in force.
    int_setting<CameraGetTimeout, CameraSetTimeout>(c, "timeout", r::timeout, "Query time-out in milliseconds");
    int_setting<CameraGetInterpolation, CameraSetInterpolation>(c, "interpolation", r::interpolation, "Stored interpolation mode");
    int_setting<CameraGetBlackLevel, CameraSetBlackLevel>(c, "black_level", r::byte, "Input level shown as black");
    // Bound with real_setting so that the fraction reaches the library; int_setting would pass on
    // whole numbers only.
    real_setting<CameraGetGamma, CameraSetGamma>(c, "gamma", r::gamma, "Gamma");
    real_setting<CameraGetContrast, CameraSetContrast>(c, "contrast", r::contrast, "Contrast");
    real_setting<CameraGetSaturation, CameraSetSaturation>(c, "saturation", r::saturation, "Saturation, 0 grey");
    bool_setting<CameraGetMirrorX, CameraSetMirrorX>(c, "mirror_x", "Mirror left to right.");
    bool_setting<CameraGetMirrorY, CameraSetMirrorY>(c, "mirror_y", "Mirror top to bottom.");
    bool_setting<CameraGetAWB, CameraSetAWB>(c, "awb", "Automatic white balance.");
    bool_setting<CameraGetEnhancement, CameraSetEnhancement>(c, "enhancement", "The camera's colour matrix.");
    bool_setting<CameraGetDenoise, CameraSetDenoise>(c, "denoise", "Noise reduction.");
    bool_setting<CameraGetFPN, CameraSetFPN>(c, "fpn", "Fixed-pattern correction.");
    // clang-format on
    c.def_property_readonly(
         "exposure_time",
         [](Camera& cam) { return cam.get_real<CameraGetExposureTime>("exposure_time"); },
         "The exposure in milliseconds.")
        .def_property_readonly(
            "exposure_unit",
            [](Camera& cam) { return cam.get_real<CameraGetExposureUnit>("exposure_unit"); },
            "Milliseconds per exposure unit.")
        .def_property(
            "strobe", [](Camera& cam) { return cam.get_bool<CameraGetStrobe>("strobe"); },
            [](Camera& cam, bool on) {
                // The library reads the strobe as a bool but switches it with an int, so the flag
                // passes through set_int as 0 or 1.
                cam.set_int<CameraEnableStrobe>(range::flag, "strobe", on);
            },
            "Strobe output on or off.")
        .def_property(
            "global_reset",
            [](Camera& cam) { return cam.get_bool<CameraGetGlobalReset>("global_reset"); },
            [](Camera& cam, bool on) {
                // Same mix of types as the strobe: read as a bool, set as 0 or 1.
                cam.set_int<CameraSetGlobalReset>(range::flag, "global_reset", on);
            },
            "Global-reset shutter.");
}
