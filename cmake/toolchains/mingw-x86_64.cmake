# Cross-compiling the 64-bit Windows DLL with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix). Test programs run under 64-bit Wine.
set(VEXA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
