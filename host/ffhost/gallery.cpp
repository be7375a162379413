// SPDX-License-Identifier: MIT
// ffhost gallery: every plug-in found, on sample images drawn in code, in one
// labelled contact sheet, and the green-screen chain as ffhost run makes it.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "chain.h"
#include "commands.h"
#include "failure.h"
#include "font.h"
#include "image_io.h"
#include "output_file.h"
#include "param_setting.h"
#include "plugin_dirs.h"
#include "processor.h"

namespace ffhost {

namespace {

constexpr uint32_t kW = 128, kH = 96;

enum class Sample { GreenScreen, BlueScreen, Landscape, Meadow, Ramp, Bars, KeyedSubject };

const char* sampleName(Sample s) {
    switch (s) {
        case Sample::GreenScreen: return "subject, green";
        case Sample::BlueScreen: return "subject, blue";
        case Sample::Landscape: return "landscape";
        case Sample::Meadow: return "meadow";
        case Sample::Ramp: return "brightness ramp";
        case Sample::Bars: return "colour bars";
        case Sample::KeyedSubject: return "subject, keyed";
    }
    return "";
}

struct Rgb {
    int r, g, b;
};

void put(Frame& f, int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= int(f.width) || y >= int(f.height)) return;
    uint8_t* p = &f.pixels[4 * (size_t(y) * f.width + x)];
    p[0] = uint8_t(std::clamp(c.b, 0, 255));
    p[1] = uint8_t(std::clamp(c.g, 0, 255));
    p[2] = uint8_t(std::clamp(c.r, 0, 255));
    p[3] = 255;
}

Rgb lerp(Rgb a, Rgb b, double t) {
    return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}

// A person from the chest up: hair, face, neck, shirt and a yellow badge.
// Returns false where the backdrop shows.
bool subjectPixel(int x, int y, Rgb& c) {
    const double cx = kW / 2.0;
    const double hx = (x - cx) / 15.0, hy = (y - 34.0) / 18.0;
    const double head = hx * hx + hy * hy;
    if (head <= 1.0) {
        if (y < 26 || (head > 0.72 && y < 40)) {
            c = {70, 40, 25};  // hair
        } else {
            c = {232, 182, 146};  // face
            if ((std::abs(x - int(cx) + 6) <= 1 || std::abs(x - int(cx) - 6) <= 1) && std::abs(y - 34) <= 1)
                c = {40, 30, 30};  // eyes
            if (y == 43 && std::abs(x - int(cx)) <= 4) c = {170, 70, 70};  // mouth
        }
        return true;
    }
    if (y >= 50 && y < 58 && std::abs(x - cx) <= 5) {
        c = {215, 165, 130};  // neck
        return true;
    }
    const double shoulders = 18.0 + (y - 56.0) * 1.1;
    if (y >= 56 && std::abs(x - cx) <= std::min(shoulders, 46.0)) {
        c = {200, 45, 55};  // shirt
        const double bx = x - (cx + 14), by = y - 72.0;
        if (bx * bx + by * by <= 20) c = {250, 215, 40};  // badge
        if (std::abs(x - cx) <= 1 && y < 80) c = {150, 30, 40};
        return true;
    }
    return false;
}

Frame makeSample(Sample s) {
    Frame f(kW, kH, 4);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            Rgb c{0, 0, 0};
            const double u = double(x) / (kW - 1), v = double(y) / (kH - 1);
            switch (s) {
                case Sample::GreenScreen:
                case Sample::BlueScreen: {
                    // A real backdrop is not flat: a little falloff toward the corners.
                    const double fall = 1.0 - 0.18 * ((u - 0.5) * (u - 0.5) + (v - 0.4) * (v - 0.4)) * 4;
                    const Rgb screen = s == Sample::GreenScreen ? Rgb{40, 190, 60} : Rgb{25, 55, 205};
                    c = {int(screen.r * fall), int(screen.g * fall), int(screen.b * fall)};
                    subjectPixel(int(x), int(y), c);
                    break;
                }
                case Sample::Landscape: {
                    c = lerp({70, 130, 220}, {200, 225, 245}, v / 0.55);  // sky
                    const double sx = x - 96.0, sy = y - 20.0;
                    if (sx * sx + sy * sy <= 64) c = {255, 225, 90};  // sun
                    const double ridge = 48 - 14 * std::exp(-std::pow((x - 40.0) / 22.0, 2)) -
                                         8 * std::exp(-std::pow((x - 85.0) / 15.0, 2));
                    if (y >= ridge) c = lerp({110, 115, 140}, {90, 95, 120}, (y - ridge) / 20.0);  // mountains
                    const double hill = 62 + 5 * std::sin(x / 11.0);
                    if (y >= hill) c = lerp({80, 160, 60}, {40, 110, 35}, (y - hill) / 34.0);  // meadow
                    if (y >= 82 && std::abs(x - 20.0 - (y - 82) * 1.5) < 6) c = {150, 120, 80};  // path
                    break;
                }
                case Sample::Meadow: {
                    // Sky over a flat field whose green is the most frequent colour.
                    c = lerp({90, 150, 230}, {210, 230, 250}, v / 0.35);
                    if (y >= 34 + 3 * std::sin(x / 9.0)) c = {45, 185, 62};
                    if (std::abs(double(x) - 100) < 3 && y >= 20 && y < 44) c = {110, 75, 40};  // a tree
                    const double tx = x - 100.0, ty = y - 20.0;
                    if (tx * tx + ty * ty <= 90) c = {30, 110, 40};
                    break;
                }
                case Sample::KeyedSubject: {
                    // The green-screen subject as a key leaves it: the subject opaque, the
                    // screen transparent but for specks of partial alpha (noise a choke
                    // removes), and a one-pixel half-transparent green rim.
                    c = {40, 190, 60};
                    const bool inside = subjectPixel(int(x), int(y), c);
                    put(f, int(x), int(y), c);
                    uint8_t& a = f.pixels[4 * (size_t(y) * kW + x) + 3];
                    Rgb near{};
                    bool rim = false;
                    for (int d = -1; d <= 1; d += 2)
                        rim |= subjectPixel(int(x) + d, int(y), near) || subjectPixel(int(x), int(y) + d, near);
                    a = inside ? 255 : rim ? 128 : ((x * 7 + y * 13) % 37 == 0 ? 160 : 0);
                    continue;
                }
                case Sample::Ramp: {
                    const int l = int(std::lround(u * 255));
                    c = {l, l, l};
                    break;
                }
                case Sample::Bars: {
                    static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
                    c = bars[std::min<uint32_t>(7, x * 8 / kW)];
                    if (y >= kH * 3 / 4) {
                        const int l = int(std::lround(u * 255));
                        c = {l, l, l};
                    }
                    break;
                }
            }
            put(f, int(x), int(y), c);
        }
    return f;
}

