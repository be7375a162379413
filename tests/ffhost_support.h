// SPDX-License-Identifier: MIT
// What the ffhost end-to-end tests share: a run's exit code and output, a
// file read whole, and the exit code of a child process.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ffhosttest {

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The exit code of a child, or 128 + the signal that ended it.
inline int waitExit(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace ffhosttest
