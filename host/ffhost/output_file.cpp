// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace ffhost {

namespace {

// What a signal handler may touch: fixed buffers and plain integers.
char gTempPath[4096];  // a named temporary file
// As with the other two paths, an empty string means that there is nothing to remove.
// openSequence() fills it, and commit() or the destructor clears it.
char gTempDir[4096];   // the hidden folder of a sequence
// Set and cleared through setCleanupFolder(); OutputFile itself does not touch it.
char gScratch[4096];   // a scratch folder for trial encodes
// Process IDs of running children, with 0 for a free slot. The type is one that a signal handler
// may read while the main program is changing it.
volatile sig_atomic_t gChildren[16];

// Removes the files in a folder and the folder, with system calls only (safe
// in a signal handler: no allocation).
void removeFolderRaw(int parentFd, const char* name) {
    // O_NOFOLLOW keeps a symbolic link of this name from leading into some other folder. The
    // folder is expected to be flat: a subfolder would survive the plain unlinkat() below, and
    // then the final removal would fail.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The kernel's records start with 64-bit fields, hence the alignment.
        alignas(8) char buf[4096];
        for (;;) {
            // Called directly because opendir() allocates memory, which a signal handler must not
            // do. Zero means the end of the folder and a negative value an error; both end the
            // loop.
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
                unsigned short reclen;
                // The length sits after the two 8-byte fields, at 8 + 8 = 16, and the name after
                // the 2-byte length and the 1-byte type, at 19.
                std::memcpy(&reclen, buf + off + 16, sizeof reclen);
                const char* entry = buf + off + 19;
                if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) ::unlinkat(fd, entry, 0);
                // reclen includes the padding after the name, so the next record is found by it
                // and not by the length of the name.
                off += reclen;
            }
        }
        ::close(fd);
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Children go first and files second: a child that was still running could create another file in
// a folder that is being emptied. The handler ends with _exit(), which runs no destructors or exit
// handlers, so whatever must be removed has to be reachable from the buffers above. SIGINT, number
// 2, gives exit code 130.
void onSignal(int sig) {
    // The negative number addresses the child's whole process group, with anything it started. The
    // second call reaches the child itself if it does not lead a group.
    for (auto& pid : gChildren)
        if (pid > 0) ::kill(-pid, SIGKILL), ::kill(pid, SIGKILL);
    // Waits until the killed children are really gone before their files are removed.
    for (auto& pid : gChildren)
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    // Set for a named temporary file alone; an unnamed one vanishes with its last descriptor.
    if (gTempPath[0]) ::unlink(gTempPath);
    if (gTempDir[0]) removeFolderRaw(AT_FDCWD, gTempDir);
    if (gScratch[0]) removeFolderRaw(AT_FDCWD, gScratch);
    static const char msg[] = "\nffhost: interrupted; no output written\n";
    // write() is allowed in a signal handler, the stdio functions are not. The length leaves out
    // the terminating zero.
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(128 + sig);
}

// The parameter is a reference to an array, so sizeof gives 4096 and not the size of a pointer.
// The terminating zero has to fit as well: 4095 characters is the longest path taken, and a longer
// one leaves the slot as it was.
void remember(char (&slot)[4096], const std::string& path) {
    if (path.size() < sizeof slot) std::memcpy(slot, path.c_str(), path.size() + 1);
}

// An unpredictable name part of six letters and digits.
std::string randomPart() {
    // 26 letters and 10 digits make the 36 of the remainder below. A name that is already taken
    // costs just another attempt, because the callers create it with calls that fail when it
    // exists.
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(std::rand());
    std::string s;
    for (unsigned char b : bytes) s.push_back(kAlphabet[b % 36]);
    return s;
}

// ".ffhost-<hash of the output's name>-": what an earlier run of the same
// output may have left behind starts with this.
std::string tempPrefix(const std::string& base) {
    // A 32-bit FNV-1a hash, whose unsigned product wraps around by design. It has to give the same
    // value in each run, since a later run finds leftovers by it. Hashing also keeps the hidden
    // name short however long the output's name is.
    uint32_t h = 2166136261u;
    for (unsigned char c : base) h = (h ^ c) * 16777619u;
    char buf[32];
    std::snprintf(buf, sizeof buf, ".ffhost-%08x-", h);
    return buf;
}