struct Setting {
    std::vector<std::pair<const char*, float>> params;
};

struct GallerySpec {
    std::vector<Sample> inputs;
    Setting second;
};

// What the gallery shows of this pack's plug-ins, by unique ID: the inputs
// that make the key visible, and a second setting that shows what a
// parameter does.
const std::map<std::string, GallerySpec>& gallerySpecs() {
    using S = Sample;
    static const std::vector<Sample> threeWay = {S::Landscape, S::Bars, S::Ramp};
    static const std::map<std::string, GallerySpec> specs = {
        {"qd0t", {threeWay, {{{"Brightness", 0.25f}, {"Smooth Max", 0.5f}}}}},
        {"qd0u", {threeWay, {{{"Red Val", 0.2f}, {"Green Val", 0.5f}, {"Blue Val", 0.8f}}}}},
        {"qd36", {{S::Landscape, S::GreenScreen}, {{{"Color Mode", 0.1f}}}}},
        {"qd37", {{S::BlueScreen, S::Landscape}, {{{"Ramp Start", 0.3f}, {"Ramp Stop", 0.8f}}}}},
        // The key colour is the background input's most frequent colour.
        {"qd38", {{S::GreenScreen, S::Meadow}, {{{"Ramp Start", 0.3f}, {"Ramp Stop", 0.45f}}}}},
        {"qd0z", {threeWay, {{{"Inverse", 0.0f}, {"Stamp 3<>1 3<>2", 1.0f}}}}},
        {"qd10", {threeWay, {{{"Inverse", 0.0f}, {"Stamp 3<>1 3<>2", 1.0f}}}}},
        {"qd0y", {threeWay, {{{"Inverse", 0.0f}, {"XOR 3<>1 3<>2", 1.0f}}}}},
        {"qd14", {threeWay, {{{"Inverse", 0.0f}, {"XOR 3<>1 3<>2", 1.0f}}}}},
        {"qd0v", {threeWay, {{{"Nr Folds", 0.03f}}}}},
        {"qd0w", {threeWay, {{{"Nr Red Folds", 0.01f}, {"Nr Green Folds", 0.02f}, {"Nr Blue Folds", 0.04f}}}}},
        {"qd03", {{S::Landscape, S::Bars}, {{{"Dist Min", 0.05f}, {"Dist Max", 0.3f}}}}},
        // Despill (a gentler limit, the brightness given back), the matte views' diagnostic in colours, and
        // the garbage matte on an opaque frame: a soft rectangle with a hole.
        {"qd40", {{S::KeyedSubject}, {{{"Limit", 0.4f}, {"Luma Restore", 1.0f}}}}},
        {"qd42", {{S::KeyedSubject}, {{{"Mode", 0.5f}, {"Diag Colours", 1.0f}}}}},
        {"qd43", {{S::Landscape}, {{{"Shape 1 Ellipse", 0.0f}, {"Shape 2 Mode", 0.9f}, {"Shape 2 Soft", 0.2f}}}}},
        // The finishing plug-ins, on a keyed frame shown over a checkerboard: a
        // choke of 2 that removes the specks and the rim, with a feather of 3;
        // the composite with a light wrap of 8.
        {"qd41", {{S::KeyedSubject}, {{{"Choke", 0.57f}, {"Feather", 0.1f}}}}},
        {"qd44", {{S::KeyedSubject, S::Landscape}, {{{"Wrap Width", 0.25f}, {"Wrap Amount", 1.0f}}}}},
    };
    return specs;
}

