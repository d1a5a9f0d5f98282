// What the exports that create objects leave on the token, accepted or
// refused: checked with the module itself after each call. On a module
// that refuses them (tpm2-pkcs11), the export returns its failure code and
// the token is as it was: no session, no login, no object left behind, the
// earlier key and data kept. On the others, nothing but the call's own
// object changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "blocks.h"
#include "interop_test.h"
#include "openssl_rsa.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

constexpr const char *kKeyId = "interop-key";
constexpr const char *kBystanderId = "bystander";
constexpr const char *kNotes = "notes";

struct Creation {
  const char *name;
  std::function<int32_t()> call;
  // The export's code on a module that refuses what the library creates
  // (tpm2-pkcs11); 0 where it takes this one.
  int32_t onRefusingModule;
  // The identifier or label of the object it replaces (none: nullptr).
  const char *own;
  // The object a module that keeps refused objects is left with by the
  // refused first attempt before the retry, if any: its class.
  std::optional<CK_OBJECT_CLASS> halfMade;
};

void PrintTo(const Creation &row, std::ostream *os) { *os << row.name; }

int32_t EncryptToRecord() {
  Pkey key = GenerateRsa1024();
  const Bytes record = PrivateRecordOf(key.get());
  const Bytes data = Pattern(20, 0x90);
  uint8_t output[256];
  uint32_t length = sizeof output;
  return VEXA_PublicEncrypt(nullptr, kKeyId, 0, record.data(), data.data(),
                            static_cast<uint32_t>(data.size()), output, &length);
}

const Creation kCreations[] = {
    {"GenerateKeyPair", [] { return VEXA_GenerateKeyPair(nullptr, kKeyId, 0, 0, 1024); }, -59,
     kKeyId, CKO_PUBLIC_KEY},
    {"SetKeyPair",
     [] {
       Pkey key = GenerateRsa1024();
       Bytes record = PrivateRecordOf(key.get());
       return VEXA_SetKeyPair(nullptr, kKeyId, 0, record.data());
     },
     -59, kKeyId, CKO_PRIVATE_KEY},
    // tpm2-pkcs11 takes the temporary RSA public key.
    {"PublicEncryptWithRecord", EncryptToRecord, 0, nullptr, std::nullopt},
    {"WriteData",
     [] {
       const Bytes value = Pattern(40, 0x22);
       return VEXA_WriteData(nullptr, kNotes, value.data(), static_cast<uint32_t>(value.size()));
     },
     -47, kNotes, std::nullopt},
    {"SetPublicKeyCert",
     [] {
       const Bytes value = Pattern(600, 0x30);
       return VEXA_SetPublicKeyCert(nullptr, kNotes, value.data(),
                                    static_cast<uint32_t>(value.size()));
     },
     -47, kNotes, std::nullopt},
};

// `objects` without those whose identifier or label is `own`.
std::vector<std::string> Others(std::vector<std::string> objects, const char *own) {
  if (own == nullptr) return objects;
  const std::string field = Hex(own);
  std::erase_if(objects, [&](const std::string &object) {
    const std::size_t id = object.find(' ') + 1;
    const std::size_t label = object.find(' ', id) + 1;
    return object.substr(id, label - 1 - id) == field || object.substr(label) == field;
  });
  return objects;
}

class InteropCreation : public InteropTest, public ::testing::WithParamInterface<Creation> {
 protected:
  // The token holds a pair under the call's identifier, another pair, and
  // (where the module takes one) a data object under the call's label, all
  // made by the test itself.
  void SetUp() override {
    InteropTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(MakeKeyPair(kKeyId), CKR_OK);
    ASSERT_EQ(MakeKeyPair(kBystanderId), CKR_OK);
    // tpm2-pkcs11 takes no public data object (CKA_PRIVATE false) at all.
    const CK_RV notes = MakeDataObject(kNotes, Pattern(30, 0x11));
    ASSERT_EQ(notes, Expected().refusesCreation ? CKR_ATTRIBUTE_VALUE_INVALID : CKR_OK);
    notes_ = notes == CKR_OK;
  }

  bool notes_ = false;
};

TEST_P(InteropCreation, LeavesNoSessionLoginOrObjectAndTouchesNoOtherObject) {
  const Creation &row = GetParam();
  const std::vector<std::string> before = UserObjects();

  const int32_t result = row.call();

  EXPECT_EQ(result, Expected().refusesCreation ? row.onRefusingModule : 0);
  const CK_ULONG open = TokenInfo().ulSessionCount;
  if (open != CK_UNAVAILABLE_INFORMATION) {
    EXPECT_EQ(open, 0u);
  }
  EXPECT_FALSE(AnyoneLoggedIn());
  const std::vector<std::string> after = UserObjects();
  std::vector<std::string> others = Others(before, row.own);
  if (result == 0 && row.halfMade && Expected().keepsRefusedObjects) {
    // The module's leftover of the attempt it refused, not the library's.
    others.push_back(ObjectEntry(*row.halfMade, "", ""));
    std::sort(others.begin(), others.end());
  }
  EXPECT_EQ(Others(after, row.own), others);
  if (result != 0) {
    EXPECT_EQ(after, before) << "a refused call changes nothing";
    if (notes_) {
      EXPECT_EQ(ReadData(kNotes).bytes, Pattern(30, 0x11));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, InteropCreation, ::testing::ValuesIn(kCreations),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vexa::test
