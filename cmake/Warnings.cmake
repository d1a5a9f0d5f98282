# Warnings are errors on every target of the project.
add_library(vexa_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(vexa_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
    -Wformat=2 -Wundef -Werror)
endif()
# GCC 12 reports impossible overlaps inside std::string at -O2 and above
# (a known false positive of its -Wrestrict); later releases do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vexa_warnings INTERFACE -Wno-restrict)
endif()
# An unroll hint the optimiser cannot honour is no fault of the code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(vexa_warnings INTERFACE -Wno-pass-failed)
endif()
