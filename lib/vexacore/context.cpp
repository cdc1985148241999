// The library frame: slot table, last error, the per-camera guard and the time helpers.
#include "context.h"

#include <ctime>

// Turns a camera index into a context held under its read lock: camera_slot looks the slot up,
// CameraGuard locks what it returns, and failures land in the one last_error.
CameraContext* contexts[CAMERA_SLOTS] = {};

extern "C" {
int last_error = -1;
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
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec delay{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

uint64_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

CameraContext* camera_slot(int index) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX), nullptr;
    CameraContext* ctx = contexts[index];
    if (!ctx) return fail(VEXACAP_ERROR_NO_CAMERA), nullptr;
    return ctx;
}

CameraGuard::CameraGuard(int index, Need need) {
    CameraContext* ctx = camera_slot(index);
    if (!ctx) return;
    ctx->lock.ReadLockImpl();
    // Set before the device check, so the destructor also unlocks after a code 4 failure.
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
