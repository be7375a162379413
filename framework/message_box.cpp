// SPDX-License-Identifier: MIT
#include "message_box.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vek {

namespace {
// Routes each message to the installed sink, or to the platform's own output when there is none;
// the pointer is atomic, so threads may report while it is being swapped.
std::atomic<MessageSink> gSink{nullptr};
}

void setMessageSinkForTesting(MessageSink sink) { gSink.store(sink, std::memory_order_relaxed); }

void showMessageBox(const char* caption, const char* text) {
    if (MessageSink sink = gSink.load(std::memory_order_relaxed)) {
        sink(caption, text);
        return;
    }
#ifdef _WIN32
    MessageBoxA(nullptr, text, caption, MB_OK);
#else
    // One write so that lines from several threads never interleave.
    char line[512];
    size_t n = 0;
    auto append = [&](const char* s) {
        size_t len = std::strlen(s);
        // Keeps one byte free for the newline: caption, separator and text share 511 characters,
        // and whatever exceeds them is dropped.
        if (len > sizeof line - 1 - n) len = sizeof line - 1 - n;
        std::memcpy(line + n, s, len);
        n += len;
    };
    append(caption);
    append(": ");
    append(text);
    line[n++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, n);
    (void)ignored;
#endif
}

}  // namespace vek
