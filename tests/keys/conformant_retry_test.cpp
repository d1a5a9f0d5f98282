// The one retry with the conformant subset of a template, against the test
// module: the three calls that create key objects are refused the way a
// conformant module refuses the library's fixed templates, and the journal
// shows what the library sent the second time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "key_token_test.h"
#include "records.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAreArray;

int32_t Generate() { return VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024); }

int32_t Import() {
  Bytes record = ImportRecord(1024);
  return VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data());
}

// With a caller's record of a 1024-bit key: the temporary public key.
int32_t EncryptWithRecord() {
  const Bytes record = PublicRecord(1024, Pattern(128, 0xC1), {0x01, 0x00, 0x01});
  const Bytes data = Pattern(20, 0x90);
  uint8_t output[256];
  uint32_t length = sizeof output;
  return VEXA_PublicEncrypt(nullptr, kKeyId, 0, record.data(), data.data(),
                            static_cast<uint32_t>(data.size()), output, &length);
}

struct Operation {
  const char *name;
  std::function<int32_t()> call;
  const char *function;  // the call that creates the key objects
  int32_t failure;       // the operation's code when that call fails
  // The attributes of the exact templates that the subset leaves out.
  std::vector<std::string> leftOut;
  // The module's calls when the retry succeeds; a refused retry differs in
  // the calls after the second `function` alone.
  std::vector<std::string> retried;
  std::vector<std::string> refusedTwice;
};

// The search for the key a new pair replaces; it is destroyed only once the
// new pair is made.
const std::vector<std::string> kPriorSearch = {"C_FindObjectsInit", "C_FindObjects",
                                               "C_FindObjectsFinal"};

// Built when the tests are registered: the call sequences it joins are
// namespace-scope values of another file, ready only after static
// initialisation.
std::vector<Operation> Operations() {
  return {
      {"GenerateKeyPair",
       Generate,
       "C_GenerateKeyPair",
       -59,
       {"CKA_LOCAL", "CKA_ALWAYS_SENSITIVE", "CKA_NEVER_EXTRACTABLE"},
       Concat({kOpenAndLogin,
               kPriorSearch,
               {"C_GenerateKeyPair", "C_GenerateKeyPair", "C_DestroyObject", "C_DestroyObject"},
               kEnd}),
       Concat({kOpenAndLogin, kPriorSearch, {"C_GenerateKeyPair", "C_GenerateKeyPair"}, kEnd})},
      {"SetKeyPair",
       Import,
       "C_CreateObject",
       -59,
       {"CKA_LOCAL", "CKA_ALWAYS_SENSITIVE", "CKA_NEVER_EXTRACTABLE"},
       Concat({kOpenAndLogin,
               kPriorSearch,
               {"C_CreateObject", "C_CreateObject", "C_DestroyObject"},
               kEnd}),
       Concat({kOpenAndLogin, kPriorSearch, {"C_CreateObject", "C_CreateObject"}, kEnd})},
      {"PublicEncrypt",
       EncryptWithRecord,
       "C_CreateObject",
       -25,
       {"CKA_DECRYPT", "CKA_MODULUS_BITS"},
       Concat(
           {kOpenAndLogin,
            {"C_CreateObject", "C_CreateObject", "C_EncryptInit", "C_Encrypt", "C_DestroyObject"},
            kEnd}),
       Concat({kOpenAndLogin, {"C_CreateObject", "C_CreateObject"}, kEnd})},
  };
}

void PrintTo(const Operation &operation, std::ostream *os) { *os << operation.name; }

// A module's result and its name, as the journal prints it.
struct Answer {
  CK_RV rv;
  const char *name;
};

void PrintTo(const Answer &answer, std::ostream *os) { *os << answer.name; }

std::string RowName(const ::testing::TestParamInfo<std::tuple<Operation, Answer>> &row) {
  return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
}

// A journal entry without its result: the function and what it was sent.
std::string Request(const std::string &entry) { return entry.substr(0, entry.find(") = ") + 1); }

std::string Result(const std::string &entry) {
  const std::size_t start = entry.find(") = ") + 4;
  return entry.substr(start, entry.find(" -> ", start) - start);
}

// `request` without the attributes named: ", NAME[len]=value" each.
std::string Without(std::string request, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    for (std::size_t at; (at = request.find(", " + name + "[")) != std::string::npos;) {
      const std::size_t value = request.find("]=", at) + 2;
      request.erase(at, request.find_first_of(",]", value) - at);
    }
  }
  return request;
}

class RefusedAttribute : public KeyTokenTest,
                         public ::testing::WithParamInterface<std::tuple<Operation, Answer>> {
 protected:
  const Operation &Op() const { return std::get<0>(GetParam()); }
  const Answer &Refusal() const { return std::get<1>(GetParam()); }

  // The two calls of the operation's key creation, in order.
  std::vector<std::string> Creations() { return Module().Calls(Op().function); }
};

TEST_P(RefusedAttribute, IsRetriedOnceWithTheConformantSubset) {
  Control().Script(Op().function, 1, Refusal().rv, 0);

  EXPECT_EQ(Op().call(), 0);

  EXPECT_THAT(CallNames(), ElementsAreArray(Op().retried));
  const std::vector<std::string> creations = Creations();
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(Result(creations[0]), Refusal().name);
  EXPECT_EQ(Result(creations[1]), "CKR_OK");
  for (const std::string &name : Op().leftOut) {
    EXPECT_NE(creations[0].find(name + "["), std::string::npos) << name << " sent first";
  }
  EXPECT_EQ(Request(creations[1]), Without(Request(creations[0]), Op().leftOut));
  ExpectCleanModule();
}

TEST_P(RefusedAttribute, RefusedTwiceReturnsTheOperationsFailureCode) {
  Control().Script(Op().function, 0, Refusal().rv, 0);

  EXPECT_EQ(Op().call(), Op().failure);

  EXPECT_THAT(CallNames(), ElementsAreArray(Op().refusedTwice));
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedAttribute,
    ::testing::Combine(
        ::testing::ValuesIn(Operations()),
        ::testing::Values(Answer{CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY"},
                          Answer{CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID"},
                          Answer{CKR_TEMPLATE_INCONSISTENT, "CKR_TEMPLATE_INCONSISTENT"})),
    RowName);

// Other refusals are the module's last word: no second call.
class OtherFailure : public KeyTokenTest,
                     public ::testing::WithParamInterface<std::tuple<Operation, Answer>> {};

TEST_P(OtherFailure, IsNotRetried) {
  const Operation &op = std::get<0>(GetParam());
  Control().Script(op.function, 1, std::get<1>(GetParam()).rv, 0);

  EXPECT_EQ(op.call(), op.failure);

  EXPECT_EQ(Module().Calls(op.function).size(), 1u);
  ExpectCleanModule();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OtherFailure,
    ::testing::Combine(::testing::ValuesIn(Operations()),
                       ::testing::Values(Answer{CKR_ATTRIBUTE_VALUE_INVALID,
                                                "CKR_ATTRIBUTE_VALUE_INVALID"},
                                         Answer{CKR_TEMPLATE_INCOMPLETE, "CKR_TEMPLATE_INCOMPLETE"},
                                         Answer{CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"})),
    RowName);

}  // namespace
}  // namespace vexa::test
