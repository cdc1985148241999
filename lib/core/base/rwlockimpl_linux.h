// The two lock types of a camera context: a reader/writer lock and a plain mutex.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Reader/writer lock that prefers waiting writers, except that a thread which already holds a
// read lock (or the write lock) may always take a read lock again: operations nest (a setter
// calls register functions, the pipeline's automatic exposure calls the exposure setter), and a
// plain writer-preferring lock would deadlock such a thread against a waiting writer.
//
// A thread's own read locks are counted in a small thread-local table; a thread that holds more
// distinct locks than that table has room for takes further read locks without yielding to
// waiting writers, which can delay a writer but never deadlock.
//
// A read lock cannot be upgraded: WriteLockImpl by a thread that holds a read lock of the same
// lock waits forever (TryWriteLockImpl returns 0).
class CRWLockImpl {
  public:
    CRWLockImpl() = default;
    CRWLockImpl(const CRWLockImpl&) = delete;
    CRWLockImpl& operator=(const CRWLockImpl&) = delete;

    void ReadLockImpl();
    void WriteLockImpl();
    // Each returns 1 when the lock was taken, 0 without waiting otherwise.
    [[nodiscard]] int TryReadLockImpl();
    [[nodiscard]] int TryWriteLockImpl();
    // Takes a read lock only as a first hold: returns 0 without waiting when this thread already
    // holds the lock (either kind) or a writer holds or waits for it, 1 when taken.
    [[nodiscard]] int TryReadLockOnce();
    // Releases the calling thread's most recent hold, read or write: a read lock taken inside the
    // thread's own write lock is released before the write lock.
    void UnlockImpl();

    // Diagnostics, for tests: writers blocked in WriteLockImpl right now.
    int writers_waiting() const;

  private:
    bool can_read_now(bool nested) const;

    mutable std::mutex mutex_;
    std::condition_variable readers_cv_;
    std::condition_variable writers_cv_;
    int readers_ = 0;          // read holds of all threads
    int writers_waiting_ = 0;  // threads blocked in WriteLockImpl
    bool writer_active_ = false;
    std::thread::id writer_;  // owner while writer_active_
};

// A plain mutex. Not recursive: no function holds two of these at once or one twice.
class CMyLock {
  public:
    CMyLock() = default;
    CMyLock(const CMyLock&) = delete;
    CMyLock& operator=(const CMyLock&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a CMyLock for one scope.
class MyLockHolder {
  public:
    explicit MyLockHolder(CMyLock& lock) : lock_(lock) { lock_.Lock(); }
    ~MyLockHolder() { lock_.Unlock(); }
    MyLockHolder(const MyLockHolder&) = delete;
    MyLockHolder& operator=(const MyLockHolder&) = delete;

  private:
    CMyLock& lock_;
};