std::string formatValue(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Words wrapped to lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void blit(Frame& sheet, const Frame& tile, int x0, int y0) {
    for (uint32_t y = 0; y < tile.height; ++y)
        for (uint32_t x = 0; x < tile.width; ++x) {
            const uint8_t* s = &tile.pixels[tile.bytesPerPixel * (size_t(y) * tile.width + x)];
            const int px = x0 + int(x), py = y0 + int(y);
            if (px < 0 || py < 0 || px >= int(sheet.width) || py >= int(sheet.height)) continue;
            uint8_t* d = &sheet.pixels[4 * (size_t(py) * sheet.width + px)];
            // Alpha shows as a checkerboard behind the pixel (an opaque pixel hides it).
            const int a = tile.bytesPerPixel == 4 ? s[3] : 255;
            const int check = ((x / 8) + (y / 8)) % 2 ? 150 : 100;
            for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t((s[ch] * a + check * (255 - a) + 127) / 255);
            d[3] = 255;
        }
}

struct Row {
    std::string name, id, note;
    std::vector<Sample> inputs;
    Frame first, second;
    std::string firstLabel = "defaults", secondLabel;
    bool hasSecond = false;
};

// The sample frames `inputs` through a processor or a chain, once; the result
// copied out of its buffer.
template <class Runner>
Frame processSamples(Runner& runner, const std::vector<Sample>& inputs) {
    std::vector<Frame> frames;
    for (Sample s : inputs) frames.push_back(makeSample(s));
    const uint8_t* r = runner.process(frames, 0);
    Frame out(kW, kH, 4);
    std::copy(r, r + out.bytes(), out.pixels.begin());
    return out;
}

Frame runOnce(const vekhost::Plugin& plugin, CallMode mode, const std::vector<Sample>& inputs,
              const std::vector<std::pair<const char*, float>>& params) {
    Processor p(plugin, mode, kW, kH, 4);
    for (const auto& [name, value] : params) {
        const int i = findParameter(plugin, name);
        if (i >= 0) p.instance().setParameter(uint32_t(i), value);
    }
    return processSamples(p, inputs);
}

// One frame through a chain given as ffhost run's chain options (--preset,
// --then), over `inputs`: the first stage's, then the later stages' own.
Frame runChain(const Args& chainOptions, const std::vector<Sample>& inputs) {
    const ChainArgs args = splitChain(chainOptions);
    const std::string first = args.hasPreset ? args.preset.stages[0].plugin : std::string();
    std::vector<std::string> params;  // the -p before the first --then
    for (size_t i = 0; i + 1 < args.run.size(); ++i)
        if (args.run[i] == "-p") params.push_back(args.run[++i]);
    Chain chain(args, first, "", params, inputs.size(), 4);
    chain.open(kW, kH);
    // A still: each setting's value at the first frame of a run of one.
    for (const ParamSetting& p : chainSettings(chain))
        chain.instance(p.stage).setParameter(uint32_t(p.index), p.at(0, 1, 0.0));
    return processSamples(chain, inputs);
}

// The shipped green-screen preset (key, despill, matte finish) on the green
// subject: its matte shown by the matte view, and the subject laid over the
// landscape. The plug-ins and the preset are found as ffhost run finds them.
// The despill is given green as its screen: the key leaves every pixel's
// alpha below 255 (its top is 254), so a found screen would count the whole
// frame, where the flat shirt's values are more frequent than those of the
// screen, which falls off toward the corners; the key's ramp starts further
// out for those darker corners.
Row greenScreenChain() {
    Row row;
    row.name = "green screen chain";
    row.id = "--preset green-screen";
    row.note = "key, despill, matte";
    row.inputs = {Sample::GreenScreen, Sample::Landscape};
    const Args preset = {"--preset", "green screen", "-p", "Screen Auto=0", "-p", "Ramp Start=0.5"};
    Args view = preset, over = preset;
    for (const char* a : {"--then", "VekMatteView1"}) view.push_back(a);
    for (const char* a : {"--then", "VekOver1", "-i", "landscape"}) over.push_back(a);
    row.first = runChain(view, {Sample::GreenScreen});
    row.firstLabel = "--then VekMatteView1";
    row.second = runChain(over, row.inputs);
    row.secondLabel = "--then VekOver1 -i landscape";
    row.hasSecond = true;
    return row;
}

}  // namespace

