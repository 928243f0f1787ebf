# 64-bit ARM (aarch64) cross build on an x86-64 Debian host with
# g++-aarch64-linux-gnu; the programs run under qemu-user's qemu-aarch64.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
#
# The processor has fused multiply-add in every double operation's reach;
# the build's -ffp-contract=off (CMakeLists.txt) keeps each operation rounded
# on its own, so that the pixels equal the x86 builds'. Libraries and CMake
# packages are looked up under the aarch64 root (/usr/aarch64-linux-gnu) only;
# packages that have no aarch64 variant installed (FreeType, fontconfig,
# libpng) are left out by the build's options (SKIN_FREETYPE=OFF and the
# libpng options). CTest and GoogleTest's test discovery run the programs
# through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
