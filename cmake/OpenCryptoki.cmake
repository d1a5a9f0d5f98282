# openCryptoki (Debian package opencryptoki), the third PKCS#11 module of
# the interoperability suite: VEXA_OPENCRYPTOKI_MODULE (its API library
# PKCS11_API.so) and VEXA_OPENCRYPTOKI_DAEMON (the slot daemon pkcsslotd),
# each ...-NOTFOUND when it is not installed. Its software token lives in
# machine-wide paths, so the suite runs it only where they can be written.
find_file(VEXA_OPENCRYPTOKI_MODULE PKCS11_API.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkcs11 /usr/lib/pkcs11 NO_DEFAULT_PATH)
find_program(VEXA_OPENCRYPTOKI_DAEMON pkcsslotd PATHS /usr/sbin /sbin)
find_program(VEXA_PKCS11_TOOL pkcs11-tool)
execute_process(COMMAND test -w /etc/opencryptoki -a -w /var/lib/opencryptoki
  RESULT_VARIABLE VEXA_OPENCRYPTOKI_NOT_WRITABLE)
