// The library frame: slot table, per-camera context, last error, the per-camera guard, time
// helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "VexaCap.h"
#include "core/base/camera_state.h"
#include "core/base/frame_ring.h"
#include "core/base/rwlockimpl_linux.h"
#include "image/tone.h"
#include "vexausb/usb_location.h"

struct libusb_device_handle;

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
struct CameraContext {
    // --- Common fields (library frame) ---
    int init_mode = 0;  // bit 0: opened for I/O only; bit 1: vertical mirror taken inverted
    // The frame format: the reader and the queries read it without the lock while setters change
    // it (set_frame_format), so every access is atomic.
    std::atomic<int> width{0};            // current frame width in pixels
    std::atomic<int> height{0};           // current frame height in lines
    std::atomic<int> bytes_per_pixel{0};  // raw frame size = width * height * bytes_per_pixel
    int model_index = 0;                  // catalogue row
    int firmware_version = 0;
    uint16_t capabilities = 0;  // CAP_ bits
    char serial[13] = {};       // 12 characters and a terminating zero
    // FLAG_ bits. The pipeline pass reads them in the querying thread while setters change them
    // in others: every access is atomic (see update_flags below).
    std::atomic<uint16_t> flags{0};
    libusb_device_handle* handle = nullptr;  // null for a virtual camera
    // Where `handle`'s device sits, to tell whether another slot has it open; unknown (bus 0) for
    // a virtual camera.
    UsbLocation usb_location;
    int usb_speed = 0;      // libusb speed code minus one
    CRWLockImpl lock;       // read by every per-camera operation, written by bring-up/teardown
    CMyLock buffer_lock;    // held while the host frame ring is cleared
    CMyLock register_lock;  // held around each register or EEPROM transfer
    // Pipeline passes; read by automatic exposure and white balance while set_aec/set_agc rewind
    // it.
    std::atomic<int> frame_count{0};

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
    uint8_t image_format = 0;

    // --- Virtual camera ---

    // --- Pipeline: pixel map, 12-bit table, demosaic ---
    // Output position of each source pixel; full sensor size, allocated at bring-up.
    std::unique_ptr<int32_t[]> pixel_map;
    int pixel_count = 0;  // width * height at the last rebuild of pixel_map
    IspTables isp{};      // tone curves, colour, grey and 12-bit tables with their settings
    // Held by a pipeline pass from its corrections to its automatic exposure, and by every
    // setter that rebuilds a table, the pixel map or a switch the pass reads.
    std::mutex isp_mutex;

    // --- White balance ---
    WhiteBalanceState wb;

    // --- Tone curves and colour tables ---

    // --- Enhancement, noise reduction, fixed-pattern and defective-pixel data ---
    CorrectionState corrections;
    // Fixed-pattern offsets, allocated zeroed at bring-up: full width (two) and full height.
    std::unique_ptr<double[]> fpn_column_even, fpn_column_odd, fpn_row;
};

// The flags word, read once for a decision that looks at several bits.
[[nodiscard]] inline uint16_t load_flags(const CameraContext& ctx) {
    return ctx.flags.load(std::memory_order_relaxed);
}
// Replaces the flag bits of `mask` by those of `bits` in one atomic step, leaving the others.
inline void update_flags(CameraContext& ctx, uint16_t mask, uint16_t bits) {
    uint16_t old = ctx.flags.load(std::memory_order_relaxed);
    while (!ctx.flags.compare_exchange_weak(old, uint16_t((old & ~mask) | (bits & mask)),
                                            std::memory_order_relaxed)) {
    }
}
// Sets or clears one flag bit atomically.
inline void set_flag(CameraContext& ctx, uint16_t bit, bool on) {
    update_flags(ctx, bit, on ? bit : 0);
}

// The slot table: slot n holds the camera opened with index n, or null. Library code changes it
// only through the slot functions below, and reads it only through a SlotRef.
constexpr int CAMERA_SLOTS = 256;
extern CameraContext* contexts[CAMERA_SLOTS];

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
uint64_t GetTickCount();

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
