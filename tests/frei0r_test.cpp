// SPDX-License-Identifier: MIT
// The frei0r modules of every plug-in of plugin_table.cpp, loaded with dlopen
// and driven through the frei0r functions as a host would: what they report
// (frei0r_table.cpp), the typed parameters' round trip, and the same bytes as
// the FreeFrame twin on the same frames, with each colour set as its three
// channel rows and each boolean as 0 or 1: the mixer against function code 16
// with two inputs; the filter against processFrameCopy with one, against
// code 16 with a frame of its target colour as input 2 (and the frame as input
// 3 where it is the key), or, for a matte, with
// the twin's key weight read off a white image 1 moved toward a black image 2.
// Inputs lie in read-only pages and every buffer ends at a guard page, so a
// write to an input or past a frame faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

#include "frei0r_host.h"
#include "frei0r_table.h"
#include "test_support.h"

using vektest::Frei0rFace;
using vektest::Frei0rParamSpec;
using vektest::OneInput;
using vektest::PluginSpec;

namespace {

enum class Kind { Mixer, Filter };

const char* suffixOf(Kind k) { return k == Kind::Mixer ? "_mixer" : "_filter"; }
void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::Mixer ? "mixer" : "filter"); }

std::string modulePath(const PluginSpec& desc, Kind kind) {
    return std::string(VEK_FREI0R_DIR) + "/" + desc.name + suffixOf(kind) + ".so";
}

const vekhost::Frei0rModule& loadModule(const PluginSpec& desc, Kind kind) {
    static std::map<std::string, std::unique_ptr<vekhost::Frei0rModule>> cache;
    const std::string path = modulePath(desc, kind);
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::string error;
        auto module = vekhost::Frei0rModule::load(path, &error);
        if (!module) throw std::runtime_error("cannot load " + path + ": " + error);
        it = cache.emplace(path, std::move(module)).first;
    }
    return *it->second;
}

// A frame buffer whose last byte is followed by an inaccessible page; made
// read-only, a write into it faults too.
class GuardedFrame {
public:
    explicit GuardedFrame(size_t bytes) : bytes_(bytes) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        dataPages_ = (bytes + page - 1) / page * page;
        mapped_ = dataPages_ + page;
        void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        ::mprotect(base_ + dataPages_, page, PROT_NONE);
    }
    ~GuardedFrame() { ::munmap(base_, mapped_); }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    uint8_t* data() { return base_ + dataPages_ - bytes_; }
    void assign(const std::vector<uint8_t>& v) {
        ::mprotect(base_, dataPages_, PROT_READ | PROT_WRITE);
        std::memcpy(data(), v.data(), bytes_);
    }
    void makeReadOnly() { ::mprotect(base_, dataPages_, PROT_READ); }
    std::vector<uint8_t> bytes() { return std::vector<uint8_t>(data(), data() + bytes_); }

private:
    size_t bytes_, dataPages_, mapped_;
    uint8_t* base_;
};

// One parameter value as a frei0r host gives it and as the equivalent
// FreeFrame host sets it.
struct Value {
    double f0r;
    float ff;
};

