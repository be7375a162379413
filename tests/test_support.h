// SPDX-License-Identifier: MIT
// Helpers shared by the tests that drive plug-ins through plugMain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ff_host.h"
#include "plugin_table.h"

namespace vektest {

// The plug-in library, loaded once per test program.
const vekhost::Plugin& loadPlugin(const std::string& name);

// Parameter values by the names the plug-in gives them.
using NamedValues = std::vector<std::pair<std::string, float>>;

// Sets each named parameter; a name the plug-in does not have fails the test.
void setParameters(vekhost::Instance& inst, const NamedValues& values);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

// What `fn` writes to standard error (the plug-ins' message lines).
std::string captureStderr(const std::function<void()>& fn);

// Names of the symbols a shared library defines in its dynamic symbol table.
std::vector<std::string> exportedSymbols(const std::string& path);

// Runs one code-16 frame on an instance over copies of the given inputs and
// returns the buffer that holds the result (`location` says which).
struct MultiResult {
    uintptr_t status;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> output;
};
MultiResult runMulti(vekhost::Instance& inst, const std::vector<std::vector<uint8_t>>& inputs,
                     const std::vector<uint8_t>& output);

// The buffer that holds a code-16 result: output slot 0, or image 1.
const std::vector<uint8_t>& resultOf(const MultiResult& r, VekResultLocation location, bool switched);

}  // namespace vektest
