# Cross builds for 32-bit Windows with Debian's MinGW-w64
# (apt-get install g++-mingw-w64-i686-win32 binutils-mingw-w64-i686):
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DECF_SOMENTE_SIMULADOR=ON
#
# The whole program also needs -DECF_QT_WINDOWS=<the static Qt of
# scripts/qt-windows.sh i686>; scripts/windows.sh does both.

set(CMAKE_SYSTEM_PROCESSOR x86)
set(ECF_MINGW_ALVO i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-comum.cmake)
