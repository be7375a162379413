// SPDX-License-Identifier: MIT
#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "failure.h"
#include "output_file.h"

// Starts a program with at most one pipe to or from it and collects its stderr in a temporary
// file. The constructor forks, lets the child arrange its descriptors and exec, and waits on a
// second pipe to learn whether exec worked, so a constructed Child has a program that started.
// readExactly, readAll and writeAll then move the data; finish closes the pipe and reaps the
// process, and the destructor kills a process that was not finished. The message methods reread
// the temporary file each time.
extern char** environ;

namespace ffhost {

namespace {

// The program's path as execve wants it: searched on PATH when it has no '/'.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry, as in "/bin::/usr/bin", means the current directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

// "[libx264 @ 0x55d0c1] [error] width not divisible by 2" -> "libx264: width
// not divisible by 2"; the level, when the line has one, in `level`.
std::string cleanLine(std::string line, std::string& level) {
    level.clear();
    std::string context;
    for (;;) {
        // Each round strips one leading tag. In the example above, the first round stores libx264
        // as the context, the second stores error as the level, and the third stops at the plain
        // text. An unknown tag also stops the loop and stays in the message.
        if (line.empty() || line[0] != '[') break;
        const size_t close = line.find("] ");
        if (close == std::string::npos) break;
        const std::string tag = line.substr(1, close - 1);
        if (tag == "error" || tag == "fatal" || tag == "panic" || tag == "warning" || tag == "info" ||
            tag == "verbose" || tag == "debug" || tag == "trace")
            level = tag;
        else if (tag.find(" @ ") != std::string::npos)
            context = tag.substr(0, tag.find(" @ "));
        else
            break;
        line.erase(0, close + 2);
    }
    if (!context.empty() && context != "NULL" && context != "AVFormatContext" && context != "AVIOContext")
        line = context + ": " + line;
    return line;
}

}  // namespace

int unlinkedTempFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    // O_TMPFILE creates a file without a name. Where the file system lacks it, the code below
    // creates a named file and unlinks it at once; either way the storage is freed when the last
    // descriptor closes.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/ffhost-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

std::string readWholeFile(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buf[8192];
    off_t off = 0;
    // pread leaves the file offset alone. The child's stderr shares that offset, so moving it by
    // reading would make a running child write in the wrong place.
    for (ssize_t r; (r = ::pread(fd, buf, sizeof buf, off)) > 0; off += r) text.append(buf, static_cast<size_t>(r));
    return text;
}

Child::Child(const std::vector<std::string>& argv, Pipe direction, const std::vector<std::pair<int, int>>& inherit) {
    const std::string program = resolveProgram(argv[0]);
    if (program.empty())
        fail(kExitNoFfmpeg, argv[0] + ": cannot be started (" + std::strerror(ENOENT) +
                                "); install ffmpeg, which ffhost needs for video");
    int fds[2] = {-1, -1};
    if (direction != Pipe::None && ::pipe2(fds, O_CLOEXEC) != 0)
        fail(kExitOutput, std::string("cannot create a pipe: ") + std::strerror(errno));
    int report[2];  // the child writes errno here when exec fails
    if (::pipe2(report, O_CLOEXEC) != 0)
        fail(kExitOutput, std::string("cannot create a pipe: ") + std::strerror(errno));
    errFd_ = unlinkedTempFile();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are made.
    std::vector<std::pair<int, int>> map;  // source -> target
    const int childEnd = direction == Pipe::FromChild ? fds[1] : fds[0];
    map.push_back({direction == Pipe::ToChild ? childEnd : devNull, 0});
    map.push_back({direction == Pipe::FromChild ? childEnd : devNull, 1});
    map.push_back({errFd_ >= 0 ? errFd_ : devNull, 2});
    for (const auto& m : inherit) {
        // An inherited descriptor replaces the default for the same target: the pair (7, 1) sends
        // the child's stdout to descriptor 7. Two entries for one target would otherwise compete.
        auto same = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.second == m.second; });
        if (same != map.end()) same->first = m.first;
        else map.push_back(m);
    }
    int highest = 2;
    for (const auto& m : map) highest = std::max(highest, m.second);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before fork so that the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        // The signal mask survives exec, so signals blocked in this process would stay blocked in
        // the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across exec: a decoder whose reader
        // is gone ends by SIGPIPE as usual; SIGXFSZ stays ignored, so that an
        // encoder over the file size limit reports the error and exits.
        ::signal(SIGPIPE, SIG_DFL);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child has been given a new parent, and this check ends it.
        if (::getppid() != parent) ::_exit(127);
        // Sources first to high numbers, so that no target overwrites a source.
        const int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 100);
        int moved[64];
        const size_t n = std::min<size_t>(map.size(), 64);
        // With the pairs 5 to 3 and 3 to 4, copying directly would overwrite descriptor 3 before
        // it had been copied to 4. Duplicating all sources first avoids that.
        for (size_t i = 0; i < n; ++i) moved[i] = ::fcntl(map[i].first, F_DUPFD, 100);
        for (size_t i = 0; i < n; ++i) ::dup2(moved[i], map[i].second);
        for (size_t i = 0; i < n; ++i) ::fcntl(map[i].second, F_SETFD, 0);
        // Nothing else of ffhost's reaches the program: everything above the
        // targets closes on exec (the report pipe only then).
        ::syscall(SYS_close_range, static_cast<unsigned>(highest + 1), ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        report[1] = reportFd;
        ::execve(program.c_str(), args.data(), environ);
        // Saved at once, because the write below may change errno.
        const int e = errno;
        ssize_t ignored = ::write(report[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    // Saved before the close calls, which may overwrite errno.
    const int forkError = errno;
    ::close(report[1]);
    if (devNull >= 0) ::close(devNull);
    // If the parent kept the child's end of a FromChild pipe open, its reads would never see the
    // end of the stream.
    if (direction != Pipe::None) ::close(childEnd);
    fd_ = direction == Pipe::FromChild ? fds[0] : (direction == Pipe::ToChild ? fds[1] : -1);
    int execError = 0;
    if (pid_ > 0) {
        ::setpgid(pid_, pid_);  // also here: the group exists whichever runs first
        addCleanupChild(pid_);
        ssize_t r;
        // Blocks until exec is decided. A successful exec closes the child's write end and read
        // returns 0; a failed one delivers its errno. The parent's own write end must be closed by
        // now, or this would wait forever.
        while ((r = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (r != static_cast<ssize_t>(sizeof execError)) execError = 0;
    }
    ::close(report[0]);
    if (pid_ < 0 || execError) {
        const int error = pid_ < 0 ? forkError : execError;
        if (pid_ > 0) {
            // A child whose exec failed has to be reaped here, since no destructor runs for an
            // object whose constructor throws. The descriptors below are closed by hand for the
            // same reason.
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            removeCleanupChild(pid_);
        }
        if (fd_ >= 0) ::close(fd_);
        if (errFd_ >= 0) ::close(errFd_);
        fd_ = errFd_ = -1;
        pid_ = -1;
        fail(kExitNoFfmpeg, argv[0] + ": cannot be started (" + std::strerror(error) +
                                "); install ffmpeg, which ffhost needs for video");
    }
    // Frames are megabytes: a larger pipe lets ffmpeg run ahead of the plug-in
    // instead of waiting for every 64 KiB (best effort; the limit may be lower).
    if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
}

Child::~Child() {
    if (!finished_ && pid_ > 0) kill();
    if (fd_ >= 0) ::close(fd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool Child::readExactly(uint8_t* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, data + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        // The stream ending before n bytes counts as failure, so a partly received frame is not
        // reported as complete.
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

std::string Child::readAll() {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        text.append(buf, static_cast<size_t>(r));
    }
    return text;
}

bool Child::writeAll(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, data + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

int Child::finish() {
    if (finished_) return status_;
    // Closing comes before waiting: a program reading from the pipe needs the end of input to
    // finish, and one still writing gets SIGPIPE instead of blocking on a full pipe. The other
    // order could wait forever.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the process ID may be reused, so it must leave the cleanup list.
    removeCleanupChild(pid_);
    finished_ = true;
    // Death by a signal gives -1, which no exit status can equal, as those run from 0 to 255.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
}

void Child::kill() {
    terminate();
    finish();
}

void Child::terminate() {
    // The finished_ test keeps the signal from reaching an unrelated process that has taken over
    // the ID.
    if (pid_ > 0 && !finished_) ::kill(pid_, SIGKILL);
}

std::string Child::messages() const { return readWholeFile(errFd_); }

std::string Child::lastMessage() const {
    const std::string error = lastError();
    return error.empty() ? lastLine(false) : error;
}

std::string Child::lastError() const { return lastLine(true); }

std::string Child::lastLine(bool errorsOnly) const {
    std::string lastError, lastAny, level;
    std::istringstream lines(messages());
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Progress output rewrites its line with carriage returns, so "frame=1\rframe=2" keeps
        // only "frame=2". Trailing ones are removed first, or the whole line would be erased here.
        const size_t cr = line.find_last_of('\r');
        if (cr != std::string::npos) line.erase(0, cr + 1);
        line = cleanLine(line, level);
        if (line.empty()) continue;
        if (level == "error" || level == "fatal" || level == "panic") lastError = line;
        // Lines without a level count as candidates, while info, verbose, debug and trace lines
        // are passed over.
        if (level.empty() || level == "error" || level == "fatal" || level == "panic" || level == "warning")
            lastAny = line;
    }
    return errorsOnly ? lastError : lastAny;
}

}  // namespace ffhost