const Value kChoices[] = {
    {0.0, 0.0f},   {0.1, 0.1f},   {0.25, 0.25f}, {0.3, 0.3f},  {0.5, 0.5f},
    {0.51, 0.51f}, {0.7, 0.7f},   {0.9, 0.9f},   {1.0, 1.0f},  {1.5, 1.5f},
    {-0.5, -0.5f}, {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
    {1e300, std::numeric_limits<float>::infinity()}, {-1e300, -std::numeric_limits<float>::infinity()},
};

float clamped(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Parameter sets for a module, one value per row (the plug-in's rows, then
// the filter's): the defaults, all 0, all 0.5, all 1, then a deterministic mix
// of the choices above and of values spread over 0..1.
std::vector<std::vector<Value>> parameterSets(const PluginSpec& desc, const Frei0rFace& face, size_t rows) {
    std::vector<std::vector<Value>> sets;
    std::vector<Value> defaults;
    for (size_t r = 0; r < rows; ++r) {
        const float d = vektest::moduleDefault(desc, face, int(r));
        defaults.push_back({d, d});
    }
    sets.push_back(defaults);
    for (Value v : {Value{0.0, 0.0f}, Value{0.5, 0.5f}, Value{1.0, 1.0f}}) sets.emplace_back(rows, v);
    const auto bytes = vektest::randomBytes(24 * rows * 2, 77);
    for (size_t s = 0; s < 24; ++s) {
        std::vector<Value> set;
        for (size_t i = 0; i < rows; ++i) {
            const uint8_t a = bytes[(s * rows + i) * 2], b = bytes[(s * rows + i) * 2 + 1];
            if (a < 160) {
                const float f = b / 255.0f;
                set.push_back({f, f});
            } else {
                set.push_back(kChoices[b % std::size(kChoices)]);
            }
        }
        sets.push_back(set);
    }
    return sets;
}

// Sets a row set through the module's typed parameters; a colour's channels
// go over as floats, a position's x and y as doubles.
void applyRows(vekhost::Frei0rInstance& inst, const std::vector<Frei0rParamSpec>& params,
               const std::vector<Value>& rows) {
    for (size_t i = 0; i < params.size(); ++i) {
        const auto& r = params[i].rows;
        if (params[i].type == F0R_PARAM_COLOR)
            inst.setColour(int(i), {float(rows[r[0]].f0r), float(rows[r[1]].f0r), float(rows[r[2]].f0r)});
        else if (params[i].type == F0R_PARAM_POSITION)
            inst.setPosition(int(i), {rows[r[0]].f0r, rows[r[1]].f0r});
        else
            inst.setParam(int(i), rows[r[0]].f0r);
    }
}

// What the FreeFrame twin gets for each row of a set: a boolean's row 0 or 1
// (on from 0.5), a row the module leaves out its start value.
std::vector<float> twinRows(const PluginSpec& desc, const Frei0rFace& face, const std::vector<Frei0rParamSpec>& params,
                            const std::vector<Value>& rows) {
    std::vector<float> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) out[r] = vektest::moduleDefault(desc, face, int(r));
    for (const auto& p : params)
        for (int r : p.rows) out[r] = p.type == F0R_PARAM_BOOL ? (rows[r].f0r >= 0.5 ? 1.0f : 0.0f) : rows[r].ff;
    return out;
}

// A frame of one colour (rows red, green, blue of `values`), blue, green, red,
// opaque, as the filter builds its second input.
std::vector<uint8_t> colourFrame(const float* rgb, size_t bytes) {
    uint8_t px[4];
    for (int c = 0; c < 3; ++c) px[2 - c] = static_cast<uint8_t>(static_cast<int>(clamped(rgb[c]) * 255.0f));
    px[3] = 255;
    std::vector<uint8_t> frame(bytes);
    for (size_t i = 0; i < bytes; ++i) frame[i] = px[i % 4];
    return frame;
}

struct Size {
    unsigned w, h;
};
const Size kSizes[] = {{24, 16}, {9, 5}, {1, 1}};

class Frei0rTest : public testing::TestWithParam<std::tuple<PluginSpec, Kind>> {
protected:
    const PluginSpec& desc() const { return std::get<0>(GetParam()); }
    Kind kind() const { return std::get<1>(GetParam()); }
    const vekhost::Frei0rModule& module() const { return loadModule(desc(), kind()); }
    const Frei0rFace& face() const { return vektest::frei0rFace(desc().name); }
    const std::vector<Frei0rParamSpec>& params() const {
        return kind() == Kind::Mixer ? face().mixer : face().filter;
    }
    size_t rowCount() const {
        return desc().params.size() + (kind() == Kind::Filter ? face().filterRowDefaults.size() : 0);
    }
    OneInput oneInput() const { return kind() == Kind::Mixer ? OneInput::Itself : face().oneInput; }
};

std::string nameOf(const testing::TestParamInfo<std::tuple<PluginSpec, Kind>>& info) {
    return std::string(std::get<0>(info.param).name) + suffixOf(std::get<1>(info.param));
}

TEST_P(Frei0rTest, ExportsOnlyTheFrei0rFunctions) {
    auto symbols = vektest::exportedSymbols(modulePath(desc(), kind()));
    std::sort(symbols.begin(), symbols.end());
    const std::vector<std::string> expected = {
        "f0r_construct",       "f0r_deinit",          "f0r_destruct", "f0r_get_param_info", "f0r_get_param_value",
        "f0r_get_plugin_info", "f0r_init",            "f0r_set_param_value", "f0r_update",  "f0r_update2"};
    EXPECT_EQ(symbols, expected);
}

TEST_P(Frei0rTest, PluginInfo) {
    const f0r_plugin_info_t info = module().info();
    ASSERT_NE(info.name, nullptr);
    EXPECT_EQ(std::string(info.name), std::string("Vek ") + face().title + (kind() == Kind::Mixer ? " Mix" : ""));
    EXPECT_EQ(info.plugin_type, kind() == Kind::Mixer ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, 1);
    EXPECT_EQ(info.major_version, 3);
    EXPECT_EQ(info.minor_version, static_cast<int>(desc().minorVersion));
    EXPECT_EQ(info.num_params, static_cast<int>(params().size()));
    ASSERT_NE(info.author, nullptr);
    EXPECT_STREQ(info.author, "Vek");
    // One sentence: a capital, a full stop, no second sentence.
    ASSERT_NE(info.explanation, nullptr);
    const std::string text = info.explanation;
    ASSERT_GT(text.size(), 20u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0]))) << text;
    EXPECT_EQ(text.back(), '.') << text;
    EXPECT_EQ(text.find(". "), std::string::npos) << text;
}

