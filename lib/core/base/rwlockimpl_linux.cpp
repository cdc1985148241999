// Reader/writer lock with nested reads, and the plain mutex.
#include "core/base/rwlockimpl_linux.h"

namespace {

// The read locks the calling thread holds, per lock. Fixed size: taking a lock never allocates.
struct HeldReads {
    static constexpr int capacity = 16;
    const CRWLockImpl* lock[capacity] = {};
    int count[capacity] = {};

    int* find(const CRWLockImpl* l) {
        for (int i = 0; i < capacity; ++i)
            if (lock[i] == l && count[i] > 0) return &count[i];
        return nullptr;
    }
    bool has_room() const {
        for (int i = 0; i < capacity; ++i)
            if (count[i] == 0) return true;
        return false;
    }
    // Records one more read hold of `l`; false when the table is full.
    bool add(const CRWLockImpl* l) {
        if (int* c = find(l)) return ++*c, true;
        for (int i = 0; i < capacity; ++i)
            if (count[i] == 0) return lock[i] = l, count[i] = 1, true;
        return false;
    }
};

thread_local HeldReads held_reads;

}  // namespace

bool CRWLockImpl::can_read_now(bool nested) const {
    if (writer_active_) return writer_ == std::this_thread::get_id();
    return nested || writers_waiting_ == 0;
}

void CRWLockImpl::ReadLockImpl() {
    std::unique_lock<std::mutex> guard(mutex_);
    int* own = held_reads.find(this);
    // A hold the table has no room for is never known to be nested, so it must not yield to
    // waiting writers either.
    bool untracked = !own && !held_reads.has_room();
    readers_cv_.wait(guard, [&] { return can_read_now(own != nullptr || untracked); });
    if (!untracked) held_reads.add(this);
    ++readers_;
}

int CRWLockImpl::TryReadLockImpl() {
    std::lock_guard<std::mutex> guard(mutex_);
    bool nested = held_reads.find(this) != nullptr;
    if (!can_read_now(nested) || !held_reads.add(this)) return 0;
    ++readers_;
    return 1;
}

int CRWLockImpl::TryReadLockOnce() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_reads.find(this) || writer_active_ || writers_waiting_ > 0) return 0;
    if (!held_reads.add(this)) return 0;
    ++readers_;
    return 1;
}

void CRWLockImpl::WriteLockImpl() {
    std::unique_lock<std::mutex> guard(mutex_);
    ++writers_waiting_;
    writers_cv_.wait(guard, [&] { return !writer_active_ && readers_ == 0; });
    --writers_waiting_;
    writer_active_ = true;
    writer_ = std::this_thread::get_id();
}

int CRWLockImpl::TryWriteLockImpl() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (writer_active_ || readers_ > 0) return 0;
    writer_active_ = true;
    writer_ = std::this_thread::get_id();
    return 1;
}

void CRWLockImpl::UnlockImpl() {
    std::lock_guard<std::mutex> guard(mutex_);
    int* own = held_reads.find(this);
    bool own_write = writer_active_ && writer_ == std::this_thread::get_id();
    if (own || !own_write) {
        // A read hold: this thread's tracked one, or an untracked one (full table).
        if (own) --*own;
        if (readers_ > 0) --readers_;
    } else {
        writer_active_ = false;
        writer_ = std::thread::id();
    }
    if (writer_active_) return;
    if (readers_ == 0) writers_cv_.notify_one();
    readers_cv_.notify_all();
}

int CRWLockImpl::writers_waiting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writers_waiting_;
}
