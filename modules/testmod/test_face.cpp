// The test module's face: an in-memory token that lives as long as the
// loaded module (C_Finalize keeps its token objects; the control Reset
// empties it), plain-text PINs, and the fake cryptography of
// fake_crypto.h.
#include <cstring>

#include "testmod/fake_crypto.h"

namespace vexa::modules {
namespace {

constexpr char kLabel[] = "vexa test token";
// Blank-padded to 16 characters, as the token reports it.
constexpr char kSerialNumber[] = "TESTMOD-0001    ";
constexpr char kUserPin[] = "1234";
constexpr char kOfficerPin[] = "87654321";

const ModuleFacts kFacts = {
    "vexa_tk",      // manufacturer
    "test module",  // library description
    "test slot",    // slot description
    "TESTMOD",      // token model
    4,              // minimum PIN length
    32,             // maximum PIN length
};

Bytes PinBytes(const char *pin) { return ToBytes(pin, std::strlen(pin)); }

class TestFace final : public Face {
 public:
  const ModuleFacts &Facts() const override { return kFacts; }

  CK_RV Attach(Token &) override { return CKR_OK; }
  void Detach(Token &) override {}
  bool Available() const override { return true; }
  CK_RV BeginAccess(Token &, TokenUse) override { return CKR_OK; }
  CK_RV EndAccess(Token &token) override {
    token.changed = false;
    return CKR_OK;
  }

  void Reset(Token &token) override {
    token.objects.Restart();
    FillPadded(token.label, kLabel);
    std::memcpy(token.serialNumber.data(), kSerialNumber, token.serialNumber.size());
    token.user = PinBytes(kUserPin);
    token.officer = PinBytes(kOfficerPin);
    token.userPinInitialized = true;
    token.userPinFailures = 0;
    token.officerPinFailures = 0;
    token.nextObjectSerial = 1;
    token.changed = false;
    keyPairs_ = 0;
    randomCounter_ = 0;
  }

  // The test module keeps PINs as they are.
  CK_RV CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    return token.Pin(owner) == ToBytes(pin, length) ? CKR_OK : CKR_PIN_INCORRECT;
  }
  CK_RV SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    token.Pin(owner) = ToBytes(pin, length);
    return CKR_OK;
  }

  CK_RV CheckNewObject(const Attributes &, NewObject) override { return CKR_OK; }

  CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent, Attributes &publicKey,
                           Attributes &privateKey) override {
    const Bytes modulus = fake::Modulus(bits, ++keyPairs_);
    publicKey.Set(CKA_MODULUS, modulus);
    publicKey.Set(CKA_PUBLIC_EXPONENT, publicExponent);
    privateKey.Set(CKA_MODULUS, modulus);
    privateKey.Set(CKA_PUBLIC_EXPONENT, publicExponent);
    privateKey.Set(CKA_PRIVATE_EXPONENT, fake::PrivateExponent(modulus));
    return CKR_OK;
  }

  CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Object &key,
            const Bytes &input, Bytes &output) override {
    return fake::Rsa(operation, mechanism, *key.attributes.Value(CKA_MODULUS), input, output);
  }

  CK_RV VendorCipher(bool, const Bytes &key, const Bytes &input, Bytes &output) override {
    output = fake::XorCipher(key, input);
    return CKR_OK;
  }

  CK_RV Random(CK_BYTE *output, CK_ULONG length) override {
    for (CK_ULONG i = 0; i < length; ++i) output[i] = static_cast<CK_BYTE>(randomCounter_++);
    return CKR_OK;
  }

 private:
  std::uint32_t keyPairs_ = 0;
  std::uint32_t randomCounter_ = 0;
};

}  // namespace

Face &ModuleFace() {
  static TestFace face;
  return face;
}

}  // namespace vexa::modules