// The module names are unique among all modules of the pack, which hosts that
// name elements after them (GStreamer, Liquidsoap) need.
TEST(Frei0rNames, UniqueAcrossModules) {
    std::map<std::string, std::string> seen;
    for (const auto& desc : vektest::allPlugins())
        for (Kind kind : {Kind::Mixer, Kind::Filter}) {
            const std::string name = loadModule(desc, kind).info().name;
            const std::string file = desc.name + std::string(suffixOf(kind));
            EXPECT_TRUE(seen.emplace(name, file).second) << name << ": " << file << " and " << seen[name];
        }
}

TEST_P(Frei0rTest, ParameterInfoAndValueRoundTrip) {
    const auto& expected = params();
    const int n = static_cast<int>(expected.size());
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(expected[i].name);
        const f0r_param_info_t info = module().paramInfo(i);
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, expected[i].name);
        for (const char* c = info.name; *c; ++c) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == ' ');
        EXPECT_EQ(info.type, expected[i].type);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_GT(std::strlen(info.explanation), std::strlen(info.name)) << "explanation: " << info.explanation;
    }
    // An index out of range leaves the caller's record alone.
    for (int i : {-1, n, n + 5}) {
        f0r_param_info_t info{"untouched", 99, nullptr};
        module().api().getParamInfo(&info, i);
        EXPECT_STREQ(info.name, "untouched");
        EXPECT_EQ(info.type, 99);
    }

    vekhost::Frei0rInstance inst(module(), 16, 8), other(module(), 16, 8);
    ASSERT_TRUE(inst.valid());
    auto start = [&](const Frei0rParamSpec& p, size_t k) {
        return double(vektest::moduleDefault(desc(), face(), p.rows[k]));
    };
    auto expectStart = [&](vekhost::Frei0rInstance& in) {
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(expected[i].name);
            if (expected[i].type == F0R_PARAM_COLOR) {
                const f0r_param_color_t c = in.getColour(i);
                EXPECT_EQ(c.r, start(expected[i], 0));
                EXPECT_EQ(c.g, start(expected[i], 1));
                EXPECT_EQ(c.b, start(expected[i], 2));
            } else if (expected[i].type == F0R_PARAM_POSITION) {
                const f0r_param_position_t xy = in.getPosition(i);
                EXPECT_EQ(xy.x, start(expected[i], 0));
                EXPECT_EQ(xy.y, start(expected[i], 1));
            } else {
                EXPECT_EQ(in.getParam(i), start(expected[i], 0));
            }
        }
    };
    expectStart(inst);

    // Values come back exactly as set, also outside 0..1: the clamp is applied
    // to each frame's copy, and a frame leaves them unchanged.
    const double values[] = {0.3, 0.0, 1.0, 0.123456789012345, 1.5, -0.25, 1e300};
    std::vector<uint8_t> in1(16 * 8 * 4, 100), in2(16 * 8 * 4, 200), out(16 * 8 * 4);
    for (double v : values) {
        for (int i = 0; i < n; ++i) {
            if (expected[i].type == F0R_PARAM_COLOR)
                inst.setColour(i, {float(v), float(v + 0.25), float(v + 0.5)});
            else if (expected[i].type == F0R_PARAM_POSITION)
                inst.setPosition(i, {v + i * 1e-3, v - i * 1e-3});
            else
                inst.setParam(i, v + i * 1e-3);
        }
        if (kind() == Kind::Mixer)
            inst.update2(in1.data(), in2.data(), out.data());
        else
            inst.update(in1.data(), out.data());
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(expected[i].name);
            if (expected[i].type == F0R_PARAM_COLOR) {
                const f0r_param_color_t c = inst.getColour(i);
                EXPECT_EQ(c.r, float(v));
                EXPECT_EQ(c.g, float(v + 0.25));
                EXPECT_EQ(c.b, float(v + 0.5));
            } else if (expected[i].type == F0R_PARAM_POSITION) {
                const f0r_param_position_t xy = inst.getPosition(i);
                EXPECT_EQ(xy.x, v + i * 1e-3);
                EXPECT_EQ(xy.y, v - i * 1e-3);
            } else {
                EXPECT_EQ(inst.getParam(i), v + i * 1e-3);
            }
        }
    }
    const int last = n - 1;
    // Another instance keeps its own values; bad indices change nothing.
    expectStart(other);
    for (int i : {-1, n}) {
        inst.setParam(i, 0.75);
        double probe = 42.0;
        module().api().getParamValue(inst.handle(), &probe, i);
        EXPECT_EQ(probe, 42.0);
    }
    if (expected[last].type != F0R_PARAM_COLOR && expected[last].type != F0R_PARAM_POSITION) {
        EXPECT_EQ(inst.getParam(last), 1e300 + last * 1e-3);
    }
    // A NaN is kept as set too (after the checks above, which a plug-in of
    // one parameter makes on that same parameter).
    if (expected[0].type != F0R_PARAM_COLOR && expected[0].type != F0R_PARAM_POSITION) {
        inst.setParam(0, std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE(std::isnan(inst.getParam(0)));
    }
}

