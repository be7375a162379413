// SPDX-License-Identifier: MIT
// The plug-ins' only output: a modal message box on Windows, one line
// "<caption>: <text>" on standard error elsewhere.
#pragma once

namespace vek {
void showMessageBox(const char* caption, const char* text);

// Hands every message to `sink` instead of showing it (null: show again).
// For test programs that link the framework and check each message.
using MessageSink = void (*)(const char* caption, const char* text);
void setMessageSinkForTesting(MessageSink sink);
}  // namespace vek
