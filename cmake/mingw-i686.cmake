# Cross builds for 32-bit Windows with Debian's MinGW-w64
# (apt-get install g++-mingw-w64-i686-win32 binutils-mingw-w64-i686):
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DECF_SOMENTE_SIMULADOR=ON
#
# Debian has no MinGW build of Qt, so only the Qt-free parts build this way.
#
# The win32 thread flavour, not posix: the stand-in printer uses no C++
# threads, and this flavour needs no libwinpthread-1.dll beside the DLL. The
# suffixed names pin that flavour whatever update-alternatives says; the plain
# names are the fallback for toolchains that install only those.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ECF_MINGW_ALVO i686-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${ECF_MINGW_ALVO}-gcc-win32 ${ECF_MINGW_ALVO}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ECF_MINGW_ALVO}-g++-win32 ${ECF_MINGW_ALVO}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ECF_MINGW_ALVO}-windres REQUIRED)

# Headers and libraries only from the MinGW sysroot; programs (code
# generators, if any) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ECF_MINGW_ALVO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