// Leftovers of killed runs of the same output: hidden temporary files and
// folders that no running ffhost holds a lock on.
void removeLeftovers(int dirFd, const std::string& prefix) {
    // A descriptor of its own: a dup would share (and move) the reading position.
    const int scan = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    // On success the stream owns the descriptor and closedir() closes it; after a failure it still
    // has to be closed here.
    DIR* dir = ::fdopendir(scan);
    if (!dir) {
        ::close(scan);
        return;
    }
    // The names are collected first and the files removed afterwards, so that the folder does not
    // change while it is being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        // O_NONBLOCK keeps the open from waiting if the name belongs to a FIFO, and O_NOFOLLOW
        // refuses a symbolic link.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // The kernel drops a lock when its holder dies, however it dies. Getting the lock
        // therefore means that no process holds it any more; LOCK_NB skips a file still in use
        // instead of waiting for it.
        if (::fstat(fd, &st) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A folder is the remains of a sequence, a regular file those of a single output.
            // Other file types are left alone.
            if (S_ISDIR(st.st_mode))
                removeFolderRaw(dirFd, name.c_str());
            else if (S_ISREG(st.st_mode))
                ::unlinkat(dirFd, name.c_str(), 0);
        }
        ::close(fd);
    }
}

// Writes all n bytes or returns false with the reason in error, which is untouched on success.
// Part of the data may have been written by then. With n of 0 it succeeds without a write.
bool writeAllFd(int fd, const uint8_t* data, size_t n, int& error) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? errno : EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// fsync, where the file supports it (pipes and terminals do not).
int syncFd(int fd) {
    // Returns 0 or an errno value, which the callers hand on to fail().
    if (::fsync(fd) == 0) return 0;
    return (errno == EINVAL || errno == EROFS || errno == ENOTSUP) ? 0 : errno;
}

// Without /proc a child could not open an unnamed file by path, nor could commit() link it to its
// name, so openRegular() then uses a named file.
bool haveProcFd() { return ::access("/proc/self/fd", X_OK) == 0; }

// The umask, read without changing it where the kernel tells it.
mode_t currentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    // umask() can be read just by setting it, so the old mask is put straight back. This is the
    // fallback when /proc is not mounted or its status file has no Umask line, because the mask
    // belongs to the whole process and is briefly wrong here.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The %d conversion of a sequence pattern: its position, length and width.
struct Conversion {
    // length covers the whole conversion from % to d: for "%04d" it is 4, with width 4 and zero
    // true.
    size_t at = std::string::npos, length = 0;
    int width = 0;
    bool zero = false;
};

// Returns true for a name with exactly one %d conversion. Another use of %, such as "%s" or a lone
// "%", makes it false, and so does a second %d; c may have been filled by then and must not be
// used.
bool findConversion(const std::string& name, Conversion& c) {
    int found = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        // "%%" stands for a literal percent sign; both characters are skipped so that "%%d" is not
        // taken for a conversion.
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = false;
        if (j < name.size() && name[j] == '0') zero = true, ++j;
        int width = 0;
        // Stopping once the width reaches 100 keeps the number from overflowing on a long row of
        // digits; the next line refuses such widths anyway.
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && width < 100)
            width = width * 10 + (name[j++] - '0');
        if (j >= name.size() || name[j] != 'd' || width > 18) return false;
        // j is at the d. In "f%04d.png" i is 1 and j is 4, which gives a length of 4 + 1 - 1 = 4.
        c = {i, j + 1 - i, width, zero};
        ++found;
        i = j;
    }
    return found == 1;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Looks at the file name alone: in "take%d/out.png" the %d is a plain part of the folder's name
// and the output is a single file.
bool isSequencePattern(const std::string& path) {
    Conversion c;
    return findConversion(fileNameOf(path), c);
}

