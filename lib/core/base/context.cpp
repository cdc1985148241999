// The library frame: slot table, last error, the per-camera guard and the time helpers.
#include "core/base/context.h"

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "core/base/catalogue.h"

Shared<CameraContext*> contexts[CAMERA_SLOTS];

extern "C" {
int last_error = -1;
}

int image_depth(const CameraContext& ctx) {
    const int m = ctx.model_index;
    const bool mono12 = m >= 0 && m < MODEL_COUNT && COLOR_MODE[m] == COLOR_MONO12;
    const int bpp = ctx.bytes_per_pixel.load();
    return mono12 ? 12 : bpp >= 3 ? bpp * 8 : 8;
}

int get_last_error() {
    return __atomic_load_n(&last_error, __ATOMIC_RELAXED);
}

void get_api_version(int* major, int* minor) {
    if (major) *major = 2019;
    if (minor) *minor = 1015;
}

void sysdelay(int ms) {
    if (ms <= 0) return;
    timespec delay{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

uint64_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

namespace {

// What the slot table does not say about a slot: whether its context may be referenced, and
// how many references are held. A context in `contexts` with phase `usable` is open.
enum class Phase : uint8_t { usable, building, closing };

struct SlotState {
    std::mutex mutex;  // guards the slot's entry in `contexts` and the fields below
    std::condition_variable released;
    Phase phase = Phase::usable;
    int references = 0;
};

SlotState slot_states[CAMERA_SLOTS];

// The references the calling thread holds, per slot: a nested reference is always granted.
thread_local uint16_t own_references[CAMERA_SLOTS];

}  // namespace

SlotRef::SlotRef(int index) {
    if (unsigned(index) > 255) {
        set_error(VEXACAP_ERROR_INDEX);
        return;
    }
    SlotState& slot = slot_states[index];
    std::lock_guard<std::mutex> hold(slot.mutex);
    CameraContext* ctx = contexts[index].load();
    const bool nested = own_references[index] > 0;
    if (!ctx || (slot.phase != Phase::usable && !nested)) {
        set_error(VEXACAP_ERROR_NO_CAMERA);
        return;
    }
    ++slot.references;
    ++own_references[index];
    index_ = index;
    ctx_ = ctx;
}

SlotRef::~SlotRef() {
    if (!ctx_) return;
    SlotState& slot = slot_states[index_];
    std::lock_guard<std::mutex> hold(slot.mutex);
    --own_references[index_];
    if (--slot.references == 0) slot.released.notify_all();
}

SlotRef camera_slot(int index) {
    return SlotRef(index);
}

bool publish_slot(int index, CameraContext& ctx) {
    SlotState& slot = slot_states[index];
    std::lock_guard<std::mutex> hold(slot.mutex);
    if (contexts[index].load()) return fail(VEXACAP_ERROR_SLOT_IN_USE);
    contexts[index].store(&ctx);
    slot.phase = Phase::building;
    return true;
}

void open_slot(int index) {
    SlotState& slot = slot_states[index];
    std::lock_guard<std::mutex> hold(slot.mutex);
    slot.phase = Phase::usable;
}

CameraContext* close_slot(int index) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX), nullptr;
    SlotState& slot = slot_states[index];
    std::lock_guard<std::mutex> hold(slot.mutex);
    CameraContext* ctx = contexts[index].load();
    if (!ctx || slot.phase != Phase::usable) return fail(VEXACAP_ERROR_NO_CAMERA), nullptr;
    slot.phase = Phase::closing;
    return ctx;
}

void wait_until_unreferenced(int index) {
    SlotState& slot = slot_states[index];
    std::unique_lock<std::mutex> hold(slot.mutex);
    slot.released.wait(hold, [&] { return slot.references == 0; });
}

void clear_slot(int index) {
    SlotState& slot = slot_states[index];
    std::lock_guard<std::mutex> hold(slot.mutex);
    contexts[index].store(nullptr);
    slot.phase = Phase::usable;
}

bool device_in_other_slot(int except, const UsbLocation& where) {
    for (int index = 0; index < CAMERA_SLOTS; ++index) {
        if (index == except) continue;
        SlotState& slot = slot_states[index];
        std::lock_guard<std::mutex> hold(slot.mutex);
        // A context being built belongs to a bring-up that runs at the same time as this one,
        // which the caller must not do; its fields are not to be read.
        const CameraContext* ctx = contexts[index].load();
        if (ctx && slot.phase != Phase::building && ctx->usb_location.known() &&
            ctx->usb_location == where)
            return true;
    }
    return false;
}

CameraGuard::CameraGuard(int index, Need need) : ref_(index) {
    if (!ref_) return;
    CameraContext* ctx = ref_.get();
    ctx->lock.ReadLockImpl();
    ctx_ = ctx;
    if (need == Need::device && !ctx->handle) {
        set_error(VEXACAP_ERROR_NO_DEVICE);
        return;
    }
    ok_ = true;
}

CameraGuard::~CameraGuard() {
    if (ctx_) ctx_->lock.UnlockImpl();
}
