// SPDX-License-Identifier: MIT
// Output files. Nothing is overwritten without -y; nothing that looks like
// output exists before the output is complete; every write is checked and the
// data is on disk (fsync) before the output gets its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffhost {

// True when `path` names a numbered sequence of files: its file name holds one
// %d, %Nd or %0Nd (and %% for a percent sign).
bool isSequencePattern(const std::string& path);

// The file name of frame `number` of a sequence pattern.
std::string sequenceName(const std::string& pattern, long long number);

class OutputFile {
public:
    enum class Kind {
        Regular,   // a new or replaced regular file, made unnamed (O_TMPFILE) or under a
                   // hidden temporary name, and put in place by commit()
        Direct,    // an existing FIFO or device: written as it is, never replaced
        Stdout,    // "-": ffhost's standard output
        Sequence,  // numbered files, made in a hidden folder and moved in place by commit()
    };

    // Throws Failure: kExitOutputExists when the target (or frame 1 of a
    // sequence) exists and !overwrite; kExitOutput when its folder does not
    // exist, it is a folder, or nothing can be created there. Removes what an
    // earlier, killed run of the same output left behind.
    OutputFile(const std::string& target, bool overwrite);
    ~OutputFile();  // discards an output that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Kind kind() const { return kind_; }
    const std::string& target() const { return target_; }

    // Regular: the descriptor of the file being made, which a child process
    // writes through as /proc/self/fd/N. -1 for the other kinds.
    int descriptor() const { return fd_; }
    // The path a child process writes to: Direct: the target; Sequence: the
    // pattern inside the hidden folder; Regular without O_TMPFILE: the
    // temporary name. Empty when the child writes through descriptor().
    const std::string& childPath() const { return childPath_; }
    // A temporary name ffmpeg may print in its messages, to be replaced by the target.
    const std::string& temporaryName() const { return tempName_; }

    // Regular, Direct and Stdout: appends bytes. Throws Failure(kExitOutput).
    void write(const uint8_t* data, size_t n);
    // Sequence: writes frame `number` as one complete file.
    void writeFrame(long long number, const std::vector<uint8_t>& bytes);
    // Sequence: the files made so far (by writeFrame or by a child).
    long long sequenceFiles() const;

    // Flushes everything to disk and gives the output its name(s).
    // Throws Failure (kExitOutputExists when the target appeared meanwhile).
    void commit();

private:
    void openRegular();
    void openSequence();
    void fail(const std::string& what, int error) const;
    std::vector<std::string> sequenceFileNames() const;

    std::string target_;
    std::string folder_;    // with a trailing '/', or empty for the current folder
    std::string base_;      // the target's file name (or pattern)
    std::string tempName_;  // the hidden temporary file or folder name, if any
    std::string childPath_;
    Kind kind_ = Kind::Regular;
    bool overwrite_ = false;
    bool replacing_ = false;  // a regular file of the name exists and is replaced
    unsigned mode_ = 0;
    unsigned uid_ = 0, gid_ = 0;
    bool unnamed_ = false;  // O_TMPFILE
    int dirFd_ = -1;
    int fd_ = -1;
    int tempDirFd_ = -1;
    long long written_ = 0;
    bool committed_ = false;
};

// Signals remove the temporary output and stop the child processes before
// ffhost exits.
void installSignalCleanup();
void addCleanupChild(int pid);
void removeCleanupChild(int pid);
// A scratch folder of ffhost's own, removed on a signal ("" for none).
void setCleanupFolder(const std::string& path);

}  // namespace ffhost
