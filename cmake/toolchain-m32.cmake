# 32-bit x86 build on a 64-bit Debian host with g++-multilib: the plug-in's
# own target. SSE2 arithmetic (-msse2 -mfpmath=sse) instead of the x87 unit,
# so that doubles are rounded to 64 bits after every operation, as in the
# 64-bit build.
#
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-m32.cmake
#
# Libraries are looked up in the i386 multiarch folders only; packages that
# have no i386 variant installed (FreeType, fontconfig, libpng) are left out
# by the build's options (SKIN_FREETYPE=OFF and the libpng options).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The kernel's asm headers: the x86-64 ones serve both widths. Debian's
# gcc-multilib only adds the link /usr/include/asm to them, and it conflicts
# with the aarch64 cross compiler (cmake/toolchain-aarch64.cmake); searched
# last, this folder gives the same headers without that package.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS OFF)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS ON)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
