// SPDX-License-Identifier: MIT
// Whether an OpenMP team may be asked for. The OpenMP runtimes end the whole
// process when they cannot create a team's threads or records, and a host
// under a memory limit must not go down with a plug-in, so the row loop asks
// first and runs on the calling thread alone when the answer is no.
#pragma once

namespace vek {

// True when the address space has room for the stacks of `threads` - 1 new
// threads and the team's records. Asks the kernel (one mapping, made and
// released) only while an address-space or data limit is set or the system
// does not overcommit; otherwise true at once.
bool teamMemoryAvailable(int threads);

}  // namespace vek
