// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace vektest {

const vekhost::Plugin& loadPlugin(const std::string& name) {
    // Entries are never removed and each plug-in sits behind its own pointer, so a returned
    // reference stays good while later loads add to the map.
    static std::map<std::string, std::unique_ptr<vekhost::Plugin>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::string error;
        auto plugin = vekhost::Plugin::load(std::string(VEK_PLUGIN_DIR) + "/" + name + ".so", &error);
        // A failed load throws before anything is cached, so a later call with that name tries
        // again.
        if (!plugin) throw std::runtime_error("cannot load " + name + ": " + error);
        it = cache.emplace(name, std::move(plugin)).first;
    }
    return *it->second;
}

void setParameters(vekhost::Instance& inst, const NamedValues& values) {
    for (const auto& [name, value] : values) EXPECT_TRUE(inst.setParameter(name, value)) << "no parameter \"" << name << '"';
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // The product wraps modulo 2^32 and sets neighbouring seeds far apart. The added constant
    // starts seed 0 at 12345, since the xorshift below would stay at zero forever.
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 7);
    }
    return v;
}

std::string captureStderr(const std::function<void()>& fn) {
    // googletest allows one capture of stderr at a time, so fn must not start another.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

namespace {

// The defined global names of the dynamic symbol table, in a 32- or 64-bit
// ELF file; empty where a header or table would lie outside the file.
template <class Ehdr, class Shdr, class Sym>
std::vector<std::string> dynamicSymbols(const std::vector<char>& file) {
    std::vector<std::string> names;
    // Subtracting from the file size avoids a sum that could wrap for huge offsets. In a 100-byte
    // file, offset 90 with size 20 fails because 20 > 10.
    auto fits = [&](uint64_t offset, uint64_t size) { return offset <= file.size() && size <= file.size() - offset; };
    if (!fits(0, sizeof(Ehdr))) return names;
    Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (int i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        if (!fits(eh.e_shoff + uint64_t(i) * eh.e_shentsize, sizeof sh)) return names;
        std::memcpy(&sh, file.data() + eh.e_shoff + size_t(i) * eh.e_shentsize, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM) continue;
        // sh_link of a symbol table is the index of the section with its names.
        Shdr strtab;
        if (!fits(eh.e_shoff + uint64_t(sh.sh_link) * eh.e_shentsize, sizeof strtab) || !fits(sh.sh_offset, sh.sh_size))
            return names;
        std::memcpy(&strtab, file.data() + eh.e_shoff + size_t(sh.sh_link) * eh.e_shentsize, sizeof strtab);
        for (size_t off = 0; off + sizeof(Sym) <= sh.sh_size; off += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
            // Undefined entries are imports from other libraries, and a name offset of 0 means no
            // name.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
            if ((sym.st_info >> 4) == STB_LOCAL) continue;  // the binding, alike in both classes
            // A name outside the file ends the walk with the names gathered so far.
            if (!fits(strtab.sh_offset + uint64_t(sym.st_name), 1)) return names;
            // strnlen stops at the end of the file if the name has no terminator.
            names.emplace_back(file.data() + strtab.sh_offset + sym.st_name,
                               strnlen(file.data() + strtab.sh_offset + sym.st_name,
                                       file.size() - strtab.sh_offset - sym.st_name));
        }
    }
    return names;
}

}  // namespace

std::vector<std::string> exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file leaves the buffer empty and ends here, before the class byte is read.
    if (file.size() < EI_NIDENT) return {};
    if (file[EI_CLASS] == ELFCLASS32) return dynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
    return dynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
}

MultiResult runMulti(vekhost::Instance& inst, const std::vector<std::vector<uint8_t>>& inputs,
                     const std::vector<uint8_t>& output) {
    MultiResult r{0, inputs, output};
    vekhost::MultiFrame mf;
    // The frame points into the copies in r, so a result written over an input shows there and the
    // caller's buffers keep their bytes.
    for (auto& in : r.inputs) mf.addInput(in.data(), inst.width(), inst.height(), inst.bytesPerPixel());
    mf.addOutput(r.output.data(), inst.width(), inst.height(), inst.bytesPerPixel());
    r.status = inst.processMulti(mf.record());
    return r;
}

const std::vector<uint8_t>& resultOf(const MultiResult& r, VekResultLocation location, bool switched) {
    if (location == VEK_RESULT_OUTPUT_SLOT_0) return r.output;
    // With switched inputs the result lies in the second image, but a single input leaves only the
    // first. The reference points into r, which must outlive it.
    return (switched && r.inputs.size() >= 2) ? r.inputs[1] : r.inputs[0];
}

}  // namespace vektest
