// The library frame: slot table, per-camera context, last error, the per-camera guard, time helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "VexaCap.h"
#include "autoexposure.h"
#include "exposure.h"
#include "frame_ring.h"
#include "gain.h"
#include "isp/corrections.h"
#include "isp/tone.h"
#include "isp/whitebalance.h"
#include "resolution.h"
#include "rwlockimpl_linux.h"
#include "trigger.h"

struct libusb_device_handle;

// Bits of CameraContext::flags. All clear after bring-up; the bits named ..._OFF therefore start
// with their feature on.
enum : uint16_t {
    FLAG_MIRROR_X = 0x0001,
    FLAG_MIRROR_Y = 0x0002,
    FLAG_AGC = 0x0004,                    // automatic gain on
    FLAG_AEC = 0x0008,                    // automatic exposure on
    FLAG_ROTATE = 0x0010,                 // quarter turn: width and height exchanged
    FLAG_ENHANCEMENT = 0x0020,            // colour-correction matrix instead of the identity
    FLAG_AWB = 0x0040,                    // automatic white balance on
    FLAG_ANTI_FLICKER_50HZ = 0x0080,
    FLAG_ANTI_FLICKER_60HZ = 0x0100,      // at most one of the two anti-flicker bits is set
    FLAG_HIGHSPEED = 0x0200,
    FLAG_DENOISE_OFF = 0x0400,
    FLAG_FPN_OFF = 0x0800,
    FLAG_FRAME_RATE_LIMIT_OFF = 0x1000,
    FLAG_LIBRARY_AE = 0x2000,             // our automatic exposure may change the exposure value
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
// Fields come in families, one block per area below, in the order of the camera's documentation.
// An area adds its family in its block; a family of more than a handful of fields is best kept as
// one struct declared in the area's own header and embedded here as a single member, so that
// this header stays a table of contents. Give every field a default member initializer.
struct CameraContext {
    // --- Common fields (library frame) ---
    int init_mode = 0;        // bit 0: opened for I/O only; bit 1: vertical mirror taken inverted
    // The frame format: the reader and the queries read it without the lock while setters change
    // it (set_frame_format), so every access is atomic.
    std::atomic<int> width{0};            // current frame width in pixels
    std::atomic<int> height{0};           // current frame height in lines
    std::atomic<int> bytes_per_pixel{0};  // raw frame size = width * height * bytes_per_pixel
    int model_index = 0;      // catalogue row
    int firmware_version = 0;
    uint16_t capabilities = 0;  // CAP_ bits
    char serial[13] = {};       // 12 characters and a terminating zero
    // FLAG_ bits. The pipeline pass reads them in the querying thread while setters change them
    // in others: every access is atomic (see update_flags below).
    std::atomic<uint16_t> flags{0};
    libusb_device_handle* handle = nullptr;  // null for a virtual camera
    int usb_speed = 0;          // libusb speed code minus one
    CRWLockImpl lock;           // read by every per-camera operation, written by bring-up/teardown
    CMyLock buffer_lock;        // held while the host frame ring is cleared
    CMyLock register_lock;      // held around each register or EEPROM transfer
    // Pipeline passes; read by automatic exposure and white balance while set_aec/set_agc rewind it.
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
inline uint16_t load_flags(const CameraContext& ctx) {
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

// The slot table: slot n holds the camera opened with index n, or null.
constexpr int CAMERA_SLOTS = 256;
extern CameraContext* contexts[CAMERA_SLOTS];

// The code of the most recent failure in any thread, -1 before the first. Exported with C linkage.
// Store it through set_error/fail (relaxed atomic stores keep concurrent failures well defined).
extern "C" int last_error;

inline void set_error(int code) { __atomic_store_n(&last_error, code, __ATOMIC_RELAXED); }
// Stores `code` and returns false, for `return fail(VEXACAP_ERROR_...)`.
inline bool fail(int code) {
    set_error(code);
    return false;
}

int get_last_error();
void get_api_version(int* major, int* minor);  // 2019, 1015; null pointers are skipped

// Sleeps `ms` milliseconds in one nanosleep; an interrupted sleep is not resumed.
void sysdelay(int ms);
// Monotonic clock in milliseconds.
uint64_t GetTickCount();

// Checks an index without locking: the context of slot `index`, or null with code 1 (index
// outside 0..255) or 3 (empty slot). For the few operations that take no lock.
CameraContext* camera_slot(int index);

// What a per-camera operation needs beyond the open slot.
enum class Need { context, device };

// The prologue of every per-camera operation, as one scope:
//
//     CameraGuard g(index, Need::device);
//     if (!g) return false;          // code 1, 3 or 4 already stored
//     ... g.ctx() ...                // the read lock is held until g goes out of scope
//
// Index above 255 as unsigned (so negative too) stores 1; an empty slot 3; then the read lock is
// taken; with Need::device a context without USB device stores 4. The lock is released on every
// path, failures included.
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
    CameraContext* ctx_ = nullptr;  // locked context, or null
    bool ok_ = false;
};
