// SPDX-License-Identifier: MIT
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

}  // namespace ffhost
