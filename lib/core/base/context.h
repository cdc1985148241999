// The library frame: slot table, per-camera context, last error, the per-camera guard, time
// helpers.
#pragma once

#include <cstdint>
#include <memory>

#include "VexaCap.h"
#include "core/base/camera_state.h"
#include "core/base/frame_ring.h"
#include "core/base/rwlockimpl_linux.h"
#include "core/base/shared.h"
#include "image/placement.h"
#include "image/tone.h"
#include "vexausb/usb_location.h"

struct libusb_device_handle;

// The worker threads of a camera's pipeline bands (core/pipeline/band_workers.h); the deleter
// ends and joins them.
class BandWorkers;
struct EndBandWorkers {
    void operator()(BandWorkers* workers) const;
};
using BandWorkersPtr = std::unique_ptr<BandWorkers, EndBandWorkers>;

// Bits of CameraContext::flags. All clear after bring-up; the bits named ..._OFF therefore start
// with their feature on.
enum : uint16_t {
    FLAG_MIRROR_X = 0x0001,
    FLAG_MIRROR_Y = 0x0002,
    FLAG_AGC = 0x0004,          // automatic gain on
    FLAG_AEC = 0x0008,          // automatic exposure on
    FLAG_ROTATE = 0x0010,       // quarter turn: width and height exchanged
    FLAG_ENHANCEMENT = 0x0020,  // colour-correction matrix instead of the identity
    FLAG_AWB = 0x0040,          // automatic white balance on
    FLAG_ANTI_FLICKER_50HZ = 0x0080,
    FLAG_ANTI_FLICKER_60HZ = 0x0100,  // at most one of the two anti-flicker bits is set
    FLAG_HIGHSPEED = 0x0200,
    FLAG_DENOISE_OFF = 0x0400,
    FLAG_FPN_OFF = 0x0800,
    FLAG_FRAME_RATE_LIMIT_OFF = 0x1000,
    FLAG_LIBRARY_AE = 0x2000,  // our automatic exposure may change the exposure value
    FLAG_STROBE_OFF = 0x4000,
    FLAG_GLOBAL_RESET_OFF = 0x8000,
};

// Bits of CameraContext::capabilities, read from the camera at bring-up.
enum : uint16_t {
    CAP_TRIGGER_STROBE = 0x0001,  // programmable trigger/strobe block (ISP register 4)
    CAP_CAMERA_AE = 0x0002,       // the camera runs automatic exposure itself
    CAP_GLOBAL_RESET = 0x0004,    // global-reset shutter
};

// One opened camera. Created with `new CameraContext()` by bring-up, deleted by teardown; the slot
// table owns it. Every field starts at zero unless bring-up sets it.
//
// Fields come in families, one block per area below, in the order of the camera's areas.
// An area adds its family in its block; a family of more than a handful of fields is best kept as
// one struct declared in the area's own header and embedded here as a single member, so that
// this header stays a table of contents. Give every field a default member initializer.
//
// Threads: setters, getters, the reader and the pipeline pass of several threads use one
// context at once, holding only the read lock (which keeps the camera open, nothing more). So:
//  - a field two threads may use is a Shared<T> (core/base/shared.h): one relaxed atomic access
//    each, and a plain access does not compile;
//  - the tables, the pixel map and the correction data are plain but GUARDED_BY(isp_mutex):
//    clang's -Wthread-safety (preset thread-safety) refuses an access without the mutex (for the
//    arrays behind a unique_ptr: a use of the pointer, which every access goes through);
//  - the fields marked "bring-up" are written before the slot opens and read-only afterwards
//    (bring-up runs alone, then open_slot publishes them): model_index, firmware_version,
//    capabilities, serial, init_mode, handle, usb_location, usb_speed.
struct CameraContext {
    // --- Common fields (library frame) ---
    // Bring-up. Bit 0: opened for I/O only; bit 1: vertical mirror taken inverted.
    int init_mode = 0;
    // The frame format: the reader and the queries read it while setters change it
    // (set_frame_format).
    Shared<int> width{0};            // current frame width in pixels
    Shared<int> height{0};           // current frame height in lines
    Shared<int> bytes_per_pixel{0};  // raw frame size = width * height * bytes_per_pixel
    int model_index = 0;             // bring-up: catalogue row
    int firmware_version = 0;        // bring-up
    uint16_t capabilities = 0;       // bring-up: CAP_ bits
    char serial[13] = {};            // bring-up: 12 characters and a terminating zero
    // FLAG_ bits, changed together by update_flags below.
    Shared<uint16_t> flags{0};
    libusb_device_handle* handle = nullptr;  // bring-up: null for a virtual camera
    // Bring-up: where `handle`'s device sits, to tell whether another slot has it open; unknown
    // (bus 0) for a virtual camera.
    UsbLocation usb_location;
    int usb_speed = 0;      // bring-up: libusb speed code minus one
    CRWLockImpl lock;       // read by every per-camera operation, written by bring-up/teardown
    CMyLock buffer_lock;    // held while the host frame ring is cleared
    CMyLock register_lock;  // held around each register or EEPROM transfer
    // Pipeline passes; read by automatic exposure and white balance while set_aec/set_agc rewind
    // it.
    Shared<int> frame_count{0};