// Every parameter set in turn on one instance of each kind, so that tables an
// effect keeps between frames are exercised as a host would.
TEST_P(Frei0rTest, SameBytesAsTheFreeFrameTwin) {
    const auto& ff = vektest::loadPlugin(desc().name);
    const size_t n = desc().params.size();
    const auto sets = parameterSets(desc(), face(), rowCount());
    for (const Size& size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        const size_t bytes = size_t(size.w) * size.h * 4;
        vekhost::Instance twin(ff, size.w, size.h, FF_DEPTH_32);
        vekhost::Frei0rInstance inst(module(), size.w, size.h);
        ASSERT_TRUE(twin.valid());
        ASSERT_TRUE(inst.valid());
        GuardedFrame in1(bytes), in2(bytes), out(bytes);
        for (size_t s = 0; s < sets.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "parameter set " << s);
            const auto a = vektest::randomBytes(bytes, uint32_t(1000 + s));
            const auto b = vektest::randomBytes(bytes, uint32_t(5000 + s));
            in1.assign(a);
            in2.assign(b);
            in1.makeReadOnly();
            in2.makeReadOnly();
            // Different leftovers in the two output buffers: the result must
            // not depend on them.
            out.assign(std::vector<uint8_t>(bytes, 0xA5));
            std::vector<uint8_t> ffOut(bytes, 0x5A);

            applyRows(inst, params(), sets[s]);
            const std::vector<float> rows = twinRows(desc(), face(), params(), sets[s]);
            for (size_t i = 0; i < n; ++i) twin.setParameter(uint32_t(i), rows[i]);
            const bool switched = desc().switchParam >= 0 && clamped(rows[desc().switchParam]) > 0.5f;
            std::vector<uint8_t> expected;
            if (kind() == Kind::Mixer) {
                inst.update2(in1.data(), in2.data(), out.data(), 0.04 * s);
                const auto r = vektest::runMulti(twin, {a, b}, ffOut);
                ASSERT_EQ(r.status, FF_SUCCESS);
                expected = vektest::resultOf(r, desc().result, switched);
            } else {
                inst.update(in1.data(), out.data(), 0.04 * s);
                if (oneInput() == OneInput::Itself) {
                    void* inputs[] = {const_cast<uint8_t*>(a.data())};
                    ASSERT_EQ(twin.processFrameCopy(inputs, 1, ffOut.data()), FF_SUCCESS);
                    expected = ffOut;
                } else if (oneInput() != OneInput::Matte) {
                    const auto colour = colourFrame(&rows[n], bytes);
                    const auto r = oneInput() == OneInput::ColourAsInput2 ? vektest::runMulti(twin, {a, colour}, ffOut)
                                                                          : vektest::runMulti(twin, {a, colour, a}, ffOut);
                    ASSERT_EQ(r.status, FF_SUCCESS);
                    expected = vektest::resultOf(r, desc().result, switched);
                } else {
                    // Image 1 white moved toward a black image 2 by the key of
                    // `a` gives 255 - weight in every colour byte.
                    ASSERT_FALSE(switched);
                    const auto r = vektest::runMulti(twin, {std::vector<uint8_t>(bytes, 255),
                                                            std::vector<uint8_t>(bytes, 0), a},
                                                     ffOut);
                    ASSERT_EQ(r.status, FF_SUCCESS);
                    const auto& probe = vektest::resultOf(r, desc().result, false);
                    const bool invert = rows[n] > 0.5f;
                    expected = a;
                    for (size_t i = 0; i < bytes; i += 4) {
                        ASSERT_EQ(probe[i], probe[i + 1]);
                        ASSERT_EQ(probe[i], probe[i + 2]);
                        const int w = 255 - probe[i];
                        expected[i + 3] = uint8_t((a[i + 3] * (invert ? w : 255 - w) + 127) / 255);
                    }
                }
            }
            ASSERT_EQ(out.bytes(), expected);
            EXPECT_EQ(in1.bytes(), a);
            EXPECT_EQ(in2.bytes(), b);
        }
    }
}

