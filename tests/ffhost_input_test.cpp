// SPDX-License-Identifier: MIT
// ffhost's inputs and plug-ins from the adversary's side: damaged, truncated,
// oversized and animated images of every format it reads, inputs that can be
// read only once (FIFOs, pipes, standard input), and plug-ins that crash, hang
// or answer nonsense. The hostile files are made here, a few bytes each.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ffhost_support.h"
#include "test_support.h"

// Drives the real ffhost binary as a separate process, so a crash or a hang shows up as a result
// instead of taking the test program down. The tests build their inputs byte by byte or with
// ffmpeg in a folder of their own, start ffhost through the fixture, and judge exit code, messages
// and output files. Pixel checks go through a plug-in that inverts colours, and the inversion is
// undone before comparing with the source image. The expected exit codes follow one scheme: 1 for
// a command line that cannot be carried out, 2 for a plug-in that cannot be used, 3 for an input
// that is refused. Tests that need ffmpeg skip themselves, or leave that part out, when it is
// missing.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ffhosttest::readFile;
using Bytes = std::string;

// A program that could not be started keeps exitCode -1 and empty texts. One ended by a signal
// gets 128 plus the signal number, so neither can be mistaken for an exit code the tests expect
// from ffhost.
struct RunResult {
    int exitCode = -1;  // -2: still running after the time limit, killed
    std::string out, err;
};

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the function returns. On a FIFO the open blocks until a reader appears, which is why the FIFO
// tests call this from a second thread.
void writeFile(const fs::path& p, const Bytes& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Both tools must start and exit with 0; if ffmpeg fails, the shell does not try ffprobe and the
// answer is already false.
bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// Settings for one launch. The defaults give the child an empty standard input, the inherited
// environment, the current folder and two minutes. The small makers below each change one field,
// so a call names just what differs.
struct Launch {
    std::vector<std::string> env;
    fs::path stdinFile = "/dev/null";
    fs::path cwd;
    int stdinFd = -1;    // used instead of stdinFile when set
    int seconds = 120;   // a run that takes longer has hung
};

// The entry is a complete NAME=value string; run() puts it after the variables inherited from the
// test program.
Launch withEnv(std::string entry) {
    Launch l;
    l.env.push_back(std::move(entry));
    return l;
}
Launch withStdin(const fs::path& file) {
    Launch l;
    l.stdinFile = file;
    return l;
}
// The descriptor stays the caller's: run() duplicates it in the child only, so the caller still
// has to close its own copy afterwards.
Launch withStdinFd(int fd) {
    Launch l;
    l.stdinFd = fd;
    return l;
}
Launch inFolder(const fs::path& cwd) {
    Launch l;
    l.cwd = cwd;
    return l;
}
Launch withinSeconds(int seconds) {
    Launch l;
    l.seconds = seconds;
    return l;
}

class FfhostInputTest : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process number together keep parallel runs of the test program out of each
        // other's files. A folder left by an earlier process with the same number is cleared
        // before use.
        dir = fs::path(testing::TempDir()) / ("ffhost_input_" + std::string(info->name()) + "_" +
                                              std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // After a failure the folder stays, so the images that caused it can be looked at.
        if (!HasFailure()) fs::remove_all(dir);
    }

    fs::path at(const std::string& name) const { return dir / name; }

    // Starts argv[0], found through PATH if it has no slash, and waits for it within the time
    // limit. Output goes to files, not pipes: the parent only polls and reads nothing meanwhile,
    // so a child writing much text would block on a full pipe and look hung. argv is taken by
    // value because the spawn call needs writable character pointers that live until it returns.
    RunResult run(std::vector<std::string> argv, const Launch& how = {}) const {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The file actions run in the child in the order they are added. dup2 onto descriptor 0
        // also yields a copy without the close-on-exec flag, so a pipe end opened with O_CLOEXEC
        // still reaches the child as standard input.
        if (how.stdinFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, how.stdinFd, 0);
        else
            posix_spawn_file_actions_addopen(&fa, 0, how.stdinFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, at("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, at("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Comes after the three redirections, so a relative stdin path is still looked up from the
        // test program's folder and not from the child's new one.
        if (!how.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, how.cwd.c_str());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), how.env.begin(), how.env.end());
        // The pointers are taken only once envStrings is complete. Adding a string later could
        // move the others in memory and leave pointers to freed or moved text.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        RunResult r;
        const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(how.seconds);
        int st = 0;
        // With WNOHANG, waitpid answers 0 as long as the child runs, so the loop wakes every 5 ms
        // to look at the clock. The steady clock keeps the limit right when the system time is
        // changed.
        while (waitpid(pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // SIGKILL cannot be caught, so this blocking wait ends soon; without it the killed
                // child would remain as a zombie.
                waitpid(pid, &st, 0);
                r.exitCode = -2;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The shell's convention for signals: a segmentation fault, signal 11, becomes 139. The
        // marker -2 is kept, because st then describes the kill and not the program's own end.
        if (r.exitCode != -2) r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = readFile(at("stdout.txt"));
        r.err = readFile(at("stderr.txt"));
        fs::remove(at("stdout.txt"));
        fs::remove(at("stderr.txt"));
        return r;
    }

    RunResult ffhost(std::vector<std::string> args, const Launch& how = {}) const {
        args.insert(args.begin(), FFHOST_PATH);
        return run(args, how);
    }

    // What ffhost hands a plug-in for `input`, as RGBA: the fixture plug-in
    // inverts the colours in place (processFrame) and keeps alpha.
    struct Decoded {
        // Kept beside the pixels so that a test can check the exit code first and print the error
        // text. After a failed run or an unreadable output, w and h are not to be relied on and
        // rgba is empty.
        RunResult result;
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
    };
    // Runs the inverting plug-in over the input, loads the PNG it wrote and inverts the colours
    // back: a source value of 200 is stored as 55 and returns as 255 - 55 = 200. The extra
    // arguments go last on the command line. Callers check result.exitCode before they look at the
    // pixels.
    Decoded decodedByFfhost(const std::string& input, const Launch& how = {},
                            const std::vector<std::string>& extra = {}) const {
        Decoded d;
        // The command has no -y, and an image left by an earlier call in the same test could
        // otherwise pass for the new one.
        fs::remove(at("decoded.png"));
        std::vector<std::string> args = {"run", std::string(VEK_FIXTURE_DIR) + "/TestInvert.so", "--call", "frame",
                                         "-i", input, "-o", at("decoded.png").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        d.result = ffhost(args, how);
        if (d.result.exitCode != 0) return d;
        int c = 0;
        // The final 4 asks stb for RGBA whatever the file stores, so a PNG without alpha comes
        // back with alpha 255. The file's own channel count lands in c, which nothing needs.
        stbi_uc* px = stbi_load(at("decoded.png").c_str(), &d.w, &d.h, &c, 4);
        if (!px) return d;
        d.rgba.assign(px, px + size_t(d.w) * d.h * 4);
        stbi_image_free(px);
        // Each fourth byte is alpha, which the plug-in leaves alone, so it is not inverted back.
        for (size_t i = 0; i < d.rgba.size(); ++i)
            if (i % 4 != 3) d.rgba[i] = uint8_t(255 - d.rgba[i]);
        return d;
    }
};

// ---------------------------------------------------------------------------
// Small files made here.

struct Image {
    // Rows run from top to bottom without padding, four bytes a pixel, so rgba holds w * h * 4
    // bytes and pixel (x, y) starts at (y * w + x) * 4.
    int w, h;
    std::vector<uint8_t> rgba;
};

// Noise rather than a flat colour makes swapped channels, flipped rows or a shifted start show up
// in a comparison. The same seed is used to ask for the bytes, and alpha is set to 255 so that
// formats without alpha can be compared byte for byte too.
Image opaqueImage(int w, int h, uint32_t seed) {
    Image img{w, h, vektest::randomBytes(size_t(w) * h * 4, seed)};
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// The byte-order helpers build the string from a list of characters, so zero bytes are kept:
// be32(40) is the four bytes 00 00 00 28. The 16-bit ones drop everything above the low 16 bits.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }

// The length field counts the data alone, while the checksum covers type and data but not the
// length. An empty chunk such as IEND therefore takes 12 bytes: 4 for the length, 4 for the type
// and 4 for the checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string c = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size()));
    return be32(uint32_t(data.size())) + c + be32(uint32_t(crc));
}

// n goes in as the room available and comes back as the size used. compressBound gives the worst
// case, so incompressible noise fits as well, and the string is then cut to the real length.
std::string deflated(const std::string& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    out.resize(n);
    return out;
}

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// A PNG of raw rows (each with its filter byte 0) and extra chunks before IDAT.
std::string png(uint32_t w, uint32_t h, int depth, int colourType, const std::string& rows,
                const std::string& beforeIdat = "", const std::string* idat = nullptr) {
    // IHDR is always 13 bytes: width, height, depth, colour type and three zeros for compression,
    // filter and interlace. The zeros are added as single characters because a string literal
    // would end at its first zero byte.
    const std::string ihdr = be32(w) + be32(h) + char(depth) + char(colourType) + '\0' + '\0' + '\0';
    // A given idat goes into the chunk as it is, with a matching checksum, so a test can damage
    // the compressed data without damaging the chunk around it. Nothing compares the amount of row
    // data with the header, which lets a tiny file claim a huge picture.
    return kPngSignature + pngChunk("IHDR", ihdr) + beforeIdat + pngChunk("IDAT", idat ? *idat : deflated(rows)) +
           pngChunk("IEND", "");
}

// Depth 8 with colour type 6 is plain RGBA, so each row is one filter byte followed by w * 4 bytes
// copied straight from the image.
std::string rgbaPng(const Image& img) {
    std::string rows;
    for (int y = 0; y < img.h; ++y) {
        rows += '\0';
        rows.append(reinterpret_cast<const char*>(&img.rgba[size_t(y) * img.w * 4]), size_t(img.w) * 4);
    }
    return png(img.w, img.h, 8, 6, rows);
}

std::string jpeg(const Image& img, int quality) {
    std::string out;
    // stb hands the file over in pieces, so the callback appends each one to the string passed as
    // its context. JPEG has no alpha, and stb ignores the fourth channel.
    stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(
                               static_cast<const char*>(data), size_t(n)); },
                           &out, img.w, img.h, 4, img.rgba.data(), quality);
    return out;
}

// The pixels must already be blue, green, red with each row padded to a multiple of 4 bytes. A
// negative height marks rows stored from the top down; the cast to unsigned keeps its two's
// complement bits. A claimedSize of 0 means the true file size, 54 header bytes plus the pixels.
std::string bmp(int32_t w, int32_t h, const std::string& pixels, uint32_t claimedSize = 0) {
    const uint32_t size = claimedSize ? claimedSize : uint32_t(54 + pixels.size());
    return "BM" + le32(size) + le32(0) + le32(54) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) +
           le16(24) + le32(0) + le32(uint32_t(pixels.size())) + le32(0) + le32(0) + le32(0) + le32(0) + pixels;
}

