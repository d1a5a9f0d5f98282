// A key pair made under an identifier that already holds one replaces it:
// when the module refuses the new pair, the earlier key must still be
// there, and no other key is touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

struct Replacement {
  const char *name;
  std::function<int32_t()> call;
  const char *function;  // the call that creates the new key objects
};

struct Refusal {
  CK_RV rv;
  const char *name;
};

void PrintTo(const Replacement &row, std::ostream *os) { *os << row.name; }
void PrintTo(const Refusal &row, std::ostream *os) { *os << row.name; }

const Replacement kReplacements[] = {
    {"GenerateKeyPair", [] { return VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024); },
     "C_GenerateKeyPair"},
    {"SetKeyPair",
     [] {
       Bytes record = ImportRecord(1024);
       return VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data());
     },
     "C_CreateObject"},
};

// Refused on every call: the retry with the conformant subset (after the
// first two) is refused as well.
const Refusal kRefusals[] = {
    {CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY"},
    {CKR_ATTRIBUTE_VALUE_INVALID, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
};

class RefusedReplacement : public KeyTokenTest,
                           public ::testing::WithParamInterface<std::tuple<Replacement, Refusal>> {
};

TEST_P(RefusedReplacement, KeepsTheEarlierKeyAndEveryOther) {
  const auto &[replacement, refusal] = GetParam();
  AddKey(CKO_PRIVATE_KEY, "k02", modulus_, exponent_);
  ClearRecords();
  Control().Script(replacement.function, 0, refusal.rv, 0);

  EXPECT_EQ(replacement.call(), -59);

  EXPECT_EQ(CountKeys(CKO_PRIVATE_KEY, kKeyId), 1u) << "the earlier key";
  EXPECT_EQ(CountKeys(CKO_PUBLIC_KEY, kKeyId), 0u);
  EXPECT_EQ(CountWithId("k02"), 1u);
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedReplacement,
                         ::testing::Combine(::testing::ValuesIn(kReplacements),
                                            ::testing::ValuesIn(kRefusals)),
                         [](const auto &row) {
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  std::get<1>(row.param).name;
                         });

}  // namespace
}  // namespace vexa::test
