# Cross-compiling the 32-bit Windows DLL with mingw-w64 (Debian package
# g++-mingw-w64-i686). Test programs run under Wine.
set(VEXA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