// A flat RGB PSD (8 bits, no compression): planes of red, green, blue.
std::string psd(uint32_t w, uint32_t h, const Image* img) {
    // Height comes before width in this format. The header takes 26 bytes, and three empty
    // sections plus the compression field take 14 more, so the planes start at byte 40. Without an
    // image the string ends there.
    std::string s = "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(h) + be32(w) + be16(8) + be16(3) +
                    be32(0) + be32(0) + be32(0) + be16(0);
    if (img)
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < size_t(w) * h; ++i) s += char(img->rgba[i * 4 + c]);
    return s;
}

std::string ppm16(const Image& img, bool gray) {
    std::string s = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(img.w) + " " + std::to_string(img.h) +
                    "\n65535\n";
    // Multiplying by 257 repeats the byte in both halves: 0xAB becomes 0xABAB, and 255 becomes
    // 65535, the declared maximum. The gray variant takes the red channel alone.
    for (size_t i = 0; i < size_t(img.w) * img.h; ++i)
        for (int c = 0; c < (gray ? 1 : 3); ++c) s += be16(img.rgba[i * 4 + c] * 257u);
    return s;
}

// ---------------------------------------------------------------------------
// PNG and JPEG, decoded inside ffhost.

TEST_F(FfhostInputTest, PngOfEveryColourTypeGivesItsPixels) {
    // One noise image feeds all seven encodings, and the expected RGBA for each is built in the
    // same loop as its rows, so the two cannot drift apart.
    const Image img = opaqueImage(5, 3, 11);
    std::string rgb8, gray8, gray1, palette, rgb16, grayAlpha16;
    std::vector<uint8_t> expectRgb(img.rgba), expectGray8, expectGray1, expectPalette, expectGrayAlpha;
    // Palette of four colours, the third 50% transparent.
    const uint8_t pal[4][4] = {{10, 20, 30, 255}, {200, 100, 0, 255}, {0, 255, 128, 128}, {255, 255, 255, 255}};
    for (int y = 0; y < img.h; ++y) {
        rgb8 += '\0';
        gray8 += '\0';
        gray1 += '\0';
        palette += '\0';
        rgb16 += '\0';
        grayAlpha16 += '\0';
        uint8_t bits = 0;
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = &img.rgba[(size_t(y) * img.w + x) * 4];
            rgb8.append({char(p[0]), char(p[1]), char(p[2])});
            gray8 += char(p[0]);
            expectGray8.insert(expectGray8.end(), {p[0], p[0], p[0], 255});
            const bool on = p[1] & 1;
            // One-bit pixels fill a byte from its highest bit: x = 0 goes to bit 7 and x = 4 to
            // bit 3, with the low three bits left at zero. A row fits one byte only while the
            // width is at most 8.
            bits |= uint8_t(on) << (7 - x);
            expectGray1.insert(expectGray1.end(), {uint8_t(on ? 255 : 0), uint8_t(on ? 255 : 0), uint8_t(on ? 255 : 0), 255});
            // The blue byte modulo 4 picks the palette entry, so the index always lies within the
            // four colours.
            const int k = p[2] % 4;
            palette += char(k);
            expectPalette.insert(expectPalette.end(), pal[k], pal[k] + 4);
            // Samples of the form v * 257 have v as their high byte and are also exactly v when
            // divided by 257, so the test expects v itself with no tolerance.
            for (int c = 0; c < 3; ++c) rgb16 += be16(p[c] * 257u);
            grayAlpha16 += be16(p[0] * 257u) + be16(p[1] * 257u);
            expectGrayAlpha.insert(expectGrayAlpha.end(), {p[0], p[0], p[0], p[1]});
        }
        gray1 += char(bits);
    }
    // PLTE holds three bytes for each colour and tRNS one alpha byte for each. PNG wants them in
    // that order and both ahead of IDAT, which is why they go in through beforeIdat.
    std::string plte, trns;
    for (const auto& c : pal) {
        plte.append({char(c[0]), char(c[1]), char(c[2])});
        trns += char(c[3]);
    }
    const struct {
        const char* name;
        std::string file;
        // A reference to one of the vectors above, which have to be filled before the table is
        // built and outlive it.
        const std::vector<uint8_t>& expect;
    } cases[] = {
        {"rgb8", png(5, 3, 8, 2, rgb8), expectRgb},
        {"gray8", png(5, 3, 8, 0, gray8), expectGray8},
        {"gray1", png(5, 3, 1, 0, gray1), expectGray1},
        {"palette+tRNS", png(5, 3, 8, 3, palette, pngChunk("PLTE", plte) + pngChunk("tRNS", trns)), expectPalette},
        {"rgb16", png(5, 3, 16, 2, rgb16), expectRgb},
        {"grayalpha16", png(5, 3, 16, 4, grayAlpha16), expectGrayAlpha},
        {"rgba8", rgbaPng(img), expectRgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at("in.png"), c.file);
        const Decoded d = decodedByFfhost(at("in.png"));
        ASSERT_EQ(d.result.exitCode, 0) << d.result.err;
        EXPECT_EQ(d.w, 5);
        EXPECT_EQ(d.h, 3);
        EXPECT_EQ(d.rgba, c.expect);
    }
}

