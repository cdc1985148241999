// Shared<T>, the type of every camera field that two threads may use at once, and the
// thread-safety annotations of the fields a named mutex guards instead.
#pragma once

#include <atomic>
#include <mutex>

// A value that setters, getters, the pipeline pass and the reader use from several threads at
// once. Every access is one relaxed atomic operation, named at the call: there is no implicit
// conversion and no assignment, so a plain read or write does not compile. Relaxed is enough:
// each field is a setting on its own; what must change together is held under a mutex or
// packed into one word (the flags).
template <class T>
class Shared {
  public:
    constexpr Shared() : value_{} {}
    constexpr explicit Shared(T initial) : value_{initial} {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }
    // Stores `value` and returns the value it replaced, in one step.
    T exchange(T value) { return value_.exchange(value, std::memory_order_relaxed); }
    // Replaces the value v by change(v) in one step, retrying when another thread changed it in
    // between; returns the value it replaced.
    template <class F>
    T update(F&& change) {
        T old = load();
        while (!value_.compare_exchange_weak(old, T(change(old)), std::memory_order_relaxed)) {
        }
        return old;
    }

  private:
    std::atomic<T> value_;
};

// Clang's thread-safety analysis (-Wthread-safety): the annotations say which mutex guards a
// field, and the compiler refuses an access without it. Other compilers ignore them.
#if defined(__clang__)
#define VEXA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VEXA_THREAD_ATTRIBUTE(x)
#endif
#define CAPABILITY(x) VEXA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY VEXA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) VEXA_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) VEXA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) VEXA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VEXA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VEXA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VEXA_THREAD_ATTRIBUTE(no_thread_safety_analysis)

// std::mutex with the annotations libstdc++ lacks.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, like std::lock_guard.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};
