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
  // The same call of the library bound to SoftHSM2 (softhsm2.h); empty
  // where SoftHSM2 cannot do the operation.
  std::function<bool()> softHsm2 = {};
};

// The token operations compared with the direct calls (token_bench.cpp):
// Sign20, Sign128, GetPublicKey, ReadData956, WriteData956,
// GenerateRandomBytes32 and Encrypt64, each one call of the export, the
// same calls made directly, and (all but Encrypt64) the same call of the
// library bound to SoftHSM2.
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