// "f%04d.png" with 7 gives "f0007.png". A pattern without a valid conversion comes back unchanged,
// with any "%%" still doubled.
std::string sequenceName(const std::string& pattern, long long number) {
    Conversion c;
    if (!findConversion(pattern, c)) return pattern;
    std::string digits = std::to_string(number);
    // The width is a minimum: 12345 in "%04d" keeps all five digits.
    if (static_cast<int>(digits.size()) < c.width)
        digits.insert(0, size_t(c.width) - digits.size(), c.zero ? '0' : ' ');
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == c.at) {
            out += digits;
            // One less than the length, because the loop's own step adds the last one.
            i += c.length - 1;
        } else {
            // A percent sign met here belongs to a "%%" pair, as findConversion() refuses others.
            // One is written and the other skipped: "100%%_%d" with 3 gives "100%_3".
            out.push_back(pattern[i]);
            if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') ++i;
        }
    }
    return out;
}

void installSignalCleanup() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SIGKILL cannot be caught; what it leaves under a hidden name is found by removeLeftovers()
    // in a later run.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
    // Write errors are reported, not fatal: a closed pipe gives EPIPE and a
    // file over the size limit EFBIG.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Takes the first free slot; with all sixteen in use the child is not recorded. Each call needs
// its removeCleanupChild() once the child has ended, since the system may give the number to
// another process, which onSignal() would then kill.
void addCleanupChild(int pid) {
    for (auto& slot : gChildren)
        if (slot == 0) {
            slot = pid;
            return;
        }
}

// Clearing first means that a path too long for the slot leaves it empty, not pointing at the
// previous folder. An empty path turns the cleanup off.
void setCleanupFolder(const std::string& path) {
    gScratch[0] = 0;
    remember(gScratch, path);
}

void removeCleanupChild(int pid) {
    for (auto& slot : gChildren)
        if (slot == pid) slot = 0;
}

// Starts the message with the target as the user wrote it and adds the system's reason unless
// error is 0. It hides the free function of the same name inside the class, so cases with another
// exit code call ffhost::fail.
void OutputFile::fail(const std::string& what, int error) const {
    ffhost::fail(kExitOutput, target_ + ": " + what + (error ? std::string(" (") + std::strerror(error) + ")" : ""));
}

// Decides what kind of output this is and refuses a bad target before any frame is worked on. "-"
// is standard output, a %d name a sequence, an existing FIFO or device is written directly, and
// the rest goes through a temporary file that commit() puts in place.
OutputFile::OutputFile(const std::string& target, bool overwrite) : target_(target), overwrite_(overwrite) {
    if (target.empty()) ffhost::fail(kExitUsage, "no output given (-o FILE)");
    if (target == "-") {
        kind_ = Kind::Stdout;
        return;
    }
    const bool sequence = isSequencePattern(target);
    std::string path = target;
    struct stat st;
    if (!sequence && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link is written through: the file it names is made or replaced.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) fail("is a symbolic link to a file that does not exist", 0);
        // The rename in commit() would replace the link itself, so the work is done on the file
        // behind it. target_ keeps the given name for messages.
        path = real;
        std::free(real);
    }
    const size_t slash = path.find_last_of('/');
    // The folder keeps its slash, so folder_ + name is a valid path in both cases: "out/a.png"
    // splits into "out/" and "a.png", plain "a.png" into "" and "a.png".
    folder_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    base_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base_.empty()) fail("is a folder", 0);
    // Later calls work relative to this descriptor, so the temporary file and the final name stay
    // in one folder, and so on one file system, as rename and link require.
    dirFd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        // Saved at once, since building the message may change errno.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) fail("folder " + folder_ + " does not exist", 0);
        fail("folder " + (folder_.empty() ? std::string(".") : folder_) + " cannot be opened", e);
    }
    if (sequence) {
        kind_ = Kind::Sequence;
        openSequence();
        return;
    }
    if (::fstatat(dirFd_, base_.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) fail("is a folder", 0);
        // A block device needs -y like a regular file, as writing would destroy its contents. A
        // FIFO or character device such as /dev/null does not.
        if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
            if (!overwrite) ffhost::fail(kExitOutputExists, target + " exists; give -y to overwrite it");
        }
        if (!S_ISREG(st.st_mode)) {
            // FIFOs and devices are written as they are: replacing one by a
            // file would break whatever reads it.
            kind_ = Kind::Direct;
            // Not opened yet: opening a FIFO waits for its reader, and a child may be the one to
            // write it. write() opens it when first called.
            childPath_ = path;
            return;
        }
        replacing_ = true;
        // Keeps the permission bits, with set-ID and sticky bits, and drops the file type.
        // commit() applies them to the new file.
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    }
    removeLeftovers(dirFd_, tempPrefix(base_));
    openRegular();
}

