// SPDX-License-Identifier: MIT
// ffhost pick: a colour from an image, printed as the values of the colour
// parameters of this pack's plug-ins that take one, ready to paste after
// ffhost run.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "commands.h"
#include "failure.h"
#include "image_io.h"
#include "input.h"
#include "still_decode.h"
#include "plugin_dirs.h"

namespace ffhost {

namespace {

// Takes one colour from a still image and prints it both as bytes and as ready-made -p arguments.
// commandPick decodes the image and gets the colour either from a histogram of each channel or
// from the mean of a square around a pixel. colourRows then loads the plug-ins in the plug-in
// folders and collects their red, green and blue parameter names. channelValue turns each byte
// into a decimal that a plug-in converts back to the same byte.
struct Colour {
    int red = 0, green = 0, blue = 0;
};

// The three rows of one colour: typed rows (red, green, blue), or rows named
// "<colour> Red", "<colour> Green", "<colour> Blue" one after the other.
struct ColourRows {
    // The names are kept exactly as the plug-in gives them, because they are printed as the NAME
    // of a -p argument.
    std::string plugin;
    std::string red, green, blue;
};

// Succeeds only when something stands before the tail, so head is never empty on success: "Key
// Red" with " Red" gives "Key". On failure head is left alone.
bool endsWith(const std::string& s, const std::string& tail, std::string& head) {
    if (s.size() <= tail.size() || s.compare(s.size() - tail.size(), tail.size(), tail) != 0) return false;
    head = s.substr(0, s.size() - tail.size());
    return true;
}

// Goes through the folders in search order and, for plug-ins that share a name, takes the first
// one only, so a copy in a later folder adds no second line.
std::vector<ColourRows> colourRows() {
    std::vector<ColourRows> rows;
    std::map<std::string, bool> seen;
    for (const std::string& folder : pluginFolders())
        for (FoundPlugin& f : pluginsIn(folder)) {
            const vekhost::Plugin& p = *f.plugin;
            // The lookup in seen adds a false entry for a new name, which the next line sets to
            // true.
            if (!vekhost::resultLocation(p.uniqueId()) || seen[p.name()]) continue;
            seen[p.name()] = true;
            const uint32_t n = p.numParameters();
            // Written as i + 2 < n because n - 2 would wrap around for a plug-in with fewer than
            // two parameters.
            for (uint32_t i = 0; i + 2 < n; ++i) {
                const std::string r = p.parameterName(i), g = p.parameterName(i + 1), b = p.parameterName(i + 2);
                std::string hr, hg, hb;
                const bool typed = p.parameterType(i) == FF_TYPE_RED && p.parameterType(i + 1) == FF_TYPE_GREEN &&
                                   p.parameterType(i + 2) == FF_TYPE_BLUE;
                // All three heads must agree, so "Key Red", "Key Green", "Fill Blue" is not taken
                // for one colour.
                const bool named = endsWith(r, " Red", hr) && endsWith(g, " Green", hg) && endsWith(b, " Blue", hb) &&
                                   hr == hg && hg == hb;
                if (typed || named) {
                    rows.push_back({p.name(), r, g, b});
                    // Together with the loop's own step this moves past all three rows, so none is
                    // used in two colours.
                    i += 2;
                }
            }
        }
    return rows;
}

// The shortest value (at most six decimals) that the plug-ins' conversion of
// a channel, the float product value * 255 truncated, maps to `byte`.
std::string channelValue(int byte) {
    // The two ends are answered directly; 255 needs a full 1, which the "0." format below cannot
    // spell.
    if (byte <= 0) return "0";
    if (byte >= 255) return "1";
    long long scale = 1;
    for (int digits = 1; digits <= 6; ++digits) {
        scale *= 10;
        // Adding 254 before the division rounds up, since a fraction below byte / 255 would
        // truncate to the byte before. For 128 the tries are 0.6 (gives 153), 0.51 (gives 130) and
        // 0.502 (gives 128), so "0.502" is returned.
        const long long num = (byte * scale + 254) / 255;  // the least such fraction >= byte / 255
        char buf[32];
        std::snprintf(buf, sizeof buf, "0.%0*lld", digits, num);
        const float v = std::strtof(buf, nullptr);
        // The test repeats the float arithmetic on the printed text itself. It also throws out a
        // numerator that has grown one digit too long: 254 first gives 10, printed as "0.10",
        // which maps to 25.
        if (static_cast<int>(v * 255.0f) == byte) {
            std::string s = buf;
            while (s.back() == '0') s.pop_back();
            return s;
        }
    }
    char buf[32];
    // The middle of the range that truncates to this byte, as far as possible from both
    // neighbours; nine significant digits are enough to tell any two floats apart.
    std::snprintf(buf, sizeof buf, "%.9g", (byte + 0.5) / 255.0);
    return buf;
}

bool parseInt(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return *end == 0 && errno == 0;
}

}  // namespace

int commandPick(const Args& args) {
    const char usage[] = "usage: ffhost pick IMAGE X,Y[,RADIUS] | ffhost pick IMAGE auto";
    if (args.size() != 2) fail(kExitUsage, usage);
    const std::string& path = args[0];
    const std::string& where = args[1];
    OpenedInput opened = openInput(path, 4, kDefaultMaxPixels);
    if (opened.video)
        fail(kExitInput, path + ": a video; pick reads still images (take a frame with ffmpeg -frames:v 1)");
    const Frame& image = opened.still;
    const uint32_t w = image.width, h = image.height;

    Colour c;
    std::string what;
    if (where == "auto") {
        // The most frequent value of each channel over the whole image, the
        // lowest of equally frequent ones: the key colour VekKeyChroma3 finds.
        uint32_t hist[3][256] = {};
        // The pixels are four bytes each, blue first; the fourth byte is not counted. The widening
        // to size_t keeps the product from wrapping in 32 bits.
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int ch = 0; ch < 3; ++ch) ++hist[ch][image.pixels[i * 4 + ch]];
        int best[3] = {0, 0, 0};
        for (int ch = 0; ch < 3; ++ch)
            for (int v = 1; v < 256; ++v)
                if (hist[ch][v] > hist[ch][best[ch]]) best[ch] = v;
        c = {best[2], best[1], best[0]};
        what = "the most frequent value of each channel over " + std::to_string(w) + "x" + std::to_string(h) +
               " pixels";
    } else {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t comma = where.find(',', start);
            parts.push_back(where.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        long x = 0, y = 0, r = 0;
        // The number of parts is tested before they are indexed. With two parts r stays 0, which
        // makes the square a single pixel.
        if ((parts.size() != 2 && parts.size() != 3) || !parseInt(parts[0], x) || !parseInt(parts[1], y) ||
            (parts.size() == 3 && (!parseInt(parts[2], r) || r < 0)))
            fail(kExitUsage, "pick: the place is X,Y or X,Y,RADIUS in whole pixels, or auto, not '" + where + "'");
        // With the centre inside the image the clipped square holds at least that pixel, so the
        // mean below never divides by zero.
        if (x < 0 || y < 0 || x >= long(w) || y >= long(h))
            fail(kExitUsage, "pick: " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                                 std::to_string(w) + "x" + std::to_string(h) + " image (0,0 is the top left pixel)");
        // The square of side 2 * RADIUS + 1 around the pixel, cut at the edges;
        // each channel's mean rounded to the nearest byte, halves up.
        const long x0 = std::max(0L, x - r), x1 = std::min(long(w) - 1, x + r);
        const long y0 = std::max(0L, y - r), y1 = std::min(long(h) - 1, y + r);
        uint64_t sum[3] = {0, 0, 0};
        for (long yy = y0; yy <= y1; ++yy)
            for (long xx = x0; xx <= x1; ++xx)
                for (int ch = 0; ch < 3; ++ch) sum[ch] += image.pixels[(size_t(yy) * w + size_t(xx)) * 4 + ch];
        const uint64_t n = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
        int mean[3];
        // Integer rounding: a sum of 5 over 2 pixels gives (10 + 2) / 4 = 3.
        for (int ch = 0; ch < 3; ++ch) mean[ch] = static_cast<int>((2 * sum[ch] + n) / (2 * n));
        c = {mean[2], mean[1], mean[0]};
        what = "the mean of " + std::to_string(n) + " pixel" + (n == 1 ? "" : "s") + " (" +
               std::to_string(x1 - x0 + 1) + "x" + std::to_string(y1 - y0 + 1) + " from " + std::to_string(x0) + "," +
               std::to_string(y0) + ")";
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", c.red, c.green, c.blue);
    std::printf("%s: red %d, green %d, blue %d (#%s), %s\n", path.c_str(), c.red, c.green, c.blue, hex, what.c_str());
    // The colour is printed before this search, so it is there even when no plug-in is found,
    // which is a warning and not a failure.
    const std::vector<ColourRows> rows = colourRows();
    if (rows.empty()) warn("no plug-in of this pack with a colour parameter was found in the plug-in folders");
    for (const ColourRows& r : rows)
        std::printf("%s: -p \"%s=%s\" -p \"%s=%s\" -p \"%s=%s\"\n", r.plugin.c_str(), r.red.c_str(),
                    channelValue(c.red).c_str(), r.green.c_str(), channelValue(c.green).c_str(), r.blue.c_str(),
                    channelValue(c.blue).c_str());
    return kExitOk;
}

}  // namespace ffhost
