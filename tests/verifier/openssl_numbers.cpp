/*
 * Serves as the OpenSSL reference side of the tests: digit arrays travel as big-endian bytes into
 * owned BIGNUMs, and results come back as fixed-length byte strings.
 */
#include "openssl_numbers.h"

#include "test_numbers.h"

namespace vexa::test {

Bn NewBn() { return Bn(BN_new()); }

Bn ToBn(const uint8_t *bytes, std::size_t length) {
  return Bn(BN_bin2bn(bytes, static_cast<int>(length), nullptr));
}

Bn ToBn(const verifier::Digit *a, std::size_t digits) { return ToBn(NumberBytes(a, digits)); }

std::vector<uint8_t> FromBn(const BIGNUM *bn, std::size_t bytes) {
  std::vector<uint8_t> out(bytes);
  // BN_bn2binpad returns -1 when the value does not fit, and the vector is then cleared.
  if (BN_bn2binpad(bn, out.data(), static_cast<int>(bytes)) < 0) out.clear();
  return out;
}

}  // namespace vexa::test
