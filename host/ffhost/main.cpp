// SPDX-License-Identifier: MIT
// ffhost: a command-line FreeFrame 1.0 host. Lists and describes plug-ins,
// runs one over still images and videos, and draws a gallery of all of them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "failure.h"
#include "output_file.h"

namespace ffhost {

// Zero or less silences note() and warn(). The failure messages that main() prints do not look at
// it, so errors still reach stderr.
int gVerbosity = 1;

// Goes to stderr because stdout may be carrying a command's result, or the output itself when the
// target is "-".
void note(const std::string& line) {
    if (gVerbosity > 0) std::fprintf(stderr, "ffhost: %s\n", line.c_str());
}
void warn(const std::string& line) {
    if (gVerbosity > 0) std::fprintf(stderr, "ffhost: warning: %s\n", line.c_str());
}

namespace {

// The layout of this text matters: printCommandHelp() cuts sections out of it. A command's heading
// is a line of two spaces, "ffhost", a space and the name; its section runs to the next such line
// or to the first line that starts in column one. Text that belongs to a command must therefore be
// indented and must not start like a heading. A closing parenthesis directly followed by a double
// quote would end the raw string.
const char kHelp[] = R"(Usage: ffhost COMMAND [ARGUMENTS]

A FreeFrame 1.0 host for the command line: runs video effect plug-ins on still
images and videos, with up to three inputs for the plug-ins that take them.

Commands:
  ffhost list [--json] [DIR...]
      One line per FreeFrame plug-in found in the DIRs (default: the plug-in
      folders below): file, name, unique ID, version, description. --json
      prints a JSON array of objects with these fields instead.

  ffhost info [--json] PLUGIN
      Identity, description, about text, capabilities, where function code 16
      leaves the result, and the parameter table (index, name, default,
      display text of the default); --json prints them as one JSON object.

  ffhost run PLUGIN -i IN1 [-i IN2 [-i IN3]] -o OUT [OPTIONS]
      Runs the effect over the inputs and writes OUT.

