// SPDX-License-Identifier: MIT
#include "team_memory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace vek {

namespace {

// OMP_STACKSIZE and its runtime-specific spellings: a number with an
// optional B, K, M or G (kilobytes when none is given).
size_t stackSizeFromEnvironment() {
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE", "KMP_STACKSIZE"}) {
        const char* text = std::getenv(name);
        if (!text) continue;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(text, &end, 10);
        while (*end == ' ') ++end;
        switch (std::toupper(static_cast<unsigned char>(*end))) {
            case 'B': return size_t(n);
            case 'M': return size_t(n) << 20;
            case 'G': return size_t(n) << 30;
            default: return size_t(n) << 10;
        }
    }
    return 0;
}

// What one more team thread takes: its stack (the runtime's own size, the
// system's thread default, and at least 4 MiB, the larger of the runtimes'
// defaults), its guard and thread-local storage.
size_t bytesPerThread() {
    size_t stack = stackSizeFromEnvironment();
    pthread_attr_t attr;
    size_t system = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &system);
        pthread_attr_destroy(&attr);
    }
    if (stack < system) stack = system;
    if (stack < (size_t(4) << 20)) stack = size_t(4) << 20;
    return stack + (size_t(256) << 10);
}

bool strictOvercommit() {
    int mode = 0;
    if (FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
        if (std::fscanf(f, "%d", &mode) != 1) mode = 0;
        std::fclose(f);
    }
    return mode == 2;
}

bool limited(int resource) {
    struct rlimit lim;
    return getrlimit(resource, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY;
}

}  // namespace

bool teamMemoryAvailable(int threads) {
    if (threads <= 1) return true;
    static const bool strict = strictOvercommit();
    if (!strict && !limited(RLIMIT_AS) && !limited(RLIMIT_DATA)) return true;
    static const size_t perThread = bytesPerThread();
    const size_t bytes = size_t(threads - 1) * perThread + (size_t(1) << 20);
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

}  // namespace vek
