# Cross builds for 64-bit Windows with Debian's MinGW-w64
# (apt-get install g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64):
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DECF_SOMENTE_SIMULADOR=ON
#
# The whole program also needs -DECF_QT_WINDOWS=<the static Qt of
# scripts/qt-windows.sh x86_64>; scripts/windows.sh does both.

set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ECF_MINGW_ALVO x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-comum.cmake)