// Hosts may hand an input frame as the output frame too: the result is the
// same as with separate frames.
TEST_P(Frei0rTest, OutputFrameMayBeAnInput) {
    const unsigned w = 24, h = 16;
    const size_t bytes = size_t(w) * h * 4;
    const auto a = vektest::randomBytes(bytes, 11), b = vektest::randomBytes(bytes, 12);
    const auto sets = parameterSets(desc(), face(), rowCount());
    vekhost::Frei0rInstance inst(module(), w, h);
    ASSERT_TRUE(inst.valid());
    for (size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "parameter set " << s);
        applyRows(inst, params(), sets[s]);
        std::vector<uint8_t> separate(bytes);
        if (kind() == Kind::Filter) {
            inst.update(a.data(), separate.data());
            auto frame = a;
            inst.update(frame.data(), frame.data());
            EXPECT_EQ(frame, separate);
            continue;
        }
        inst.update2(a.data(), b.data(), separate.data());
        auto first = a;
        inst.update2(first.data(), b.data(), first.data());
        EXPECT_EQ(first, separate) << "output is input 1";
        auto second = b;
        inst.update2(a.data(), second.data(), second.data());
        EXPECT_EQ(second, separate) << "output is input 2";
        std::vector<uint8_t> same(bytes);
        inst.update2(a.data(), a.data(), same.data());
        auto both = a;
        inst.update2(both.data(), both.data(), both.data());
        EXPECT_EQ(both, same) << "output is both inputs";
    }
}