      -i FILE           an input: a still image, a video or numbered images
                        (a name with %d or %04d, such as frames/%04d.png; the
                        first may have any number from 0 to 4). PNG and JPEG
                        are decoded by ffhost itself, every other format by
                        ffmpeg (BMP, TGA, TIFF, PNM, PSD, QOI, WebP, ... and
                        video). An image with more than one frame (animated
                        GIF or PNG) is a video. FILE may be a FIFO, /dev/stdin
                        or - (standard input): such inputs are read once, into
                        an unnamed temporary file in $TMPDIR. Inputs of
                        another size or shape are fitted to the output frame
                        (see --fit). A video that ends first holds its last
                        frame; a still image is used for every frame; other
                        videos are taken frame by frame at the times of the
                        first video.
      -o FILE           the output: .png, .jpg/.jpeg, .bmp or .tga write one
                        still image (or, with %d or %04d in the name, one
                        numbered image per frame from 1 on); any other
                        extension is a video that ffmpeg encodes, its format
                        chosen by the extension. - writes to standard output
                        (give -f). An existing FIFO or device is written as
                        it is.
      -f FORMAT         the output format: png, jpg, bmp, tga, or an ffmpeg
                        format name (matroska, mp4, gif, ...), in place of
                        the one the extension names.
      -ss TIME, -t TIME before an -i: start that input at TIME and use TIME
                        of it; before -o or after the last input: the same
                        for the output (its start moves every video input).
                        TIME is seconds (2.5), with a unit (2.5s, 250ms), or
                        [HH:]MM:SS[.frac].
      -framerate RATE   before an -i of numbered images: their frame rate
                        (default 25).
      -s WxH            the output size (default: the first input's); the
                        output's pixels are then square.
      --fit stretch|letterbox|crop
                        how inputs of another shape fill the output frame:
                        stretched over it (default), whole with black bars,
                        or filling it with the overhang cut off evenly.
                        Shapes are compared as displayed (sample aspect
                        ratio included).
      -p NAME=VALUE     sets a parameter, by name (any case) or index. Values
                        are nominally 0..1; others are passed on with a warning
                        (the plug-in clamps them). A parameter given twice
                        takes the last value, with a warning.
      -p NAME=A:B       ramps the parameter linearly from A on the first frame
                        to B on the last.
      -p NAME=TIME:VALUE,TIME:VALUE,...
                        keyframes: the value at each TIME of the output (such
                        as "Brightness=0s:0.2,2s:0.8"), linear in between,
                        held before the first and after the last.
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
      -c:v CODEC        video encoder for ffmpeg (default: the format's).
      -pix_fmt FORMAT   pixel format of the encoded video (default yuv420p for
                        .mp4, .m4v, .mov, .mkv and .webm with the default
                        encoder, else the encoder's choice).
      -crf N, -b:v RATE, -preset NAME, -tune NAME, -profile:v NAME, -g N,
      -maxrate RATE, -minrate RATE, -bufsize SIZE, -bf N, -q:v N, -level L,
      -b:a RATE, -ar RATE, -ac N, -movflags FLAGS, -x264-params P,
      -x265-params P, -tag:v TAG, -threads N, -qp N
                        passed to ffmpeg's encoder as they are.
      --encoder-option NAME=VALUE
                        any other ffmpeg output option, passed as -NAME VALUE
                        (not those ffhost sets itself: inputs, mapping,
                        filters, timing, format).
      -c:a CODEC        audio encoder, or copy. By default the first video
                        input's audio is copied where its codec fits the
                        format, else encoded as the format wants; a format
                        without audio (such as GIF) gets none. The audio is
                        cut to the video's length, never the video to the
                        audio's.
      -an               no audio.
      -y                overwrite OUT if it exists (keeping its permissions).
      --max-pixels N|WxH
                        the largest input that is decoded, in pixels
                        (default 16384x16384), checked from the file's header
                        before its pixels are decoded.
      -progress URL     writes key=value progress blocks (frame, total_frames,
                        fps, out_time_us, out_time, speed, progress=continue
                        or end) every half second to a file, or to pipe:1
                        (-), pipe:2 or pipe:N.
      -q, --quiet       errors only: no notes, warnings or summary.
      -v, --verbose     also the ffmpeg command lines and what ffhost
                        decided (format, pixels, audio). ffmpeg's level names
                        are taken too: -v quiet|error|warning|info|verbose.
      -h, --help        this part of the help.
      Pixels reach the plug-in in its own byte order, blue, green, red
      (, alpha), whatever the file's order, and are converted back.
      Video metadata is kept: frames are turned upright as the display
      rotation says; the output keeps the first input's sample aspect ratio
      (unless -s); each video is turned into RGB with its own colour matrix
      and range (untagged HD as BT.709, smaller as BT.601), and the output is
      encoded and tagged with the first video's matrix, range, primaries and
      transfer; the first video's frame rate is the output's, and a variable
      frame rate keeps every frame's own time.
      A chain: ffhost run PLUGIN -i IN... [-p ...] --then PLUGIN2 [-i IN...]
      [-p ...] ... -o OUT
      --then PLUGIN     adds a stage, a plug-in instance of its own whose
                        image 1 is the previous stage's result. -p, --call
                        and -i after a --then belong to that stage (its -i
                        are its images 2 and 3); every other option is the
                        run's, wherever it stands. Each stage runs on the
                        whole frame in turn (keys that find a colour from the
                        frame, blurs and chokes need all of it), handing its
                        result buffer to the next without a copy: the bytes
                        are those of the stages run one after the other.
      --preset NAME     starts with a preset: its plug-in (PLUGIN, which
                        comes first, may then be left out) or chain, and
                        parameter values. A -p before the first --then goes
                        to the first of the preset's stages that has the
                        parameter and replaces the preset's value. NAME is a
                        file path, or a NAME.preset file (case, spaces, '_'
                        and '-' alike) in $FFHOST_PRESET_PATH (colon-
                        separated), then PREFIX/share/ffhost/presets beside
                        ffhost. Shipped: "green screen", "blue screen",
                        "luma key on white" (-i BACKGROUND -i SUBJECT). A
                        preset is `name = value` lines: `plugin = NAME`
                        first, parameters (by name or index), `then = NAME`
                        for each further stage and its parameters; `#`
                        starts a comment.

  ffhost gallery [-o FILE] [-y] [DIR...]
      Runs every plug-in found (in the DIRs, default: the plug-in folders)
      with its defaults, and this pack's keys also with a second telling
      setting, on sample images made in code, and writes one labelled contact
      sheet PNG (default: gallery.png).

  ffhost pick IMAGE X,Y[,RADIUS] | auto
      A colour from a still image: the mean of the square of side
      2 x RADIUS + 1 (default 0: one pixel) around X,Y (whole pixels, 0,0 at
      the top left, cut at the edges; each channel rounded to the nearest
      byte, halves up), or with auto the most frequent value of each channel
      (the lowest of equally frequent ones), the key colour VekKeyChroma3
      finds. Prints the colour, then for each plug-in of this pack in the
      plug-in folders that takes a colour its three -p options, with the
      shortest values that give exactly these bytes.

  ffhost help | -h | --help        this text
  ffhost help COMMAND              the part of this text about COMMAND, as
                                   ffhost COMMAND --help
  ffhost --version                 the version

Plug-in folders, searched in this order: each folder in $FFHOST_PLUGIN_PATH
(colon-separated), then PREFIX/lib/freeframe beside the installed ffhost, the
build tree's plug-in folder when ffhost runs from the build tree, and
~/.local/lib/freeframe, where a per-user install puts them. PLUGIN is a path
when it has a slash (./X.so for a file in the current folder), else a file name
with or without .so, a plug-in name or a unique ID (any case) found in these
folders. Each plug-in file is first loaded and queried in a child process: one
that crashes, hangs (10 s) or gives impossible answers there is refused, or
skipped with a warning when a folder is scanned.

ffmpeg and ffprobe are looked up on PATH, or taken from $FFHOST_FFMPEG and
$FFHOST_FFPROBE. They are needed for video and for still formats other than
PNG and JPEG.

Progress (frames done of all, frames per second, time left) is shown on
stderr when stderr is a terminal; a summary line is printed (unless -q).

The output appears only when complete: it is made as an unnamed file in OUT's
folder (or under a hidden, unpredictable name created exclusively, where the
file system has no unnamed files), flushed to disk and then given its name;
numbered images are made in a hidden folder beside them and moved in place at
the end. A failure, an interruption or a killed ffhost leaves nothing that
looks like output; what a killed run left under a hidden name is removed by
the next run of the same output. ffmpeg runs in a process group of its own and
dies with ffhost. The encoder's count of the frames it wrote is checked
against the frames ffhost gave it.

Exit codes:
  0    success
  1    usage: unknown command or option, missing or bad value, unknown
       parameter name (the valid ones are listed), bad input count
  2    plug-in not found, not a FreeFrame plug-in, or refusing the job (depth,
       instance, function code 16 for a plug-in not of this pack)
  3    an input cannot be read, is truncated or corrupt (the message names
       the format and the fault), or is larger than --max-pixels
  4    the output exists and -y was not given
  5    the output cannot be written or encoded (a full disk, a file over
       the size limit, an encoder that wrote fewer frames than it was given,
       a format ffmpeg does not know), or standard output cannot be written
  6    ffmpeg or ffprobe is needed but cannot be started
  7    the plug-in failed a frame
  128+N  stopped by signal N (130 for Ctrl-C, 131 for Ctrl-\); no output is
       left behind
)";

}  // namespace
}  // namespace ffhost

namespace ffhost {
namespace {

// The part of the help about one command: its lines up to the next command.
bool printCommandHelp(const std::string& command) {
    const std::string text = kHelp;
    // The newline in front ties the match to the start of a line, and the space behind stops a
    // short name from matching a longer one: "ru" does not find "run". The first match counts, so
    // for "help" it is the line "ffhost help | -h | --help".
    const std::string head = "\n  ffhost " + command + " ";
    size_t start = text.find(head);
    // Second try, for a heading that is nothing but the command's name, with the line ending right
    // after it.
    if (start == std::string::npos) start = text.find("\n  ffhost " + command + "\n");
    // Lets main() turn an unknown name into a usage error.
    if (start == std::string::npos) return false;
    // Steps over the newline that anchored the search, so that the section starts with the
    // heading's own indentation.
    ++start;
    size_t end = start;
    // Moves end from one line start to the next. The heading's own line is passed before the first
    // test, otherwise it would end its own section at once.
    for (;;) {
        const size_t nl = text.find('\n', end);
        // The text ran out without another heading: the section takes everything up to the end.
        if (nl == std::string::npos) {
            end = text.size();
            break;
        }
        end = nl + 1;
        // 9 is the length of "  ffhost " (two spaces, six letters, one space). Blank lines are let
        // through, as they can separate paragraphs of one section; the ones left at its end are
        // trimmed below.
        if (text.compare(end, 9, "  ffhost ") == 0 || (end < text.size() && text[end] != ' ' && text[end] != '\n'))
            break;
    }
    // end stands at a line start, so the section closes with a newline. The loop below drops
    // surplus ones until a single newline is left: "text\n\n\n" becomes "text\n".
    std::string section = text.substr(start, end - start);
    while (section.size() > 1 && section[section.size() - 2] == '\n') section.pop_back();
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // fputs to read it through c_str().
    std::fputs(("Usage:\n" + section +
                "\nffhost --help describes the plug-in folders, ffmpeg, the output files and the exit codes.\n")
                   .c_str(),
               stdout);
    return true;
}

// Standard output is checked like any output: a full disk or a closed pipe
// is an error, not a success. stdout writes through this function, which
// keeps the reason of the first failed write (stdio keeps only a flag).
int gStdoutError = 0;

// The write callback of the stream that checkStdoutWrites() installs. It uses the descriptor
// directly, since printing to stdout from here would come back into this function. The loop is
// needed because write() may take part of the data, for example 4096 of 10000 bytes, and the rest
// has to follow from data + done.
ssize_t writeStdout(void*, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(STDOUT_FILENO, data + done, n - done);
        // A signal arrived before anything was written; the same bytes are tried again.
        if (w < 0 && errno == EINTR) continue;
        // Zero bytes written for a nonzero request counts as an error too, since repeating it
        // might go on forever. It sets no errno, hence EIO.
        if (w <= 0) {
            // The first reason is kept; later failures are often mere consequences of it.
            // checkedStdout() puts it into the message.
            if (!gStdoutError) gStdoutError = w < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(n);
}

// Replaces stdout by a stream over writeStdout(), so that printf and fputs elsewhere need no
// checks of their own. If the stream cannot be made, the old stdout stays and checkedStdout() has
// just the stdio error flag to go by.
void checkStdoutWrites() {
    // Zeroing leaves the read, seek and close callbacks null: the stream can be written, and
    // closing it would not close descriptor 1.
    cookie_io_functions_t io{};
    io.write = writeStdout;
    // The new stream is given the usual buffering of stdout: by line on a terminal, so that text
    // shows up at once, and in blocks elsewhere.
    if (FILE* f = ::fopencookie(nullptr, "w", io)) {
        // Anything already buffered in the old stream goes out first, or it would appear after
        // later text.
        std::fflush(stdout);
        ::setvbuf(f, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
        // glibc declares stdout as an ordinary variable, which makes this assignment possible.
        stdout = f;
    }
}

// Takes the exit code a command ended with and returns the one to exit with. It has to run after
// the last print, as text printed later would go unchecked.
int checkedStdout(int code) {
    // Short output may still sit wholly in the buffer, so this flush can be the first real write,
    // and the first to meet a full disk.
    const bool flushed = std::fflush(stdout) == 0;
    // The flush reports its own failure, while ferror() and gStdoutError remember those of earlier
    // writes, whose data is no longer in the buffer.
    if (!flushed || std::ferror(stdout) || gStdoutError) {
        // EIO stands in where stdio saw an error but writeStdout() recorded no reason, as can
        // happen when the stream was not replaced.
        std::fprintf(stderr, "ffhost: cannot write standard output (%s)\n",
                     std::strerror(gStdoutError ? gStdoutError : EIO));
        // A command that already failed keeps its own code, which says more about the cause;
        // success alone is turned into an output error.
        return code == kExitOk ? kExitOutput : code;
    }
    return code;
}

}  // namespace
}  // namespace ffhost

// Sets up signals and stdout, takes the first argument as the command and hands the rest to it. A
// command reports trouble by its return value or by a Failure, which carries both the message and
// the exit code; both ways end here, so the process exit status is decided in this function or in
// the signal handler.
int main(int argc, char** argv) {
    using namespace ffhost;
    // Comes before any command can create a temporary file or start a child, so that there is no
    // time in which an interruption would leave one behind.
    installSignalCleanup();
    // Has to precede the first print to stdout, or that text would bypass the recorded error.
    checkStdoutWrites();
    Args args(argv + 1, argv + argc);
    // Without arguments the help is an error message: it goes to stderr with the usage code. When
    // asked for with --help it goes to stdout with code 0.
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const std::string command = args[0];
    // From here on args holds just what follows the command, which is what the command functions
    // and the help lookup expect.
    args.erase(args.begin());
    int code = kExitOk;
    try {
        // Looked for anywhere among the arguments and before the command parses them, so "ffhost
        // run -i a.png --help" prints help and runs nothing.
        const bool wantsHelp = std::find(args.begin(), args.end(), "--help") != args.end() ||
                               std::find(args.begin(), args.end(), "-h") != args.end();
        if (command == "help" || command == "-h" || command == "--help") {
            // A name is taken after the word "help" alone: "ffhost help run" prints one section,
            // "ffhost --help run" the whole text. Arguments after the name are ignored.
            if (!args.empty() && command == "help") {
                if (!printCommandHelp(args[0]))
                    fail(kExitUsage, "no command '" + args[0] + "' (ffhost --help lists the commands)");
            } else {
                std::fputs(kHelp, stdout);
            }
        } else if (command == "--version") {
            std::printf("ffhost %s\n", FFHOST_VERSION);
        } else if (wantsHelp && (command == "list" || command == "info" || command == "run" || command == "gallery" ||
                                  command == "pick")) {
            // The result needs no test, as each of the five names in the condition has a heading
            // in kHelp. A new command needs a heading there, its name in that condition and a
            // branch below.
            printCommandHelp(command);
        } else if (command == "list") {
            code = commandList(args);
        } else if (command == "info") {
            code = commandInfo(args);
        } else if (command == "run") {
            code = commandRun(args);
        } else if (command == "gallery") {
            code = commandGallery(args);
        } else if (command == "pick") {
            code = commandPick(args);
        } else {
            // An unknown command followed by --help ends here as well, since the help branch above
            // accepts known names alone.
            fail(kExitUsage, "unknown command '" + command + "' (ffhost --help lists the commands)");
        }
    } catch (const Failure& f) {
        // Pushes out what the command printed before it failed, so that on a terminal the error
        // message comes after it.
        std::fflush(stdout);
        std::fprintf(stderr, "ffhost: %s\n", f.message.c_str());
        // Skips checkedStdout(): the failure's own code stands even if stdout had trouble too.
        return f.code;
    } catch (const std::exception& e) {
        // Catches what the standard library throws, such as std::bad_alloc, so that the program
        // ends with a message and an exit code rather than by std::terminate. The code is shared
        // with usage errors.
        std::fprintf(stderr, "ffhost: internal error: %s\n", e.what());
        return kExitUsage;
    }
    // Reached when no exception was thrown. A command may have returned success while its text is
    // still in the buffer, so the last word belongs to this check.
    return checkedStdout(code);
}
