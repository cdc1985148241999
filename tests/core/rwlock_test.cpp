// The per-camera reader/writer lock: nested reads past a waiting writer, exclusion, try variants.
#include "core/base/rwlockimpl_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Waits for a condition that must become true. A deadlock cannot be undone (blocked threads
// cannot be joined), so a hang ends the test program with the failure printed.
void await(const std::function<bool()>& done, const char* what) {
    for (auto end = std::chrono::steady_clock::now() + 20s; !done();) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "timed out waiting: " << what;
            std::fflush(stdout);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Runs `f` on a fresh thread (one that holds nothing) and returns its result.
int from_other_thread(const std::function<int()>& f) {
    return std::async(std::launch::async, f).get();
}

}  // namespace

TEST(RWLock, HolderReadsAgainWhileWriterWaits) {
    CRWLockImpl lock;
    std::atomic<int> step{0};
    std::atomic<bool> writer_in{false};
    std::thread holder([&] {
        lock.ReadLockImpl();
        step = 1;
        while (step != 2) std::this_thread::yield();
        lock.ReadLockImpl();  // must not wait for the writer queued behind the first hold
        step = 3;
        while (step != 4) std::this_thread::yield();
        lock.UnlockImpl();
        lock.UnlockImpl();
    });
    await([&] { return step == 1; }, "first read hold");
    std::thread writer([&] {
        lock.WriteLockImpl();
        writer_in = true;
        lock.UnlockImpl();
    });
    await([&] { return lock.writers_waiting() == 1; }, "writer blocked behind the reader");

    step = 2;
    await([&] { return step == 3; }, "nested read while a writer waits");
    EXPECT_FALSE(writer_in);
    // A thread that holds nothing yields to the waiting writer.
    EXPECT_EQ(from_other_thread([&] { return lock.TryReadLockImpl(); }), 0);

    step = 4;
    holder.join();
    await([&] { return writer_in.load(); }, "writer after both read holds are released");
    writer.join();
}

TEST(RWLock, TryVariantsByState) {
    // What each non-blocking attempt of a second thread returns, per state of the lock.
    struct Case {
        const char* state;
        void (CRWLockImpl::*take)();  // what the first thread holds; null: nothing
        int try_read, try_write, try_read_once;
    } cases[] = {
        {"free", nullptr, 1, 1, 1},
        {"read held elsewhere", &CRWLockImpl::ReadLockImpl, 1, 0, 1},
        {"write held elsewhere", &CRWLockImpl::WriteLockImpl, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CRWLockImpl lock;
        std::atomic<bool> held{false}, release{false};
        std::thread owner([&] {
            if (c.take) (lock.*c.take)();
            held = true;
            while (!release) std::this_thread::yield();
            if (c.take) lock.UnlockImpl();
        });
        await([&] { return held.load(); }, "owner holds the lock");
        auto attempt = [&](int (CRWLockImpl::*f)()) {
            return from_other_thread([&] {
                int got = (lock.*f)();
                if (got) lock.UnlockImpl();
                return got;
            });
        };
        EXPECT_EQ(attempt(&CRWLockImpl::TryReadLockImpl), c.try_read);
        EXPECT_EQ(attempt(&CRWLockImpl::TryWriteLockImpl), c.try_write);
        EXPECT_EQ(attempt(&CRWLockImpl::TryReadLockOnce), c.try_read_once);
        release = true;
        owner.join();
        EXPECT_EQ(attempt(&CRWLockImpl::TryWriteLockImpl), 1) << "everything released";
    }
}

TEST(RWLock, ReadInsideOwnWriteLockReleasesInReverseOrder) {
    CRWLockImpl lock;
    lock.WriteLockImpl();
    EXPECT_EQ(lock.TryReadLockOnce(), 0);
    lock.ReadLockImpl();  // a writer calling a reading function must not deadlock itself
    lock.UnlockImpl();    // releases the read hold: the write lock still excludes others
    EXPECT_EQ(from_other_thread([&] { return lock.TryReadLockImpl(); }), 0);
    lock.UnlockImpl();
    EXPECT_EQ(from_other_thread([&] {
                  int got = lock.TryWriteLockImpl();
                  if (got) lock.UnlockImpl();
                  return got;
              }),
              1);
}

TEST(RWLock, WritersExcludeReadersAndEachOther) {
    CRWLockImpl lock;
    long a = 0, b = 0;  // written together under the write lock; readers must never see them differ
    std::atomic<int> torn{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.WriteLockImpl();
                ++a;
                ++b;
                lock.UnlockImpl();
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!stop) {
                lock.ReadLockImpl();
                lock.ReadLockImpl();  // nested, as the library's operations do
                if (a != b) ++torn;
                lock.UnlockImpl();
                lock.UnlockImpl();
            }
        });
    for (int w = 0; w < 3; ++w) threads[w].join();
    stop = true;
    for (size_t t = 3; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(a, 60000);
    EXPECT_EQ(b, 60000);
    EXPECT_EQ(torn, 0);
}