// A one-input host gets something from every filter at its defaults: on a
// picture of smooth ramps with blue, green and grey areas, at least a tenth
// of the pixels change.
TEST(Frei0rFilters, ChangeAPictureAtTheirDefaults) {
    const unsigned w = 64, h = 48;
    std::vector<uint8_t> picture(size_t(w) * h * 4), out(picture.size());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* p = &picture[(size_t(y) * w + x) * 4];
            const uint8_t ramp = uint8_t(x * 255 / (w - 1));
            if (y < h / 3) {
                p[0] = 200, p[1] = uint8_t(ramp / 4), p[2] = 30;  // blue
            } else if (y < 2 * h / 3) {
                p[0] = 40, p[1] = uint8_t(128 + ramp / 2), p[2] = 50;  // green
            } else {
                p[0] = p[1] = p[2] = ramp;  // grey
            }
            p[3] = 255;
        }
    for (const auto& desc : vektest::allPlugins()) {
        // The picture is opaque, which the alpha-only plug-ins leave as it is at their neutral defaults.
        if (desc.keepsThreeByteFrames) continue;
        SCOPED_TRACE(desc.name);
        vekhost::Frei0rInstance inst(loadModule(desc, Kind::Filter), w, h);
        ASSERT_TRUE(inst.valid());
        inst.update(picture.data(), out.data());
        size_t changed = 0;
        for (size_t i = 0; i < out.size(); i += 4) changed += std::memcmp(&out[i], &picture[i], 4) != 0;
        EXPECT_GT(changed, size_t(w) * h / 10);
    }
}

TEST_P(Frei0rTest, NullFramesAndInstancesAreIgnored) {
    vekhost::Frei0rInstance inst(module(), 8, 8);
    ASSERT_TRUE(inst.valid());
    std::vector<uint8_t> frame(8 * 8 * 4, 7), out(8 * 8 * 4, 9);
    const auto& api = module().api();
    api.update(inst.handle(), 0, nullptr, reinterpret_cast<uint32_t*>(out.data()));
    api.update(inst.handle(), 0, reinterpret_cast<const uint32_t*>(frame.data()), nullptr);
    api.update2(inst.handle(), 0, nullptr, nullptr, nullptr, reinterpret_cast<uint32_t*>(out.data()));
    api.update(nullptr, 0, reinterpret_cast<const uint32_t*>(frame.data()), reinterpret_cast<uint32_t*>(out.data()));
    api.setParamValue(inst.handle(), nullptr, 0);
    api.getParamValue(inst.handle(), nullptr, 0);
    api.destruct(nullptr);
    EXPECT_EQ(out, std::vector<uint8_t>(8 * 8 * 4, 9));
    EXPECT_EQ(api.construct(0, 8), nullptr);
}

TEST_P(Frei0rTest, SizesWhoseFrameDoesNotFitAreRefused) {
    const auto& api = module().api();
    for (const auto& [w, h] : {std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x40000001u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        f0r_instance_t inst = api.construct(w, h);
        EXPECT_EQ(inst, nullptr);
        if (inst) api.destruct(inst);
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Frei0rTest,
                         testing::Combine(testing::ValuesIn(vektest::allPlugins()),
                                          testing::Values(Kind::Mixer, Kind::Filter)),
                         nameOf);

}  // namespace
