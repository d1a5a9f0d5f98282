# SoftHSM2 (Debian package softhsm2), the other PKCS#11 module that the
# interoperability suite and the benchmark drive the library against:
# VEXA_SOFTHSM2_MODULE (libsofthsm2.so) and VEXA_SOFTHSM2_UTIL
# (softhsm2-util), each ...-NOTFOUND when it is not installed.
find_library(VEXA_SOFTHSM2_MODULE NAMES softhsm2
  PATHS /usr/lib/softhsm /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/softhsm NO_DEFAULT_PATH)
find_program(VEXA_SOFTHSM2_UTIL softhsm2-util)