TEST_F(FfhostInputTest, DamagedPngAndJpegAreRefusedNamingFormatAndFault) {
    const Image img = opaqueImage(40, 30, 5);
    const std::string good = rgbaPng(img);
    const std::string goodJpeg = jpeg(img, 90);
    ASSERT_GT(goodJpeg.size(), 200u);
    // A zlib header followed by a block of an invalid type, under a correct checksum.
    const std::string badDeflate = std::string("\x78\x9c\xff\xff\xff\xff\x00\x00", 8);
    // A Huffman table of 300 codes where at most 256 fit, right after the start marker.
    std::string dht = "\xff\xc4" + be16(2 + 1 + 16 + 300) + '\x00';
    // A count is a single byte and cannot hold 300, so the codes are split over two code lengths
    // as 255 + 45.
    for (int i = 0; i < 16; ++i) dht += char(i == 7 ? 255 : i == 8 ? 45 : 0);
    dht += std::string(300, '\x01');
    const std::string hugeTable = goodJpeg.substr(0, 2) + dht + goodJpeg.substr(2);
    const struct {
        const char* name;
        std::string file;
        const char* says;
    } cases[] = {
        {"png cut in IDAT", good.substr(0, good.size() / 2), "corrupt PNG image ("},
        {"png without IEND", good.substr(0, good.size() - 12), "corrupt PNG image ("},
        {"png bad deflate", png(40, 30, 8, 6, "", "", &badDeflate), "corrupt PNG image (IDAT: "},
        {"png bad checksum",
         [&] {
             std::string s = good;
             // The signature takes 8 bytes and the IHDR chunk 25, so IDAT starts at 33 and its
             // data at 41. Index 45 lies inside the compressed data, and the stored checksum is
             // left as it was.
             s[33 + 8 + 4] ^= 0x55;  // first byte of IDAT's data: its CRC no longer fits
             return s;
         }(),
         "corrupt PNG image ("},
        {"jpeg cut", goodJpeg.substr(0, goodJpeg.size() / 2), "corrupt JPEG image (Premature end of JPEG file)"},
        {"jpeg huffman table too long", hugeTable, "corrupt JPEG image (Bogus Huffman table definition)"},
        {"jpeg only the start", goodJpeg.substr(0, 3), "corrupt JPEG image ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at("bad.img"), c.file);
        const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("bad.img"), "-o", at("out.png")});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the program and the file's name.
        EXPECT_EQ(r.err.rfind("ffhost: " + at("bad.img").string() + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one line: neither a decoder's own chatter nor a second message may get through
        // to the user.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No case may leave an output behind. The file is not removed between cases, so one
        // written by mistake fails the later cases as well.
        EXPECT_FALSE(fs::exists(at("out.png")));
    }
}

TEST_F(FfhostInputTest, PixelLimitComesFromTheHeaderBeforeDecoding) {
    const Image img = opaqueImage(16, 8, 3);
    writeFile(at("small.png"), rgbaPng(img));
    writeFile(at("small.jpg"), jpeg(img, 90));
    // Headers of 20000 x 20000 and 65000 x 65000 over a few bytes of data.
    writeFile(at("huge.png"), png(20000, 20000, 8, 2, std::string(64, '\0')));
    std::string hugeJpeg = jpeg(img, 90);
    const size_t sof = hugeJpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // After the marker come a two-byte length and one byte of precision, so height and width sit
    // at offsets 5 to 8. Only these four bytes change; the rest is still the 16 x 8 picture.
    hugeJpeg.replace(sof + 5, 4, be16(65000) + be16(65000));
    writeFile(at("huge.jpg"), hugeJpeg);
    // The small images have 16 * 8 = 128 pixels. A limit of 127 refuses them, 15x8 is reported as
    // its product 120, and 16x8 lets them through, so the limit itself is still allowed. A limit
    // that cannot be read is a command line error with code 1, not an input error with code 3.
    const struct {
        std::string input;
        std::vector<std::string> extra;
        int code;
        const char* says;
    } cases[] = {
        {"huge.png", {}, 3, "PNG image of 20000x20000 pixels, more than the limit of 16384x16384 (--max-pixels"},
        {"huge.jpg", {}, 3, "JPEG image of 65000x65000 pixels, more than the limit of 16384x16384"},
        {"small.png", {"--max-pixels", "127"}, 3, "PNG image of 16x8 pixels, more than the limit of 127"},
        {"small.jpg", {"--max-pixels", "15x8"}, 3, "JPEG image of 16x8 pixels, more than the limit of 120"},
        {"small.png", {"--max-pixels", "16x8"}, 0, "1 frame of 16x8"},
        {"small.png", {"--max-pixels", "0"}, 1, "--max-pixels takes a number of pixels or WIDTHxHEIGHT"},
        {"small.png", {"--max-pixels", "8x"}, 1, "--max-pixels takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + (c.extra.empty() ? "" : " " + c.extra[1]));
        std::vector<std::string> args = {"run", "VekKeyLuma1", "-i", at(c.input), "-o", at("out.png"), "-y"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = ffhost(args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(FfhostInputTest, JpegDecodesCloseToItsSource) {
    // A smooth picture, which JPEG keeps well at quality 95.
    Image img{24, 16, std::vector<uint8_t>(24 * 16 * 4)};
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * img.w + x) * 4];
            // The factors keep every channel within a byte, since a wrapped value would put a hard
            // edge into the picture: red reaches 230, green 225, and blue stays between 83 and
            // 174.
            p[0] = uint8_t(x * 10);
            p[1] = uint8_t(y * 15);
            p[2] = uint8_t(128 + x * 2 - y * 3);
            p[3] = 255;
        }
    writeFile(at("in.jpg"), jpeg(img, 95));
    const Decoded d = decodedByFfhost(at("in.jpg"));
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err;
    ASSERT_EQ(d.w, 24);
    ASSERT_EQ(d.h, 16);
    double sum = 0;
    for (size_t i = 0; i < d.rgba.size(); ++i) {
        const int diff = std::abs(int(d.rgba[i]) - int(img.rgba[i]));
        EXPECT_LE(diff, 24) << i;
        sum += diff;
    }
    // The limit of 24 above allows for single bad samples, while the mean catches a shift of the
    // whole picture. Alpha counts in the mean, so with alpha exact the three colours may be off by
    // just under 4 on average.
    EXPECT_LT(sum / double(d.rgba.size()), 3.0);
}

// ---------------------------------------------------------------------------
// Other formats, decoded by ffmpeg.

TEST_F(FfhostInputTest, EveryOtherStillFormatGivesThePixelsOfThePng) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Image img = opaqueImage(13, 7, 21);
    writeFile(at("src.png"), rgbaPng(img));
    // Bottom-up and top-down BMP rows, written here.
    std::string bottomUp, topDown;
    // The first pass writes the last image row first, the second keeps the order, so both files
    // describe the same picture.
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 0; row < img.h; ++row) {
            const int y = pass == 0 ? img.h - 1 - row : row;
            std::string line;
            for (int x = 0; x < img.w; ++x) {
                const uint8_t* p = &img.rgba[(size_t(y) * img.w + x) * 4];
                line.append({char(p[2]), char(p[1]), char(p[0])});
            }
            // Rounds the row up to a multiple of 4: 13 pixels are 39 bytes, and (39 + 3) / 4 * 4
            // gives 40.
            line.resize((line.size() + 3) / 4 * 4, '\0');
            (pass == 0 ? bottomUp : topDown) += line;
        }
    writeFile(at("bottomup.bmp"), bmp(img.w, img.h, bottomUp));
    writeFile(at("topdown.bmp"), bmp(img.w, -img.h, topDown));
    writeFile(at("sixteen.ppm"), ppm16(img, false));
    writeFile(at("flat.psd"), psd(img.w, img.h, &img));
    for (const char* ext : {"tga", "tiff", "ppm", "pam", "qoi"}) {
        const std::string cmd = "ffmpeg -v error -y -i '" + at("src.png").string() + "' '" +
                                at(std::string("conv.") + ext).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // 16 bits become 8 in ffmpeg by dividing by 256, rounded, which may be
    // one step above the exact value / 257.
    const struct {
        const char* name;
        int tolerance;
    } cases[] = {{"bottomup.bmp", 0}, {"topdown.bmp", 0}, {"sixteen.ppm", 1}, {"flat.psd", 0}, {"conv.tga", 0},
                 {"conv.tiff", 0},    {"conv.ppm", 0},    {"conv.pam", 0},    {"conv.qoi", 0},
                 {"colon:name.bmp", 0}};
    fs::copy_file(at("bottomup.bmp"), at("colon:name.bmp"));  // a file, not an ffmpeg protocol
    for (const auto& c : cases) {
        // Both frame depths have to give the same pixels. The sources are opaque, so alpha is
        // expected to be 255 even where the frames carry none.
        for (const char* depth : {"32", "24"}) {
            SCOPED_TRACE(std::string(c.name) + " depth " + depth);
            const Decoded d = decodedByFfhost(at(c.name), {}, {"--depth", depth});
            ASSERT_EQ(d.result.exitCode, 0) << d.result.err;  // a still: no "give a video output"
            EXPECT_EQ(d.w, img.w);
            EXPECT_EQ(d.h, img.h);
            // Stops the test on a wrong size, because the loop below indexes both arrays with the
            // same i.
            ASSERT_EQ(d.rgba.size(), img.rgba.size());
            int worst = 0;
            for (size_t i = 0; i < d.rgba.size(); ++i) worst = std::max(worst, std::abs(int(d.rgba[i]) - img.rgba[i]));
            EXPECT_LE(worst, c.tolerance);
        }
    }
    // A 16-bit gray PNM, as ffmpeg writes them.
    writeFile(at("sixteen.pgm"), ppm16(img, true));
    const Decoded gray = decodedByFfhost(at("sixteen.pgm"));
    ASSERT_EQ(gray.result.exitCode, 0) << gray.result.err;
    ASSERT_EQ(gray.rgba.size(), img.rgba.size());
    // i / 4 * 4 steps back to the first byte of the pixel, the red value that ppm16 wrote as gray:
    // bytes 4, 5 and 6 are all compared with byte 4.
    for (size_t i = 0; i < gray.rgba.size(); ++i)
        EXPECT_NEAR(gray.rgba[i], i % 4 == 3 ? 255 : img.rgba[i / 4 * 4], 1) << i;
}

TEST_F(FfhostInputTest, TruncatedAndHostileFilesOfOtherFormatsEndWithExit3) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Image img = opaqueImage(32, 16, 8);
    writeFile(at("src.png"), rgbaPng(img));
    for (const char* ext : {"bmp", "tga", "ppm", "tiff"}) {
        const std::string cmd = "ffmpeg -v error -y -i '" + at("src.png").string() + "' '" +
                                at(std::string("full.") + ext).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Half of a file still holds a complete header, so the format is recognised and the fault lies
    // in the missing pixels.
    auto half = [&](const char* name) {
        const std::string s = readFile(at(name));
        return s.substr(0, s.size() / 2);
    };
    // Radiance HDR whose run-length scanline has a run of length 0.
    const std::string hdr = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n") + "\x02\x02\x00\x08" +
                            std::string(4, '\0');
    // A 76-byte PSD header of 2097216 x 48 pixels and a 54-byte BMP of 30000 x 30000.
    std::string bigPsd = psd(2097216, 48, nullptr);
    bigPsd.resize(76, '\0');
    // The cut PSD keeps its 40 leading bytes and 700 of 1536 plane bytes, all of red and part of
    // green. Of the large ones, only the 30000 x 30000 BMP passes the default limit of 268435456
    // pixels. The PSD has 100666368 and the 8000 x 8000 BMP 64000000, so those two have to be
    // refused for some other reason than the limit.
    const struct {
        const char* name;
        std::string file;
        const char* says;
    } cases[] = {
        {"cut.bmp", half("full.bmp"), "corrupt BMP image ("},
        {"cut.tga", half("full.tga"), "corrupt TGA image ("},
        {"cut.ppm", half("full.ppm"), "corrupt PNM image ("},
        {"cut.tiff", half("full.tiff"), "corrupt TIFF image ("},
        {"cut.psd", psd(32, 16, &img).substr(0, 26 + 14 + 700), "corrupt PSD image ("},
        {"cut16.ppm", ppm16(img, false).substr(0, 1000), "corrupt PNM image ("},
        {"loop.hdr", hdr, ": "},
        {"big.psd", bigPsd, "PSD image"},
        {"big.bmp", bmp(30000, 30000, "", 54), "BMP image"},
        {"bigger.bmp", bmp(8000, 8000, ""), "BMP image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at(c.name), c.file);
        // A decoder that loops is killed after a minute and reports -2, which fails the check for
        // code 3 instead of stalling the whole test run.
        const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at(c.name), "-o", at("out.png")}, withinSeconds(60));
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_EQ(r.err.rfind("ffhost: " + at(c.name).string() + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(at("out.png")));
    }
}

TEST_F(FfhostInputTest, AnimatedImagesAreVideosAndSingleFramesStills) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const std::string ext : {"gif", "apng"}) {
        SCOPED_TRACE(ext);
        // One shell command makes both files, three frames and one frame of the same test picture;
        // the && lets a failure of the first show in the result. An .apng name alone is not relied
        // on, so the format is given as well.
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=16x8:r=5 -frames:v 3 " +
                                 std::string(ext == "apng" ? "-f apng -plays 0 " : "") + "'" +
                                 at("anim." + ext).string() + "' && ffmpeg -v error -y -f lavfi -i "
                                 "testsrc=s=16x8:r=5 -frames:v 1 " + (ext == "apng" ? "-f apng " : "") + "'" +
                                 at("one." + ext).string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // Three frames do not fit one PNG. This is answered with code 1, because the input is fine
        // and the command asks for the wrong kind of output.
        RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("anim." + ext), "-o", at("out.png"), "-y"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("give a video output"), std::string::npos) << r.err;
        r = ffhost({"run", "VekKeyLuma1", "-i", at("anim." + ext), "-o", at("out.mkv"), "-c:v", "ffv1", "-y"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("3 frames of 16x8"), std::string::npos) << r.err;
        r = ffhost({"run", "VekKeyLuma1", "-i", at("one." + ext), "-o", at("out.png"), "-y"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("1 frame of 16x8"), std::string::npos) << r.err;
        // The pixel limit holds for videos and for stills that ffmpeg decodes.
        for (const std::string name : {"anim.", "one."}) {
            r = ffhost({"run", "VekKeyLuma1", "-i", at(name + ext), "-o", at("out.mkv"), "-y", "--max-pixels", "100"});
            EXPECT_EQ(r.exitCode, 3) << r.err;
            EXPECT_NE(r.err.find("16x8 pixels, more than the limit of 100 (--max-pixels"), std::string::npos) << r.err;
        }
    }
}

// ---------------------------------------------------------------------------
// Inputs that can be read only once.

TEST_F(FfhostInputTest, FifosPipesAndStandardInputAreReadOnce) {
    const Image img = opaqueImage(9, 6, 4);
    const std::string pngBytes = rgbaPng(img);
    writeFile(at("in.png"), pngBytes);
    const bool ffmpeg = haveFfmpeg();
    // Stays empty without ffmpeg, and the loop below then passes over it; the PNG round needs no
    // ffmpeg and still runs.
    std::string bmpBytes;
    if (ffmpeg) {
        const std::string cmd = "ffmpeg -v error -y -i '" + at("in.png").string() + "' '" + at("in.bmp").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        bmpBytes = readFile(at("in.bmp"));
    }
    for (const std::string* bytes : std::initializer_list<const std::string*>{&pngBytes, &bmpBytes}) {
        if (bytes->empty()) continue;
        const char* kind = bytes == &pngBytes ? "png" : "bmp";
        SCOPED_TRACE(kind);
        // A FIFO, written once by another thread.
        fs::remove(at("fifo"));
        // mkfifo fails if the name exists, so the FIFO of the previous round has to be removed
        // first.
        ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
        // Opening a FIFO waits for the other end, so writer and ffhost must run at the same time.
        // The bytes are offered once: an ffhost that opened the path a second time, say to probe
        // the format first, would find no writer there.
        std::thread writer([&] { writeFile(at("fifo"), *bytes); });
        Decoded d = decodedByFfhost(at("fifo"));
        writer.join();
        ASSERT_EQ(d.result.exitCode, 0) << d.result.err;
        EXPECT_EQ(d.rgba, img.rgba);
        // "-" and /dev/stdin over a pipe and over a file.
        writeFile(at("copy"), *bytes);
        for (const char* name : {"-", "/dev/stdin"}) {
            int fds[2];
            // If ffhost inherited the write end, the pipe would still have a writer after the
            // feeder closed its own, and the read would never reach end of file.
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);  // only ffhost's standard input is the read end
            std::thread feeder([&] {
                // write may take fewer bytes than it is given, so the loop continues from where it
                // stopped. Closing the descriptor afterwards is what tells ffhost that the input
                // is complete.
                for (size_t done = 0; done < bytes->size();) {
                    const ssize_t n = write(fds[1], bytes->data() + done, bytes->size() - done);
                    if (n <= 0) break;
                    done += size_t(n);
                }
                close(fds[1]);
            });
            d = decodedByFfhost(name, withStdinFd(fds[0]));
            feeder.join();
            close(fds[0]);
            ASSERT_EQ(d.result.exitCode, 0) << name << " " << d.result.err;
            EXPECT_EQ(d.rgba, img.rgba) << name;
            d = decodedByFfhost(name, withStdin(at("copy")));
            ASSERT_EQ(d.result.exitCode, 0) << name << " " << d.result.err;
            EXPECT_EQ(d.rgba, img.rgba) << name;
        }
        // Process substitution: a /dev/fd path of the shell.
        const RunResult r = run({"bash", "-c",
                                 std::string(FFHOST_PATH) + " run " + VEK_FIXTURE_DIR + "/TestInvert.so --call frame "
                                 "-i <(cat '" + at("copy").string() + "') -o '" + at("subst.png").string() + "' -y"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Standard input can be consumed once, so naming it for two inputs is refused as a command
    // line error.
    EXPECT_EQ(ffhost({"run", "VekKeyLuma1", "-i", "-", "-i", "-", "-o", at("x.png")}).exitCode, 1);
}

TEST_F(FfhostInputTest, AVideoThroughAFifo) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=16x8:r=5 -frames:v 4 -c:v ffv1 '" +
                             at("clip.mkv").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // The clip is read into memory before the thread starts, so the writer has nothing to do but
    // fill the FIFO.
    const std::string clip = readFile(at("clip.mkv"));
    std::thread writer([&] { writeFile(at("fifo"), clip); });
    const RunResult r = ffhost({"run", "VekKeyLuma1", "-i", at("fifo"), "-o", at("out.mkv"), "-c:v", "ffv1"});
    writer.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("4 frames of 16x8"), std::string::npos) << r.err;
    const RunResult direct = ffhost({"run", "VekKeyLuma1", "-i", at("clip.mkv"), "-o", at("direct.mkv"), "-c:v", "ffv1"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    // Compares the decoded frames and not the two files, whose containers may differ without any
    // harm. FFV1 is lossless, so equal frames going in have to give equal bytes here.
    const std::string cmp = "cmp -s <(ffmpeg -v error -i '" + at("out.mkv").string() + "' -f rawvideo -) <(ffmpeg -v "
                            "error -i '" + at("direct.mkv").string() + "' -f rawvideo -)";
    EXPECT_EQ(run({"bash", "-c", cmp}).exitCode, 0);
}

// ---------------------------------------------------------------------------
// Plug-ins that crash, hang or answer nonsense.

std::string broken(const char* name) { return std::string(VEK_BROKEN_FIXTURE_DIR) + "/" + name + ".so"; }

TEST_F(FfhostInputTest, ABrokenPluginInAFolderIsSkippedWithAWarning) {
    // Six files go into the folder: three are listed, two are skipped with a warning, and one is
    // passed over in silence. The exit code stays 0 all the same.
    const fs::path folder = at("plugins");
    fs::create_directories(folder);
    for (const char* name : {"CrashOnLoad", "FailEverywhere", "HugeCounts", "LongTexts"})
        fs::copy_file(broken(name), folder / (std::string(name) + ".so"));
    fs::copy_file(std::string(VEK_PLUGIN_DIR) + "/VekKeyLuma1.so", folder / "VekKeyLuma1.so");
    fs::copy_file(std::string(VEK_FIXTURE_DIR) + "/not_a_plugin.so", folder / "not_a_plugin.so");
    // Used only for the run by unique ID below; list and gallery are given the folder as an
    // argument instead.
    const Launch env = withEnv("FFHOST_PLUGIN_PATH=" + folder.string());

    RunResult r = ffhost({"list", folder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;  // FailEverywhere, LongTexts, VekKeyLuma1
    EXPECT_NE(r.out.find("VekKeyLuma1.so"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: skipping " + (folder / "CrashOnLoad.so").string() + ": "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: skipping " + (folder / "HugeCounts.so").string() +
                         ": not a FreeFrame plug-in (answers 100000 parameters"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not_a_plugin"), std::string::npos) << r.err;  // no plug-in at all: passed over quietly

    // The gallery and a run by unique ID get past them to the plug-in wanted.
    r = ffhost({"gallery", "-o", at("g.png"), folder.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("skipping " + (folder / "CrashOnLoad.so").string()), std::string::npos) << r.err;
    writeFile(at("in.png"), rgbaPng(opaqueImage(4, 4, 1)));
    r = ffhost({"run", "qd0t", "-i", at("in.png"), "-o", at("out.png")}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("VekKeyLuma1: 1 frame"), std::string::npos) << r.err;
}

TEST_F(FfhostInputTest, ImpossibleAnswersAreBounded) {
    // FF_FAIL for every count and capability: no parameters, no inputs, no depth.
    RunResult r = ffhost({"info", broken("FailEverywhere")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Parameters:      0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Input frames:    0 to 0 "), std::string::npos) << r.out;
    // FF_FAIL read as an unsigned count would be 4294967295. The bound on the text makes sure that
    // no such number was used to print a list.
    EXPECT_LT(r.out.size(), 2000u);
    r = ffhost({"info", "--json", broken("FailEverywhere")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"parameters\": []"), std::string::npos) << r.out;
    writeFile(at("in.png"), rgbaPng(opaqueImage(4, 4, 1)));
    r = ffhost({"run", broken("FailEverywhere"), "-i", at("in.png"), "-o", at("out.png")});
    // Having no depth is harmless for info, but a run needs one, so the same plug-in that info
    // describes is refused here with code 2.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("does not take 32-bit frames"), std::string::npos) << r.err;

    // 100000 parameters, a crash and a hang while loading: exit 2, naming the file.
    const struct {
        const char* name;
        const char* says;
    } refused[] = {
        {"HugeCounts", "not a FreeFrame plug-in (answers 100000 parameters"},
        {"CrashOnLoad", ": "},
        {"HangOnLoad", "did not answer within 10 s"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        r = ffhost({"info", broken(c.name)}, withinSeconds(60));
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("ffhost: " + broken(c.name) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Leaves a slow machine ample time beyond the 10 seconds ffhost allows a plug-in, yet
        // fails if it waits for the hanging one again and again.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    }

    // Texts of 10000 bytes starting with an escape: cut to 4096, shown without control characters.
    r = ffhost({"info", broken("LongTexts")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
    // The escape counts towards the limit and is shown as a question mark, so 1 + 4095 characters
    // make up the 4096 that are kept.
    EXPECT_NE(r.out.find("Description:     ?" + std::string(4095, 'D') + "\n"), std::string::npos);
    // Only the control character is replaced. The printable rest of the colour sequence stays in
    // the text, where it no longer has any effect on a terminal.
    EXPECT_NE(r.out.find("Name:            ?[31mLongTexts\n"), std::string::npos) << r.out;
    r = ffhost({"info", "--json", broken("LongTexts")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // JSON keeps the character itself in escaped form, so a program reading it gets the plug-in's
    // text unchanged up to the cut.
    EXPECT_NE(r.out.find("\"description\": \"\\u001b" + std::string(4095, 'D') + "\""), std::string::npos);
}

TEST_F(FfhostInputTest, ABareNameIsLookedUpInThePluginFoldersAndASlashMakesAPath) {
    // These two decoys lie in the folder ffhost is started from. A bare name that was tried there
    // first would hit them and fail, so success shows that the plug-in folders were used.
    writeFile(at("VekKeyLuma1"), "not a plug-in, in the current folder");
    writeFile(at("VekKeyLuma1.so"), "not a plug-in either");
    writeFile(at("in.png"), rgbaPng(opaqueImage(4, 4, 1)));
    const Launch here = inFolder(dir);
    for (const char* name : {"VekKeyLuma1", "VekKeyLuma1.so"}) {
        SCOPED_TRACE(name);
        RunResult r = ffhost({"run", name, "-i", "in.png", "-o", "out.png", "-y"}, here);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The same name with a slash in front must reach the decoy, which proves that the file was
        // there to be found all along.
        r = ffhost({"run", std::string("./") + name, "-i", "in.png", "-o", "out.png", "-y"}, here);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("not a FreeFrame plug-in"), std::string::npos) << r.err;
    }
}

TEST_F(FfhostInputTest, ListAndInfoAsJson) {
    RunResult r = ffhost({"list", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.front(), '[');
    for (const auto& desc : vektest::allPlugins()) {
        SCOPED_TRACE(desc.name);
        // The text is matched with its exact key order and spacing, so a change in how the JSON is
        // laid out needs a change here too.
        EXPECT_NE(r.out.find(std::string("\"name\": \"") + desc.name + "\", \"uniqueId\": \"" + desc.uniqueId +
                             "\", \"version\": \"3." + std::to_string(desc.minorVersion) + "\""),
                  std::string::npos)
            << r.out;
        // Asks by unique ID, so this also checks that each ID in the table leads to the plug-in
        // with those parameters.
        const RunResult info = ffhost({"info", "--json", desc.uniqueId});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // Index and name are compared for each parameter, but the default is only required to be
        // present, since the match ends before its value.
        for (size_t i = 0; i < desc.params.size(); ++i)
            EXPECT_NE(info.out.find("{\"index\": " + std::to_string(i) + ", \"name\": \"" + desc.params[i].name +
                                    "\", \"default\": "),
                      std::string::npos)
                << info.out;
    }
    // Checked by a JSON parser where python3 is there.
    if (std::system("python3 -c '' 2>/dev/null") == 0) {
        writeFile(at("list.json"), r.out);
        writeFile(at("info.json"), ffhost({"info", "--json", "VekKeyChroma2"}).out);
        // The Python code stands in single quotes for the shell, so it may contain double quotes
        // only. The two paths are passed as arguments and do not become part of the code.
        const std::string check = "python3 -c 'import json,sys; l=json.load(open(sys.argv[1])); i=json.load(open("
                                  "sys.argv[2])); assert len(l) == " + std::to_string(vektest::allPlugins().size()) +
                                  "; assert i[\"code16\"][\"result\"] == \"output slot 0\"; assert i[\"depths\"] == "
                                  "[24, 32]; assert len(i[\"parameters\"]) == 7' '" + at("list.json").string() +
                                  "' '" + at("info.json").string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << readFile(at("info.json"));
    }
}

}  // namespace