void OutputFile::openRegular() {
    // An unnamed file leaves nothing behind whatever happens to ffhost; it
    // gets its name only when complete. A child writes it as /proc/self/fd/N.
    if (haveProcFd()) {
        // O_TMPFILE is used without O_EXCL, which would forbid giving the file a name later.
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // The errors listed next mean that the kernel or file system has no unnamed files, and
            // the named way is tried. Others, such as a folder without write permission, are
            // reported.
            unnamed_ = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            fail("cannot create a file in " + (folder_.empty() ? std::string("the current folder") : folder_), errno);
        }
    }
    if (!unnamed_) {
        // A hidden name no one can guess, created exclusively (never through
        // a link planted there) and locked while ffhost lives, so that the next
        // run of the same output can tell a leftover from a running job.
        for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
            // EEXIST leads to a new random name; another error ends the attempts, as a different
            // name would not help.
            tempName_ = tempPrefix(base_) + randomPart();
            fd_ = ::openat(dirFd_, tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST)
                fail("cannot create a file in " + (folder_.empty() ? std::string("the current folder") : folder_),
                     errno);
        }
        if (fd_ < 0) fail("cannot create a temporary file", EEXIST);
        ::flock(fd_, LOCK_EX | LOCK_NB);
        childPath_ = folder_ + tempName_;
        // A relative path is resolved by the handler against the current folder, which must
        // therefore not change while the slot is set.
        remember(gTempPath, childPath_[0] == '/' ? childPath_ : "./" + childPath_);
    }
    // The file's own permissions are set when it is complete (see commit):
    // a child must be able to open it for writing meanwhile.
    if (!replacing_) mode_ = 0666 & ~currentUmask();
}

