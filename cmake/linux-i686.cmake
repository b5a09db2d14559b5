# Builds for 32-bit x86 Linux with Debian's cross compiler
# (apt-get install g++-i686-linux-gnu), which installs beside the native one
# and needs no i386 architecture in dpkg:
#
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DECF_SOMENTE_SIMULADOR=ON
#
# Only the Qt-free parts build this way (the stand-in printer and its tool):
# Debian's cross toolchain brings the C and C++ libraries, not Qt.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(CMAKE_CXX_COMPILER NAMES i686-linux-gnu-g++ REQUIRED)

# The cross toolchain's own folder, unless another root is given (/ for i386
# libraries installed through multiarch, found under /usr/lib/i386-linux-gnu).
if(NOT CMAKE_FIND_ROOT_PATH)
    set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
