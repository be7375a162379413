// ffhost: a command-line FreeFrame 1.0 host. Lists and describes plug-ins,
// runs one over still images and videos, and draws a gallery of all of them.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "failure.h"

namespace ffhost {

void note(const std::string& line) { std::fprintf(stderr, "ffhost: %s\n", line.c_str()); }
void warn(const std::string& line) { std::fprintf(stderr, "ffhost: warning: %s\n", line.c_str()); }

namespace {

const char kHelp[] = R"(Usage: ffhost COMMAND [ARGUMENTS]

A FreeFrame 1.0 host for the command line: runs video effect plug-ins on still
images and videos, with up to three inputs for the plug-ins that take them.

Commands:
  ffhost list [DIR...]
      One line per FreeFrame plug-in found in the DIRs (default: the plug-in
      folders below): file, name, unique ID, version, description.

  ffhost info PLUGIN
      Identity, description, about text, capabilities, where function code 16
      leaves the result, and the parameter table (index, name, default,
      display text of the default).

  ffhost run PLUGIN -i IN1 [-i IN2 [-i IN3]] -o OUT [OPTIONS]
      Runs the effect over the inputs and writes OUT.

      -i FILE           an input: a still image (PNG, JPEG, BMP, TGA, and the
                        other formats stb_image reads) or a video (anything
                        ffmpeg decodes). Inputs of another size than the first
                        are scaled to its size. A video that ends first holds
                        its last frame; a still image is used for every frame;
                        videos are resampled to the first video's frame rate.
      -o FILE           the output: .png, .jpg/.jpeg, .bmp or .tga write one
                        still image; any other extension is a video that
                        ffmpeg encodes (its container chosen by the extension).
      -p NAME=VALUE     sets a parameter, by name (any case) or index. Values
                        are nominally 0..1; others are passed on with a warning
                        (the plug-in clamps them).
      -p NAME=A:B       ramps the parameter linearly from A on the first frame
                        to B on the last.
      --depth 24|32     pixel size handed to the plug-in (default 32; 32-bit
                        output keeps the alpha channel in PNG and TGA files).
      --call multi|copy|frame
                        how frames reach the plug-in: function code 16 (multi,
                        the default for this pack's plug-ins and the only way
                        to give them two or three inputs), processFrameCopy
                        (copy, the default for other plug-ins) or processFrame
                        (frame, in place, one input).
      --frames N        number of frames to make: cuts videos short, holds the
                        last frames beyond their end, or repeats still inputs
                        (default: until the longest video ends; 1 for stills).
      -c:v CODEC        video encoder for ffmpeg (default: the container's).
      -pix_fmt FORMAT   pixel format of the encoded video (default yuv420p for
                        .mp4, .m4v, .mov, .mkv and .webm with the default
                        encoder, else ffmpeg's choice).
      -an               no audio (default: the first video input's audio is
                        carried along, encoded as the container wants).
      -y                overwrite OUT if it exists.
      Pixels reach the plug-in in its own byte order, blue, green, red
      (, alpha), whatever the file's order, and are converted back.

  ffhost gallery [-o FILE] [-y] [DIR...]
      Runs every plug-in found (in the DIRs, default: the plug-in folders)
      with its defaults, and this pack's keys also with a second telling
      setting, on sample images made in code, and writes one labelled contact
      sheet PNG (default: gallery.png).

  ffhost help | -h | --help        this text
  ffhost --version                 the version

Plug-in folders, searched in this order: each folder in $FFHOST_PLUGIN_PATH
(colon-separated), then PREFIX/lib/freeframe beside the installed ffhost, the
build tree's plug-in folder when ffhost runs from the build tree, and
~/.local/lib/freeframe, where a per-user install puts them. PLUGIN is a file
path, or a file name without .so, a plug-in name or a unique ID (any case)
found in these folders.

ffmpeg and ffprobe are looked up on PATH, or taken from $FFHOST_FFMPEG and
$FFHOST_FFPROBE. They are needed for video only.

Progress (frames done of all, frames per second, time left) is shown on
stderr when stderr is a terminal; a summary line is always printed. The output
is written to a temporary file beside OUT and renamed when complete, so a
failure or an interruption leaves no partial output.

Exit codes:
  0    success
  1    usage: unknown command or option, missing or bad value, unknown
       parameter name (the valid ones are listed), bad input count
  2    plug-in not found, not a FreeFrame plug-in, or refusing the job (depth,
       instance, function code 16 for a plug-in not of this pack)
  3    an input cannot be read or decoded
  4    the output exists and -y was not given
  5    the output cannot be written or encoded
  6    ffmpeg or ffprobe is needed but cannot be started
  7    the plug-in failed a frame
  128+N  stopped by signal N (130 for Ctrl-C); no output is left behind
)";

}  // namespace
}  // namespace ffhost

int main(int argc, char** argv) {
    using namespace ffhost;
    installSignalCleanup();
    Args args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "help" || command == "-h" || command == "--help") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (command == "--version") {
            std::printf("ffhost %s\n", FFHOST_VERSION);
            return kExitOk;
        }
        if (command == "list") return commandList(args);
        if (command == "info") return commandInfo(args);
        if (command == "run") return commandRun(args);
        if (command == "gallery") return commandGallery(args);
        fail(kExitUsage, "unknown command '" + command + "' (ffhost --help lists the commands)");
    } catch (const Failure& f) {
        std::fflush(stdout);
        note(f.message);
        return f.code;
    } catch (const std::exception& e) {
        note(std::string("internal error: ") + e.what());
        return kExitUsage;
    }
}
