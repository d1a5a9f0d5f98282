// The cases of the differential program: BnPowMod, BnDivMod, BnMulMod and
// VEXA_Verify's computation under a caller's record (VerifyWithRecord),
// each on random operands against OpenSSL's BIGNUM.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/bn.h>

#include "differential_random.h"
#include "openssl_numbers.h"

namespace vexa::test::differential {

enum class Operation { kPowMod, kFullSizePowMod, kDivMod, kMulMod, kVerify };
inline constexpr int kOperations = 5;
const char *OperationName(Operation operation);

class CaseRunner {
 public:
  CaseRunner();

  // Draws and checks one case from `random`. Returns its operation; on a
  // mismatch *failure describes the case, else it is left empty.
  Operation Run(Random &random, std::string *failure);

 private:
  bool PowMod(Random &random, std::string *failure, bool fullSize);
  bool DivMod(Random &random, std::string *failure);
  bool MulMod(Random &random, std::string *failure);
  bool Verify(Random &random, std::string *failure);

  // The BIGNUM at `slot` set to the value of x.
  BIGNUM *Set(int slot, const Bytes &x);

  BnCtx ctx_;
  Bn numbers_[6];
};

}  // namespace vexa::test::differential
