# SPDX-License-Identifier: MIT
# What the Debian cross toolchain files share; they set VEK_CROSS_TRIPLE,
# VEK_CROSS_DEB_ARCH and VEK_CROSS_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT CMAKE_SYSTEM_PROCESSOR)
  string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${VEK_CROSS_TRIPLE})
endif()
set(CMAKE_C_COMPILER ${VEK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VEK_CROSS_TRIPLE}-g++)
# The multiarch folders (/usr/lib/<triple>) hold the target's libraries and
# their CMake package files; headers such as stb's are shared by every
# architecture and found where they are.
set(CMAKE_LIBRARY_ARCHITECTURE ${VEK_CROSS_TRIPLE})

# The target's C and C++ runtimes from Debian's cross packages; test programs
# run in qemu-user with this folder as their root for the dynamic loader, and
# its libraries first on the search path: the multiarch packages of the
# target's other libraries (libpng-dev:armhf and the like) bring a libc6 of
# their own into /usr/lib/<triple>, which must not be mixed with the cross
# loader.
set(VEK_CROSS_RUNTIME /usr/${VEK_CROSS_TRIPLE} CACHE PATH "Root of the target's runtime libraries")
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_CROSS_QEMU} -L ${VEK_CROSS_RUNTIME} -E LD_LIBRARY_PATH=${VEK_CROSS_RUNTIME}/lib)

# cpack -G DEB: the package's architecture is the target's, not the build machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VEK_CROSS_DEB_ARCH})
