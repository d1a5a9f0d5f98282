// A token operation done by the library and by a reference that issues the
// same PKCS#11 calls, registered as a comparison timed by the wall clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexa::bench {

struct TokenPair {
  std::string name;
  std::function<bool()> vexa;  // one call; true on success
  std::function<bool()> reference;
  // Is `vexa` measured on SoftHSM2 too (softhsm2.h)? Not where SoftHSM2
  // cannot do the operation.
  bool onSoftHsm2 = false;
};

// The token operations compared with the direct calls (token_bench.cpp):
// Sign20, Sign128, GetPublicKey, ReadData956, WriteData956,
// GenerateRandomBytes32 and Encrypt64, each one call of the export and the
// same calls made directly; all but Encrypt64 on SoftHSM2 too.
const std::vector<TokenPair> &TokenOperations();

// Registers "<name>/vexa" and "<name>/<referenceLabel>". Before the first
// of them is timed, both sides run once on the soft token with the module's
// journal switched on (and cleared) for each: their calls must be the same.
// The timed runs go with the journal off. Where the pair has a SoftHSM2
// side, registers "<name>/softhsm2" too.
void RegisterTokenPair(const TokenPair &pair, const std::string &referenceLabel);

// The two sides' journals compared after the session and object handles
// are blanked out: empty when they match, else the first difference.
std::string CompareCalls(const std::function<bool()> &vexa, const std::function<bool()> &reference);

}  // namespace vexa::bench
