// Test buffers that end (or begin) exactly at an inaccessible page, so that any read or write
// past the frame faults even without a sanitizer; and seeded random content.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>

class GuardedBuffer {
  public:
    // `at_end`: the bytes end at the guard page behind them; otherwise they begin right after
    // the guard page in front of them.
    GuardedBuffer(size_t size, bool at_end) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        total_ = body + 2 * page;
        void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + page + body, page, PROT_NONE);
        data_ = at_end ? base_ + page + body - size : base_ + page;
    }
    ~GuardedBuffer() { munmap(base_, total_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* base_;
    uint8_t* data_;
    size_t size_, total_;
};

inline void fill_random(uint8_t* p, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}
