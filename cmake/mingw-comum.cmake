# What both MinGW-w64 toolchain files share; ECF_MINGW_ALVO names the target
# (i686-w64-mingw32 or x86_64-w64-mingw32).
#
# The win32 thread flavour, not posix: nothing here uses C++ threads, and this
# flavour needs no libwinpthread-1.dll beside the program. The suffixed names
# pin that flavour whatever update-alternatives says; the plain names are the
# fallback for toolchains that install only those.

set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${ECF_MINGW_ALVO}-gcc-win32 ${ECF_MINGW_ALVO}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ECF_MINGW_ALVO}-g++-win32 ${ECF_MINGW_ALVO}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ECF_MINGW_ALVO}-windres REQUIRED)

# Headers and libraries only from the MinGW sysroot, and from the static Qt
# for Windows when ECF_QT_WINDOWS names one (scripts/qt-windows.sh builds it);
# programs (moc, uic, rcc) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ECF_MINGW_ALVO} ${ECF_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
