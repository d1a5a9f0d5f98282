# tpm2-pkcs11 over a software TPM (scripts/tpm2), the interoperability
# suite's refusing module: VEXA_TPM2_MODULE (libtpm2_pkcs11.so) and the
# programs scripts/tpm2 starts, each ...-NOTFOUND when it is not installed
# (Debian packages in TPM2_PACKAGES of scripts/lib.sh).
find_file(VEXA_TPM2_MODULE libtpm2_pkcs11.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkcs11 /usr/lib/pkcs11 NO_DEFAULT_PATH)
find_file(VEXA_TPM2_TABRMD_TCTI libtss2-tcti-tabrmd.so.0
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
find_program(VEXA_SWTPM swtpm)
find_program(VEXA_TPM2_ABRMD tpm2-abrmd PATHS /usr/sbin)
find_program(VEXA_TPM2_PTOOL tpm2_ptool)
find_program(VEXA_DBUS_DAEMON dbus-daemon)