int commandGallery(const Args& args) {
    std::string output = "gallery.png";
    bool overwrite = false;
    std::vector<std::string> folders;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) fail(kExitUsage, "option -o needs a value");
            output = args[++i];
        } else if (args[i] == "-y") {
            overwrite = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            fail(kExitUsage, "gallery: unknown option '" + args[i] + "'");
        } else {
            folders.push_back(args[i]);
        }
    }
    if (!isStillExtension(output) || output.size() < 4 ||
        strcasecmp(output.c_str() + output.size() - 4, ".png") != 0)
        fail(kExitUsage, "gallery: the output is a PNG file (-o NAME.png)");
    OutputFile out(output, overwrite);
    if (folders.empty()) folders = pluginFolders();

    std::vector<Row> rows;
    std::vector<std::string> seen;
    for (const std::string& folder : folders)
        for (const FoundPlugin& f : pluginsIn(folder)) {
            const vekhost::Plugin& plugin = *f.plugin;
            Row row;
            row.name = plugin.name();
            row.id = plugin.uniqueId();
            if (std::find(seen.begin(), seen.end(), row.name + row.id) != seen.end()) continue;
            seen.push_back(row.name + row.id);
            const auto& specs = gallerySpecs();
            const auto found = specs.find(row.id);
            try {
                if (found != specs.end() && vekhost::resultLocation(row.id)) {
                    row.inputs = found->second.inputs;
                    const CallMode mode = chooseCall(plugin, "", row.inputs.size(), 4);
                    row.first = runOnce(plugin, mode, row.inputs, {});
                    row.second = runOnce(plugin, mode, row.inputs, found->second.second.params);
                    row.hasSecond = true;
                    for (const auto& [name, value] : found->second.second.params)
                        row.secondLabel += (row.secondLabel.empty() ? "" : ", ") + std::string(name) + " " +
                                           formatValue(value);
                    row.note = "code 16";
                } else {
                    row.inputs = {Sample::Landscape};
                    const CallMode mode = chooseCall(plugin, "", 1, 4);
                    row.first = runOnce(plugin, mode, row.inputs, {});
                    row.note = callModeName(mode);
                }
            } catch (const Failure& failure) {
                warn(row.name + ": left out of the gallery: " + failure.message);
                continue;
            }
            rows.push_back(std::move(row));
        }
    if (rows.empty()) fail(kExitPlugin, "gallery: no FreeFrame plug-in found that runs");
    const size_t pluginRows = rows.size();
    try {
        rows.push_back(greenScreenChain());
    } catch (const Failure& failure) {
        warn("the green-screen chain is left out of the gallery: " + failure.message);
    }

    const int margin = 10, labelWidth = 150, gap = 8, cellW = int(kW) + gap, textH = 10;
    const int titleH = 34, headerH = 16, rowH = int(kH) + 3 * textH + 8;
    const int width = margin + labelWidth + 5 * cellW + margin - gap;
    const int height = margin + titleH + headerH + int(rows.size()) * rowH + margin;
    Frame sheet(uint32_t(width), uint32_t(height), 4);
    for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
        sheet.pixels[i] = sheet.pixels[i + 1] = sheet.pixels[i + 2] = 34;
        sheet.pixels[i + 3] = 255;
    }
    const uint8_t white[3] = {235, 235, 235}, grey[3] = {160, 160, 160}, accent[3] = {80, 200, 255};
    drawText(sheet, margin, margin, "Vek key/matte plug-ins: ffhost gallery", white, 2);
    drawText(sheet, margin, margin + 18,
             std::to_string(pluginRows) + " FreeFrame plug-ins" + (rows.size() > pluginRows ? " and a chain" : "") +
                 ", sample images made in code, " + std::to_string(kW) +
                 "x" + std::to_string(kH) + ", 32-bit",
             grey);
    const int top = margin + titleH;
    const char* headers[5] = {"input 1", "input 2", "input 3", "defaults", "second setting"};
    for (int c = 0; c < 5; ++c) drawText(sheet, margin + labelWidth + c * cellW, top, headers[c], accent);
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const int y = top + headerH + int(r) * rowH;
        drawText(sheet, margin, y + 2, row.name, white);
        drawText(sheet, margin, y + 2 + textH + 2, "ID " + row.id, grey);
        drawText(sheet, margin, y + 2 + 2 * (textH + 2), row.note, grey);
        for (size_t i = 0; i < row.inputs.size() && i < 3; ++i) {
            const int x = margin + labelWidth + int(i) * cellW;
            blit(sheet, makeSample(row.inputs[i]), x, y);
            drawText(sheet, x, y + int(kH) + 3, sampleName(row.inputs[i]), grey);
        }
        int x = margin + labelWidth + 3 * cellW;
        blit(sheet, row.first, x, y);
        drawText(sheet, x, y + int(kH) + 3, row.firstLabel, grey);
        if (row.hasSecond) {
            x += cellW;
            blit(sheet, row.second, x, y);
            const auto lines = wrap(row.secondLabel, size_t(kW) / kGlyphAdvance);
            for (size_t l = 0; l < lines.size() && l < 3; ++l)
                drawText(sheet, x, y + int(kH) + 3 + int(l) * textH, lines[l], grey);
        }
    }
    std::string error;
    std::vector<uint8_t> png;
    if (!encodeStill("png", sheet, false, png, error)) fail(kExitOutput, output + ": " + error);
    out.write(png.data(), png.size());
    out.commit();
    note("gallery of " + std::to_string(pluginRows) + " plug-in" + (pluginRows == 1 ? "" : "s") +
         (rows.size() > pluginRows ? " and the green-screen chain" : "") + " -> " + output);
    return kExitOk;
}

}  // namespace ffhost
