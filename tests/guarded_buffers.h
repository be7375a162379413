// SPDX-License-Identifier: MIT
// Host memory for the fast-path tests and the plugMain fuzz harness: one
// buffer with guard bytes around it at an odd address, one that ends right
// before an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VEK_GUARD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_GUARD_ASAN 1
#endif
#endif

#ifdef VEK_GUARD_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vektest {

// Exactly `size` bytes at `misalign` bytes past an aligned guard area. Every
// guard byte holds a known pattern that no path may change (checked by
// guardsIntact), and under AddressSanitizer the guards are poisoned, so that
// a read of them is reported at once. Buffers with different salts have
// different patterns: bytes copied from one guard into another do not pass
// unseen.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;

    GuardedBuffer(size_t size, size_t misalign, uint8_t salt = 0)
        : size_(size), offset_(kGuard + misalign), total_(offset_ + size + kGuard), salt_(salt),
          storage_(new uint8_t[total_]) {
        for (size_t i = 0; i < total_; ++i) storage_[i] = pattern(i);
        protect();
    }
    // The same bytes in a buffer of its own, with fresh guards.
    GuardedBuffer(const GuardedBuffer& other) : GuardedBuffer(other.size_, other.offset_ - kGuard, other.salt_) {
        other.access(other.data(), size_);
        std::memcpy(data(), other.data(), size_);
        other.protect();
        if (other.trapped_) poisonAll();
    }
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { access(storage_.get(), total_); }

    uint8_t* data() { return storage_.get() + offset_; }
    const uint8_t* data() const { return storage_.get() + offset_; }
    size_t size() const { return size_; }

    // Makes the whole buffer a trap: under AddressSanitizer any access to it
    // is reported (memory a call must never touch, such as records past a count).
    void poisonAll() {
        trapped_ = true;
        protect();
    }

    bool guardsIntact() const {
        access(storage_.get(), total_);
        bool ok = true;
        for (size_t i = 0; i < total_ && ok; ++i)
            if (i < offset_ || i >= offset_ + size_) ok = storage_[i] == pattern(i);
        protect();
        return ok;
    }
    std::vector<uint8_t> bytes() const {
        access(data(), size_);
        std::vector<uint8_t> copy(data(), data() + size_);
        protect();
        return copy;
    }

private:
    uint8_t pattern(size_t i) const { return static_cast<uint8_t>(0xA5 ^ (i * 7) ^ (salt_ * 0x3B)); }

    static void access(const uint8_t* p, size_t n) {
#ifdef VEK_GUARD_ASAN
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }
    static void poison(const uint8_t* p, size_t n) {
#ifdef VEK_GUARD_ASAN
        ASAN_POISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }
    // Poisons what the code under test may not read: the guards, or all of a trap.
    void protect() const {
        if (trapped_) {
            poison(storage_.get(), total_);
        } else {
            poison(storage_.get(), offset_);
            poison(data() + size_, kGuard);
        }
    }

    size_t size_, offset_, total_;
    uint8_t salt_;
    bool trapped_ = false;
    std::unique_ptr<uint8_t[]> storage_;
};

// `size` bytes whose last byte is the last of a page followed by an
// inaccessible page: a read or write past the end ends the test program.
class PageEndBuffer {
public:
    explicit PageEndBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        dataPages_ = (size + page - 1) / page * page;
        length_ = dataPages_ + page;
        void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_) mprotect(base_ + dataPages_, page, PROT_NONE);
    }
    ~PageEndBuffer() {
        if (base_) munmap(base_, length_);
    }
    PageEndBuffer(const PageEndBuffer&) = delete;
    PageEndBuffer& operator=(const PageEndBuffer&) = delete;
    uint8_t* data() { return base_ ? base_ + dataPages_ - size_ : nullptr; }
    std::vector<uint8_t> bytes() { return {data(), data() + size_}; }

private:
    size_t size_, dataPages_ = 0, length_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace vektest
