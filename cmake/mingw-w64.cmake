# Cross-builds the Windows programs with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix: C++ threads
# need its posix flavour). Test programs run under Wine through the crosscompiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static run-time libraries: the programs then need no DLL of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A Qt for Windows (scripts/qt-windows.sh): its packages are found inside its folder, its code generators
# (moc, rcc, uic) are the host's of the same version.
if(TRELVANI_QT_WINDOWS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TRELVANI_QT_WINDOWS}")
  list(PREPEND CMAKE_PREFIX_PATH "${TRELVANI_QT_WINDOWS}")
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRELVANI_QT_WINDOWS)
