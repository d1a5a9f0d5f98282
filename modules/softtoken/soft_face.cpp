// The soft token's face: the token lives in a store file (store_file.h,
// store_format.h), is brought up to date at the start of every call and
// saved at its end when the call changed it; PINs are kept as salted
// PBKDF2 digests; RSA and AES come from OpenSSL.
#include <cstdlib>
#include <cstring>
#include <map>

#include "softtoken/object_rules.h"
#include "softtoken/rsa_keys.h"
#include "softtoken/soft_crypto.h"
#include "softtoken/store_file.h"
#include "softtoken/store_format.h"

namespace vexa::modules {
namespace {

constexpr char kLabel[] = "vexa soft token";
// The PINs of a fresh store, the ones token formatting uses.
constexpr char kUserPin[] = "7305";
constexpr char kOfficerPin[] = "806427";
// Hex digits of the serial number; the rest of its 16 characters are blanks.
constexpr std::size_t kSerialDigits = 12;

const ModuleFacts kFacts = {
    "vexa_tk",     // manufacturer
    "soft token",  // library description
    "soft slot",   // slot description
    "SOFTTOKEN",   // token model
    4,             // minimum PIN length
    32,            // maximum PIN length
};

// Forgets the token: its objects and its PINs.
void ClearToken(Token &token) {
  token.objects.Restart();
  static_cast<TokenState &>(token) = TokenState{};
  token.userPinInitialized = false;
  token.changed = false;
}

// Takes a store's content in. Token objects that stayed keep their handles,
// new ones get new handles in creation order, and the session objects of
// this process stay as they are.
void ApplyImage(soft::StoreImage image, Token &token) {
  static_cast<TokenState &>(token) = std::move(image.state);
  std::map<std::uint64_t, soft::StoreImage::StoredObject *> stored;
  for (auto &object : image.objects) stored[object.serial] = &object;
  token.objects.RemoveIf([&stored](const Object &object) {
    return object.IsTokenObject() && stored.count(object.serial) == 0;
  });
  std::map<std::uint64_t, Object *> present;
  for (auto &[handle, object] : token.objects.All()) {
    if (object.IsTokenObject()) present[object.serial] = &object;
  }
  for (auto &object : image.objects) {
    if (auto found = present.find(object.serial); found != present.end()) {
      found->second->attributes = std::move(object.attributes);
      continue;
    }
    Object added;
    added.serial = object.serial;
    added.attributes = std::move(object.attributes);
    token.objects.Add(std::move(added));
  }
  token.changed = false;
}

class SoftFace final : public Face {
 public:
  const ModuleFacts &Facts() const override { return kFacts; }

  CK_RV Attach(Token &token) override {
    const char *strict = std::getenv("VEXA_SOFTTOKEN_STRICT");
    strict_ = strict != nullptr && std::strcmp(strict, "1") == 0;
    CK_RV rv = CKR_DEVICE_ERROR;
    if (file_.Open(soft::StoreFolder()) && file_.Lock()) {
      rv = LoadOrCreate(token);
      file_.Unlock();
    }
    if (rv != CKR_OK) {
      file_.Close();
      ClearToken(token);
      // Files that someone else could steer are refused as such.
      return file_.Refusal().Refused() ? CKR_FUNCTION_FAILED : rv;
    }
    attached_ = true;
    return CKR_OK;
  }

  void Detach(Token &token) override {
    file_.Close();
    attached_ = false;
    ClearToken(token);
  }

  bool Available() const override { return attached_; }
  FileRefusal Refusal() const override { return file_.Refusal(); }

  CK_RV BeginAccess(Token &token) override {
    if (!attached_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!file_.Lock()) return CKR_DEVICE_ERROR;
    if (stale_ || file_.Changed()) {
      // A store that can no longer be read is left as it is and refused.
      Bytes content;
      soft::StoreImage image;
      if (file_.Read(content) != soft::StoreFile::ReadResult::kRead ||
          !soft::ParseStore(content, image)) {
        stale_ = true;
        file_.Unlock();
        return CKR_DEVICE_ERROR;
      }
      ApplyImage(std::move(image), token);
      stale_ = false;
    }
    token.changed = false;
    return CKR_OK;
  }

