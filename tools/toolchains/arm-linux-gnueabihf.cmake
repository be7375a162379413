# SPDX-License-Identifier: MIT
# 32-bit ARM Linux, hard-float (Debian armhf: ARMv7 with VFP, NEON not
# assumed), with Debian's cross compiler (g++-arm-linux-gnueabihf) and the
# armhf multiarch packages of the libraries (libgtest-dev:armhf).
set(VEK_CROSS_TRIPLE arm-linux-gnueabihf)
set(VEK_CROSS_DEB_ARCH armhf)
set(VEK_CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
