// SPDX-License-Identifier: MIT
// A child process (ffmpeg, ffprobe) started with an argument vector, never
// through a shell. It runs in a process group of its own, so that a Ctrl-C or
// Ctrl-\ at the terminal reaches ffhost alone, which stops it; and it is
// killed by the kernel when ffhost dies (PR_SET_PDEATHSIG), so that no encoder
// outlives ffhost to finish a partial file. Its standard error goes to an
// unlinked temporary file, read when it fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ffhost {

// An unlinked temporary file, opened for reading and writing (close-on-exec).
// -1 when none can be made.
int unlinkedTempFile();

// The whole content of a file descriptor, read from offset 0.
std::string readWholeFile(int fd);

class Child {
public:
    enum class Pipe { FromChild, ToChild, None };
    // `inherit` maps descriptors of ffhost onto descriptor numbers of the
    // child (1 for its standard output, 3 and up for others); the standard
    // descriptors not given are /dev/null, but for the pipe's end.
    // Throws Failure(kExitNoFfmpeg) when the program cannot be started.
    Child(const std::vector<std::string>& argv, Pipe direction,
          const std::vector<std::pair<int, int>>& inherit = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads exactly n bytes; false at the end of the stream (a partial read
    // counts as the end).
    bool readExactly(uint8_t* data, size_t n);
    // Everything the child writes until it closes the pipe.
    std::string readAll();
    // Writes n bytes; false when the child stopped reading.
    bool writeAll(const uint8_t* data, size_t n);
    // Closes the pipe and waits; the exit status (0 = success, -1 = killed).
    int finish();
    // Stops the child at once and waits for it.
    void kill();
    // Sends SIGKILL without waiting, so that a thread blocked on the pipe returns.
    void terminate();
    // Everything the child wrote to its standard error.
    std::string messages() const;
    // The last error line the child wrote to its standard error (the last
    // non-empty line when none is marked as an error).
    std::string lastMessage() const;
    // The last line marked as an error (or worse); empty when there is none.
    std::string lastError() const;
    pid_t pid() const { return pid_; }

private:
    std::string lastLine(bool errorsOnly) const;
    pid_t pid_ = -1;
    int fd_ = -1;
    int errFd_ = -1;
    int status_ = 0;
    bool finished_ = false;
};

}  // namespace ffhost
