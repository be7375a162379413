// Buffers for the tests of fast paths against their scalar forms: pixel
// buffers at odd addresses between guard bytes, and buffers that end right
// before an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vektest {

// A buffer of exactly `size` bytes, `misalign` bytes past a 64-byte guard,
// with guard bytes after it that no path may change.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;

    GuardedBuffer(size_t size, size_t misalign) : size_(size), offset_(kGuard + misalign), storage_(size + offset_ + kGuard) {
        for (size_t i = 0; i < storage_.size(); ++i) storage_[i] = pattern(i);
    }
    uint8_t* data() { return storage_.data() + offset_; }
    const uint8_t* data() const { return storage_.data() + offset_; }
    size_t size() const { return size_; }
    bool guardsIntact() const {
        for (size_t i = 0; i < storage_.size(); ++i) {
            if (i >= offset_ && i < offset_ + size_) continue;
            if (storage_[i] != pattern(i)) return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes() const { return {data(), data() + size_}; }

private:
    static uint8_t pattern(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 7)); }
    size_t size_, offset_;
    std::vector<uint8_t> storage_;
};

// A buffer whose last byte is followed by a page without access: a read or
// write past the end ends the test program.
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

private:
    size_t size_, dataPages_ = 0, length_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace vektest
