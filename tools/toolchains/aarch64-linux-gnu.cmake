# SPDX-License-Identifier: MIT
# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# the arm64 multiarch packages of the libraries (libgtest-dev:arm64).
set(VEK_CROSS_TRIPLE aarch64-linux-gnu)
set(VEK_CROSS_DEB_ARCH arm64)
set(VEK_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