    // --- Bring-up and teardown ---

    // --- Frame ring, reader thread, acquisition ---
    FrameRing ring;

    // --- Exposure, gain and frame timing ---
    ExposureSettings exposure;
    GainSettings gain;

    // --- Automatic exposure and gain ---
    AutoExposureState ae;

    // --- Resolution, readout modes, region of interest ---
    ReadoutSettings readout;

    // --- Trigger, strobe, GPIO ---
    TriggerSettings trigger;

    // --- Parameter groups and identity data ---
    // Property "image_format": held for the application, stored in the parameter groups. The
    // other properties are the readout area's resolution index and region.
    Shared<uint8_t> image_format{0};

    // --- Virtual camera ---

    // --- Pipeline: pixel map, 12-bit table, demosaic ---
    // Held by a pipeline pass from its corrections to its automatic exposure, and by every
    // setter that rebuilds a table, the pass's frame shape or a switch the pass reads.
    Mutex isp_mutex;
    // The frame shape the pass takes: width * height and orientation at the last
    // UpdateImageIdx. A frame of that size and of another shape (the same pixel count) is
    // placed by the table of output positions of that shape, `pixel_map`, which only such a
    // frame builds (it is 4 bytes a pixel and the row-wise paths never read it).
    int pixel_count GUARDED_BY(isp_mutex) = 0;
    int map_width GUARDED_BY(isp_mutex) = 0, map_height GUARDED_BY(isp_mutex) = 0;
    Orientation map_orientation GUARDED_BY(isp_mutex);
    std::unique_ptr<int32_t[]> pixel_map GUARDED_BY(isp_mutex);  // null until a frame needs it
    bool pixel_map_current GUARDED_BY(isp_mutex) = false;  // pixel_map stands for the shape above
    // The 12-bit pass's 8-bit work frame, full sensor size, allocated by the first such pass.
    std::unique_ptr<unsigned char[]> work_frame GUARDED_BY(isp_mutex);
    // Tone curves, colour, grey and 12-bit tables with their settings.
    IspTables isp GUARDED_BY(isp_mutex){};
    // Threads of the pass's bands beyond the calling one; null for one thread. Ended by
    // teardown.
    BandWorkersPtr band_workers GUARDED_BY(isp_mutex);
    // Rows of the noise reduction in bands that the workers marked (NOISE_MARK_ROWS bytes),
    // made with each pool of band_workers.
    std::unique_ptr<uint8_t[]> noise_marks GUARDED_BY(isp_mutex);

    // --- White balance ---
    WhiteBalanceState wb;

    // --- Tone curves and colour tables ---

    // --- Enhancement, noise reduction, fixed-pattern and defective-pixel data ---
    CorrectionState corrections GUARDED_BY(isp_mutex);
    // Fixed-pattern offsets, allocated zeroed at bring-up: full width (two) and full height.
    std::unique_ptr<double[]> fpn_column_even GUARDED_BY(isp_mutex),
        fpn_column_odd GUARDED_BY(isp_mutex), fpn_row GUARDED_BY(isp_mutex);
};

// Whether bring-up allocated the pipeline tables (the fixed-pattern ones; a camera opened for
// I/O only has none). The pointers are set before the slot opens and reset only by teardown, so
// this reads them without the mutex; what they point to needs it.
inline bool has_pipeline_buffers(const CameraContext& ctx) NO_THREAD_SAFETY_ANALYSIS {
    return ctx.fpn_row != nullptr;
}

// The flags word, read once for a decision that looks at several bits.
[[nodiscard]] inline uint16_t load_flags(const CameraContext& ctx) {
    return ctx.flags.load();
}
// Replaces the flag bits of `mask` by those of `bits` in one atomic step, leaving the others.
inline void update_flags(CameraContext& ctx, uint16_t mask, uint16_t bits) {
    ctx.flags.update([=](uint16_t old) { return uint16_t((old & ~mask) | (bits & mask)); });
}
// Sets or clears one flag bit atomically.
inline void set_flag(CameraContext& ctx, uint16_t bit, bool on) {
    update_flags(ctx, bit, on ? bit : 0);
}

// Bits a pixel of the camera's frames: 12 for the 12-bit monochrome models, 8 per byte for the
// binned sizes of 3 or more bytes a pixel, else 8.
[[nodiscard]] int image_depth(const CameraContext& ctx);

