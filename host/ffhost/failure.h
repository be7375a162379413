// SPDX-License-Identifier: MIT
// Exit codes of ffhost and the one error line that goes with them.
#pragma once

#include <string>

namespace ffhost {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,         // unknown command or option, bad value, unknown parameter name
    kExitPlugin = 2,        // plug-in not found, not a FreeFrame plug-in, or refuses the job
    kExitInput = 3,         // an input cannot be read or decoded
    kExitOutputExists = 4,  // the output exists and -y was not given
    kExitOutput = 5,        // the output cannot be written or encoded
    kExitNoFfmpeg = 6,      // ffmpeg or ffprobe is needed but cannot be started
    kExitFrameFailed = 7,   // the plug-in failed a frame
    kExitInterrupted = 130  // stopped by a signal (SIGINT, SIGTERM, SIGHUP)
};

// Thrown to end a command; main prints "ffhost: <message>" and exits with code.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] inline void fail(int code, std::string message) { throw Failure{code, std::move(message)}; }

// The level of ffhost's own messages, set by -q and -v: 0 errors only, 1 the
// usual notes and warnings, 2 also the ffmpeg command lines and decisions.
extern int gVerbosity;

// One line on stderr, prefixed "ffhost: " (none at verbosity 0).
void note(const std::string& line);
void warn(const std::string& line);

}  // namespace ffhost