  CK_RV EndAccess(Token &token) override {
    const CK_RV rv = Save(token);
    file_.Unlock();
    return rv;
  }

  CK_RV Save(Token &token) override {
    CK_RV rv = CKR_OK;
    if (token.changed && !file_.Write(soft::SerializeStore(token))) {
      // What this call changed is not kept: the next call reloads the store.
      stale_ = true;
      rv = CKR_DEVICE_ERROR;
    }
    token.changed = false;
    return rv;
  }

  void Reset(Token &token) override { ClearToken(token); }
  bool JournalOnByDefault() const override { return false; }

  Bytes NewPinSalt() override {
    Bytes salt(soft::kPinSaltLength);
    if (soft::RandomBytes(salt.data(), salt.size()) != CKR_OK) return Bytes();
    return salt;
  }
  Bytes PinDigest(const Bytes &salt, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    return soft::PinDigest(salt, pin, length);
  }

  CK_RV CheckNewObject(const Attributes &attributes, NewObject origin) override {
    return soft::CheckNewObject(attributes, origin, strict_);
  }

  CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent, Attributes &publicKey,
                           Attributes &privateKey) override {
    return soft::GenerateRsaKeyPair(bits, publicExponent, publicKey, privateKey);
  }
  CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Attributes &key,
            const Bytes &input, Bytes &output) override {
    return soft::RsaOperate(operation, mechanism, key, input, output);
  }
  CK_RV VendorCipher(bool encrypt, const Bytes &key, const Bytes &input, Bytes &output) override {
    return soft::AesEcb(encrypt, key, input, output);
  }
  CK_RV Random(CK_BYTE *output, CK_ULONG length) override {
    return soft::RandomBytes(output, length);
  }

 private:
  CK_RV LoadOrCreate(Token &token) {
    Bytes content;
    switch (file_.Read(content)) {
      case soft::StoreFile::ReadResult::kMissing:
        return Create(token);
      case soft::StoreFile::ReadResult::kFailed:
        return CKR_DEVICE_ERROR;
      case soft::StoreFile::ReadResult::kRead:
        break;
    }
    soft::StoreImage image;
    if (!soft::ParseStore(content, image)) return CKR_DEVICE_ERROR;
    ClearToken(token);
    ApplyImage(std::move(image), token);
    stale_ = false;
    return CKR_OK;
  }

  // A fresh store: an initialised token with the default PINs and a serial
  // number of its own.
  CK_RV Create(Token &token) {
    ClearToken(token);
    FillPadded(token.label, kLabel);
    Bytes random(kSerialDigits / 2);
    if (soft::RandomBytes(random.data(), random.size()) != CKR_OK) return CKR_DEVICE_ERROR;
    static const char kDigits[] = "0123456789ABCDEF";
    token.serialNumber.fill(' ');
    for (std::size_t i = 0; i < random.size(); ++i) {
      token.serialNumber[2 * i] = static_cast<CK_CHAR>(kDigits[random[i] >> 4]);
      token.serialNumber[2 * i + 1] = static_cast<CK_CHAR>(kDigits[random[i] & 0x0F]);
    }
    SetPin(token.user, kUserPin);
    SetPin(token.officer, kOfficerPin);
    token.userPinInitialized = true;
    if (!file_.Write(soft::SerializeStore(token))) return CKR_DEVICE_ERROR;
    stale_ = false;
    return CKR_OK;
  }

  void SetPin(PinRecord &record, const char *pin) {
    record.salt = NewPinSalt();
    record.digest = PinDigest(record.salt, reinterpret_cast<const CK_UTF8CHAR *>(pin),
                              static_cast<CK_ULONG>(std::strlen(pin)));
  }

  soft::StoreFile file_;
  bool attached_ = false;
  bool stale_ = false;
  bool strict_ = false;
};

}  // namespace

Face &ModuleFace() {
  static SoftFace face;
  return face;
}

}  // namespace vexa::modules