// The slot table: slot n holds the camera opened with index n, or null. Library code changes it
// only through the slot functions below, and reads it only through a SlotRef: both under the
// slot's mutex, which orders them. Tests peek at it from other threads, hence Shared.
constexpr int CAMERA_SLOTS = 256;
extern Shared<CameraContext*> contexts[CAMERA_SLOTS];

// The code of the most recent failure in any thread, -1 before the first. Exported with C linkage.
// Store it through set_error/fail (relaxed atomic stores keep concurrent failures well defined).
extern "C" int last_error;

inline void set_error(int code) {
    __atomic_store_n(&last_error, code, __ATOMIC_RELAXED);
}
// Stores `code` and returns false, for `return fail(VEXACAP_ERROR_...)`.
inline bool fail(int code) {
    set_error(code);
    return false;
}

[[nodiscard]] int get_last_error();
void get_api_version(int* major, int* minor);  // 2019, 1015; null pointers are skipped

// Sleeps `ms` milliseconds in one nanosleep; an interrupted sleep is not resumed.
void sysdelay(int ms);
// Monotonic clock in milliseconds.
[[nodiscard]] uint64_t GetTickCount();

// A reference to the context of one open slot: while it is held, the context is not freed.
//
// Contract:
//  - Taking one fails with code 1 (index outside 0..255) or 3 (slot empty, being built or being
//    torn down); on success the context is fully built and stays so until the reference ends.
//  - Teardown first closes the slot (new references fail with 3), then waits until every
//    reference taken before has ended, and only then stops, closes and frees anything.
//  - A thread that already holds a reference to a slot always gets another one (nested calls:
//    a setter calling register functions, a query's pipeline pass), since teardown waits for
//    the first one anyway. So a thread holding a reference must never tear that slot down.
//  - References are cheap (one uncontended mutex) and are held for one call, never stored.
class SlotRef {
  public:
    explicit SlotRef(int index);
    ~SlotRef();
    SlotRef(const SlotRef&) = delete;
    SlotRef& operator=(const SlotRef&) = delete;

    explicit operator bool() const { return ctx_ != nullptr; }
    CameraContext* get() const { return ctx_; }
    CameraContext* operator->() const { return ctx_; }
    CameraContext& operator*() const { return *ctx_; }

  private:
    int index_ = -1;
    CameraContext* ctx_ = nullptr;  // referenced context, or null
};

// Checks an index without locking, for the few operations that take no lock: a reference to the
// context of slot `index`, or an empty one with code 1 or 3 (see SlotRef). Hold it for the call:
//     const SlotRef ctx = camera_slot(index);
//     if (!ctx) return false;
SlotRef camera_slot(int index);

// Changes of the slot table, for bring-up and teardown only.
//
// Publishes `ctx` in the empty slot `index` as being built: it is in `contexts`, but references
// to it fail with 3 until open_slot. False with code 6 when the slot holds a context.
[[nodiscard]] bool publish_slot(int index, CameraContext& ctx);
// The context is built: references may be taken.
void open_slot(int index);
// Teardown, first step: refuses new references and returns the context, or null with code 1 or
// 3 when the slot is empty or another teardown has closed it already.
CameraContext* close_slot(int index);
// Teardown, second step: waits until every reference to the closed slot has ended.
void wait_until_unreferenced(int index);
// Last step of teardown and of a failed bring-up: empties the slot; the caller then deletes the
// context.
void clear_slot(int index);
// Whether a slot other than `except` holds the device at `where`: an open camera, or one being
// torn down (its device is still open until teardown ends). A slot whose device went away keeps
// its location until it is freed.
[[nodiscard]] bool device_in_other_slot(int except, const UsbLocation& where);

// What a per-camera operation needs beyond the open slot.
enum class Need { context, device };

// The prologue of every per-camera operation, as one scope:
//
//     CameraGuard g(index, Need::device);
//     if (!g) return false;          // code 1, 3 or 4 already stored
//     ... g.ctx() ...                // the read lock is held until g goes out of scope
//
// Index above 255 as unsigned (so negative too) stores 1; an empty slot (or one being built or
// torn down) 3; then the guard holds a SlotRef and takes the read lock; with Need::device a
// context without USB device stores 4. The lock and the reference are released on every path,
// failures included.
class CameraGuard {
  public:
    CameraGuard(int index, Need need);
    ~CameraGuard();
    CameraGuard(const CameraGuard&) = delete;
    CameraGuard& operator=(const CameraGuard&) = delete;

    explicit operator bool() const { return ok_; }
    CameraContext& ctx() const { return *ctx_; }
    CameraContext* operator->() const { return ctx_; }

  private:
    SlotRef ref_;                   // keeps the context alive
    CameraContext* ctx_ = nullptr;  // locked context, or null
    bool ok_ = false;
};
