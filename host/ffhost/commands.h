// The ffhost commands. Each returns the exit code or throws Failure.
#pragma once

#include <string>
#include <vector>

namespace ffhost {

using Args = std::vector<std::string>;

int commandList(const Args& args);
int commandInfo(const Args& args);
int commandRun(const Args& args);
int commandGallery(const Args& args);
int commandPick(const Args& args);

// Output files: nothing is overwritten without -y, and the output appears
// only when complete, renamed from a temporary file beside it.
class OutputFile {
public:
    // Throws Failure(kExitOutputExists) when `target` exists and !overwrite,
    // Failure(kExitUsage) when its folder does not exist.
    OutputFile(const std::string& target, bool overwrite);
    ~OutputFile();  // removes the temporary file unless committed
    const std::string& temporaryPath() const { return temp_; }
    const std::string& target() const { return target_; }
    // Renames the temporary file onto the target. Throws Failure.
    void commit();

private:
    std::string target_, temp_;
    bool overwrite_, committed_ = false;
};

// Signals remove the temporary output (and stop a child ffmpeg) before ffhost exits.
void installSignalCleanup();
void setCleanupChild(int pid);

}  // namespace ffhost