void OutputFile::openSequence() {
    const std::string first = sequenceName(base_, 1);
    struct stat st;
    // The number of frames is not known yet, so this early check looks at number 1 alone; commit()
    // checks the rest. Not following links makes a dangling link count as an existing file.
    if (!overwrite_ && ::fstatat(dirFd_, first.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        ffhost::fail(kExitOutputExists, target_ + ": " + folder_ + first + " exists; give -y to overwrite it");
    removeLeftovers(dirFd_, tempPrefix(base_));
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName_ = tempPrefix(base_) + randomPart();
        if (::mkdirat(dirFd_, tempName_.c_str(), 0700) == 0) break;
        if (errno != EEXIST) fail("cannot create a folder in " + folder_, errno);
        // An empty name after the loop is the sign that all attempts failed.
        tempName_.clear();
    }
    if (tempName_.empty()) fail("cannot create a temporary folder", EEXIST);
    tempDirFd_ = ::openat(dirFd_, tempName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tempDirFd_ < 0) fail("cannot open a temporary folder", errno);
    ::flock(tempDirFd_, LOCK_EX | LOCK_NB);
    const std::string dirPath = folder_ + tempName_;
    remember(gTempDir, dirPath[0] == '/' ? dirPath : "./" + dirPath);
    // The pattern inside the hidden folder: a child given this path numbers its files there, next
    // to those of writeFrame().
    childPath_ = dirPath + "/" + base_;
}

// Without a successful commit() the temporary file or folder is removed. An unnamed file needs no
// removal; closing its descriptor discards it.
OutputFile::~OutputFile() {
    if (!committed_) {
        if (!tempName_.empty() && kind_ == Kind::Regular) ::unlinkat(dirFd_, tempName_.c_str(), 0);
        if (kind_ == Kind::Sequence && !tempName_.empty()) removeFolderRaw(dirFd_, tempName_.c_str());
    }
    // Cleared after the removal, so that a signal arriving in between still finds the path. The
    // slots belong to the whole process, which leaves room for one output with a temporary file at
    // a time.
    gTempPath[0] = 0;
    gTempDir[0] = 0;
    if (fd_ >= 0) ::close(fd_);
    if (tempDirFd_ >= 0) ::close(tempDirFd_);
    if (dirFd_ >= 0) ::close(dirFd_);
}

void OutputFile::write(const uint8_t* data, size_t n) {
    int error = 0;
    if (kind_ == Kind::Direct && fd_ < 0) {
        fd_ = ::open(childPath_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot be opened", errno);
    }
    // For a regular output this is the temporary file, so nothing shows under the final name yet.
    const int fd = kind_ == Kind::Stdout ? STDOUT_FILENO : fd_;
    if (kind_ == Kind::Sequence || fd < 0) fail("internal: not a single file", 0);
    if (!writeAllFd(fd, data, n, error)) {
        if (kind_ == Kind::Stdout)
            ffhost::fail(kExitOutput, std::string("cannot write standard output (") + std::strerror(error) + ")");
        fail("cannot be written", error);
    }
    written_ += static_cast<long long>(n);
}

void OutputFile::writeFrame(long long number, const std::vector<uint8_t>& bytes) {
    const std::string name = sequenceName(base_, number);
    // O_EXCL makes a frame number that is written twice an error instead of a silent replacement.
    const int fd = ::openat(tempDirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot create " + name, errno);
    int error = 0;
    bool ok = writeAllFd(fd, bytes.data(), bytes.size(), error);
    if (ok && (error = syncFd(fd)) != 0) ok = false;
    // Some file systems report a failed write as late as close(). An earlier error is kept, as it
    // came first.
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (!ok) fail("cannot write " + folder_ + name, error);
}

std::vector<std::string> OutputFile::sequenceFileNames() const {
    std::vector<std::string> names;
    // Opening the folder anew gives this scan its own reading position, so the function can be
    // called repeatedly, and tempDirFd_ stays open when closedir() closes the scan.
    const int scan = ::openat(tempDirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = scan >= 0 ? ::fdopendir(scan) : nullptr;
    // An unreadable folder looks like an empty one, which commit() refuses as having no frames.
    if (!dir) {
        if (scan >= 0) ::close(scan);
        return names;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

long long OutputFile::sequenceFiles() const {
    return kind_ == Kind::Sequence ? static_cast<long long>(sequenceFileNames().size()) : 0;
}

// Makes the output visible under its name; a second call after success does nothing. Each failure
// before the file is in place leaves committed_ false, so the destructor still cleans up.
void OutputFile::commit() {
    if (committed_) return;
    if (kind_ == Kind::Stdout) {
        committed_ = true;
        return;
    }
    if (kind_ == Kind::Direct) {
        // No descriptor means that write() was not called, for example because a child wrote to
        // the path itself.
        if (fd_ >= 0) {
            const int e = syncFd(fd_);
            if (e) fail("cannot be written", e);
            if (::close(fd_) != 0) {
                const int ce = errno;
                // After a failed close() the descriptor is gone as well. Resetting it keeps the
                // destructor from closing a number that may by then belong to another file.
                fd_ = -1;
                fail("cannot be written", ce);
            }
            fd_ = -1;
        }
        committed_ = true;
        return;
    }
    if (kind_ == Kind::Sequence) {
        // Two passes: the first flushes the files and looks for name conflicts, the second moves
        // them. A conflict or write error found in the first leaves the target folder untouched.
        const std::vector<std::string> names = sequenceFileNames();
        if (names.empty()) fail("no frames were written", 0);
        struct stat st;
        for (const std::string& name : names) {
            // Files a child wrote are flushed here; ffhost's own already are.
            const int fd = ::openat(tempDirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const int e = fd < 0 ? errno : syncFd(fd);
            if (fd >= 0) ::close(fd);
            if (e) fail("cannot write " + folder_ + name, e);
            if (!overwrite_ && ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                ffhost::fail(kExitOutputExists, target_ + ": " + folder_ + name + " exists; give -y to overwrite it");
        }
        for (const std::string& name : names) {
            // The flag catches a file that appeared after the check in the first pass.
            const int rc = overwrite_ ? ::renameat(tempDirFd_, name.c_str(), dirFd_, name.c_str())
                                      : ::renameat2(tempDirFd_, name.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE);
            if (rc != 0) {
                const int e = errno;
                if (e == EEXIST)
                    ffhost::fail(kExitOutputExists, target_ + ": " + folder_ + name + " appeared while ffhost worked");
                fail("cannot move " + name + " in place", e);
            }
        }
        removeFolderRaw(dirFd_, tempName_.c_str());
        gTempDir[0] = 0;
        syncFd(dirFd_);
        committed_ = true;
        return;
    }

    struct stat st;
    // Asks the file itself rather than written_, because a child may have written it without
    // passing through write().
    if (::fstat(fd_, &st) != 0 || st.st_size == 0) fail("nothing was written", 0);
    // -y keeps the replaced file's permissions and, where allowed, its owner;
    // a new file gets what the umask leaves of 0666.
    if (replacing_) (void)!::fchown(fd_, uid_, gid_);
    // Follows fchown(), which can clear the set-ID bits.
    if (::fchmod(fd_, mode_) != 0) fail("cannot set its permissions", errno);
    // The data must be on disk before the file gets its name, or a power failure could leave a
    // complete-looking name with missing contents.
    if (const int e = syncFd(fd_)) fail("cannot be written", e);
    if (unnamed_) {
        // This entry is a link to the open file; with AT_SYMLINK_FOLLOW linkat() gives that file,
        // and not the entry, a name.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (!overwrite_ || !replacing_) {
            // Linking fails when the name exists: nothing appears over a file
            // that was made meanwhile.
            if (::linkat(AT_FDCWD, self.c_str(), dirFd_, base_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const int e = errno;
                // With -y a file that appeared meanwhile may be replaced: committed_ stays false
                // and the block below takes over.
                if (e == EEXIST && !overwrite_)
                    ffhost::fail(kExitOutputExists, target_ + " appeared while ffhost worked; give -y to overwrite it");
                if (e != EEXIST) fail("cannot be created", e);
            } else {
                committed_ = true;
            }
        }
        if (!committed_) {
            // Replacing: a hidden name first, then one rename over the old file.
            std::string hidden;
            for (int attempt = 0; attempt < 100 && hidden.empty(); ++attempt) {
                // linkat() cannot replace an existing name, but a rename can, in one step: others
                // see either the old file or the new one.
                hidden = tempPrefix(base_) + randomPart();
                if (::linkat(AT_FDCWD, self.c_str(), dirFd_, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                    const int e = errno;
                    hidden.clear();
                    if (e != EEXIST) fail("cannot be created", e);
                }
            }
            if (hidden.empty()) fail("cannot be created", EEXIST);
            if (::renameat(dirFd_, hidden.c_str(), dirFd_, base_.c_str()) != 0) {
                const int e = errno;
                ::unlinkat(dirFd_, hidden.c_str(), 0);
                fail("cannot be replaced", e);
            }
            committed_ = true;
        }
    } else {
        const int rc = overwrite_ ? ::renameat(dirFd_, tempName_.c_str(), dirFd_, base_.c_str())
                                  : ::renameat2(dirFd_, tempName_.c_str(), dirFd_, base_.c_str(), RENAME_NOREPLACE);
        if (rc != 0) {
            const int e = errno;
            if (e == EEXIST)
                ffhost::fail(kExitOutputExists, target_ + " appeared while ffhost worked; give -y to overwrite it");
            fail("cannot be renamed into place", e);
        }
        committed_ = true;
        // The hidden name no longer exists, so the handler has nothing left to unlink.
        gTempPath[0] = 0;
    }
    // The new name is an entry in the folder, so the folder has to be flushed too before the
    // result counts as lasting.
    if (const int e = syncFd(dirFd_)) fail("cannot be written", e);
    if (::close(fd_) != 0) {
        const int e = errno;
        fd_ = -1;
        fail("cannot be written", e);
    }
    fd_ = -1;
}

}  // namespace ffhost
