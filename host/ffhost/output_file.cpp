#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "commands.h"
#include "failure.h"

namespace ffhost {

namespace {

// What a signal handler may touch: a fixed buffer and plain integers.
char gTempPath[4096];
volatile sig_atomic_t gChildPid = 0;

void onSignal(int sig) {
    if (gChildPid > 0) {
        ::kill(gChildPid, SIGKILL);
        ::waitpid(gChildPid, nullptr, 0);
    }
    if (gTempPath[0]) ::unlink(gTempPath);
    static const char msg[] = "\nffhost: interrupted; no output written\n";
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(128 + sig);
}

}  // namespace

void installSignalCleanup() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void setCleanupChild(int pid) { gChildPid = pid; }

OutputFile::OutputFile(const std::string& target, bool overwrite) : target_(target), overwrite_(overwrite) {
    if (target.empty()) fail(kExitUsage, "no output given (-o FILE)");
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail(kExitOutput, target + ": is a folder");
        if (!overwrite) fail(kExitOutputExists, target + " exists; give -y to overwrite it");
    }
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        fail(kExitOutput, target + ": folder " + dir + " does not exist");
    // Same folder (so the rename stays on one file system), same extension
    // (so the encoder picks the target's format).
    const size_t dot = base.find_last_of('.');
    const std::string ext = (dot == std::string::npos || dot == 0) ? "" : base.substr(dot);
    temp_ = dir + "." + base + ".ffhost-" + std::to_string(::getpid()) + ".part" + ext;
    if (temp_.size() >= sizeof gTempPath) fail(kExitOutput, target + ": path too long");
    std::memcpy(gTempPath, temp_.c_str(), temp_.size() + 1);
}

OutputFile::~OutputFile() {
    if (!committed_) ::unlink(temp_.c_str());
    gTempPath[0] = 0;
}

void OutputFile::commit() {
    struct stat st;
    if (::stat(temp_.c_str(), &st) != 0) fail(kExitOutput, target_ + ": the encoder wrote nothing");
    const int rc = overwrite_ ? ::rename(temp_.c_str(), target_.c_str())
                              : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        const int e = errno;
        if (e == EEXIST) fail(kExitOutputExists, target_ + " appeared while ffhost worked; give -y to overwrite it");
        fail(kExitOutput, "cannot rename the finished output to " + target_ + ": " + std::strerror(e));
    }
    committed_ = true;
    gTempPath[0] = 0;
}

}  // namespace ffhost
