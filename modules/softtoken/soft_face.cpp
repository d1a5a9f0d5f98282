// The soft token's face: the token lives in a store file (store_file.h,
// store_format.h), is brought up to date at the start of every call that
// reaches it and saved at its end when the call changed it; PINs are kept
// as records from which only the PIN derives the key (token_secrets.h);
// RSA and AES come from OpenSSL, private keys kept loaded
// (rsa_key_cache.h).
#include <cstdlib>
#include <cstring>
#include <map>

#include "softtoken/object_rules.h"
#include "softtoken/rsa_key_cache.h"
#include "softtoken/rsa_keys.h"
#include "softtoken/soft_crypto.h"
#include "softtoken/store_file.h"
#include "softtoken/store_format.h"
#include "softtoken/token_secrets.h"

namespace vexa::modules {
namespace {

constexpr char kLabel[] = "vexa soft token";
// The PINs of a fresh store, the ones token formatting uses.
constexpr char kUserPin[] = "7305";
constexpr char kOfficerPin[] = "806427";
// The fewest PIN iterations VEXA_SOFTTOKEN_KDF_ITERATIONS may name.
constexpr unsigned long kLeastPinIterations = 1000;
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

// Puts a stored object's content into `object`: its attributes, or its
// seal, locked until the token key opens it. An object whose seal did not
// change keeps what it holds.
void TakeObject(soft::StoreImage::StoredObject &stored, Object &object) {
  if (stored.sealed.empty()) {
    object.attributes = std::move(stored.attributes);
    object.sealed.clear();
    object.locked = false;
  } else if (object.sealed != stored.sealed) {
    object.sealed = std::move(stored.sealed);
    soft::LockSealed(object);
  }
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
      TakeObject(object, *found->second);
      continue;
    }
    Object added;
    added.serial = object.serial;
    TakeObject(object, added);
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
    secrets_.SetIterations(PinIterations());
    CK_RV rv = CKR_DEVICE_ERROR;
    if (file_.Open(soft::StoreFolder()) && file_.Lock()) {
      rv = LoadOrCreate(token);
      file_.Unlock();
    }
    // Nobody is logged in yet: the private objects stay sealed.
    loggedIn_ = false;
    secrets_.Release(token);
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
    keys_.Clear();
    file_.Close();
    attached_ = false;
    loggedIn_ = false;
    secrets_.Release(token);
    ClearToken(token);
  }

  bool Available() const override { return attached_; }
  FileRefusal Refusal() const override { return file_.Refusal(); }

  CK_RV BeginAccess(Token &token, TokenUse use) override {
    if (!attached_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    token.changed = false;
    // A read of the store as this process last saw it needs neither the
    // lock nor a read of the file.
    if (use == TokenUse::kRead && !stale_ && !file_.Changed()) return CKR_OK;
    if (!file_.Lock()) return CKR_DEVICE_ERROR;
    if (stale_ || file_.Changed()) {
      // A store that can no longer be read is left as it is and refused.
      Bytes content;
      if (file_.Read(content) != soft::StoreFile::ReadResult::kRead ||
          TakeIn(content, token) != CKR_OK) {
        stale_ = true;
        file_.Unlock();
        return CKR_DEVICE_ERROR;
      }
    }
    token.changed = false;
    if (use == TokenUse::kRead) {
      file_.Unlock();
    } else {
      locked_ = true;
    }
    return CKR_OK;
  }

  CK_RV EndAccess(Token &token) override {
    const CK_RV rv = Save(token);
    // A PIN checked without a login (C_SetPIN, C_InitToken) leaves no key
    // behind, unless the login cache keeps it.
    const bool rested = !loggedIn_ && secrets_.Rest(token);
    // Keys of objects that this call destroyed or locked go.
    if (locked_ || rested) keys_.Prune(token);
    if (locked_) file_.Unlock();
    locked_ = false;
    return rv;
  }

  CK_RV Save(Token &token) override {
    CK_RV rv = CKR_OK;
    // Only a call that holds the lock writes: a change made while reading
    // would overwrite what another process may have written since.
    if (token.changed && (!locked_ || !Write(token))) {
      // What this call changed is not kept: the next call reloads the store.
      stale_ = true;
      rv = CKR_DEVICE_ERROR;
    }
    token.changed = false;
    return rv;
  }

  void Reset(Token &token) override {
    keys_.Clear();
    loggedIn_ = false;
    secrets_.Release(token);
    ClearToken(token);
  }
  bool JournalOnByDefault() const override { return false; }

  CK_RV CheckPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    // The token never issues a PIN of another length: no derivation is
    // spent on one.
    if (length < kFacts.minPinLength || length > kFacts.maxPinLength) return CKR_PIN_INCORRECT;
    return secrets_.CheckPin(token, owner, pin, length);
  }
  bool RecallsPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    return secrets_.Recalls(token, owner, pin, length);
  }
  CK_RV SetPin(Token &token, PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    return secrets_.SetPin(token, owner, pin, length);
  }
  CK_RV RenewToken(Token &token, const CK_UTF8CHAR *pin, CK_ULONG length) override {
    return secrets_.Renew(token, pin, length);
  }
  void LoginChanged(Token &token, bool loggedIn) override {
    loggedIn_ = loggedIn;
    // A login that ended leaves no key behind, unless the login cache
    // keeps it.
    if (!loggedIn && secrets_.Rest(token)) keys_.Prune(token);
  }

  CK_RV CheckNewObject(const Attributes &attributes, NewObject origin) override {
    return soft::CheckNewObject(attributes, origin, strict_);
  }

  CK_RV GenerateRsaKeyPair(CK_ULONG bits, const Bytes &publicExponent, Attributes &publicKey,
                           Attributes &privateKey) override {
    return soft::GenerateRsaKeyPair(bits, publicExponent, publicKey, privateKey);
  }
  CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Object &key,
            const Bytes &input, Bytes &output) override {
    // A private token key signs and decrypts as it was loaded before.
    if (operation != RsaOperation::kEncrypt && key.IsTokenObject()) {
      EVP_PKEY *loaded = keys_.Get(key);
      if (loaded == nullptr) return CKR_KEY_TYPE_INCONSISTENT;
      return soft::RsaOperateWith(loaded, operation, mechanism, input, output);
    }
    return soft::RsaOperate(operation, mechanism, key.attributes, input, output);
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
    ClearToken(token);
    return TakeIn(content, token);
  }

  // Takes a store's content in; a format-1 store is upgraded and written
  // back at once, in one replacement of the store.
  CK_RV TakeIn(const Bytes &content, Token &token) {
    soft::StoreImage image;
    if (!soft::ParseStore(content, image)) return CKR_DEVICE_ERROR;
    const bool upgrade = image.version != soft::kStoreVersion;
    if (upgrade && secrets_.UpgradeFormatOne(image) != CKR_OK) return CKR_DEVICE_ERROR;
    ApplyImage(std::move(image), token);
    secrets_.Follow(token);
    keys_.Prune(token);
    if (upgrade && !file_.Write(soft::SerializeStore(token))) return CKR_DEVICE_ERROR;
    stale_ = false;
    return CKR_OK;
  }

  // Seals what needs it and replaces the store.
  bool Write(Token &token) {
    if (secrets_.SealNewObjects(token) != CKR_OK) return false;
    const Bytes content = soft::SerializeStore(token);
    return !content.empty() && file_.Write(content);
  }

  // The iterations of new PIN records: kPinIterations, or fewer named by
  // VEXA_SOFTTOKEN_KDF_ITERATIONS (at least 1000) for tests that make many
  // stores.
  static std::uint32_t PinIterations() {
    const char *named = std::getenv("VEXA_SOFTTOKEN_KDF_ITERATIONS");
    if (named == nullptr || *named == '\0') return soft::kPinIterations;
    char *end = nullptr;
    const unsigned long value = std::strtoul(named, &end, 10);
    if (*end != '\0' || value < kLeastPinIterations || value > soft::kPinIterations) {
      return soft::kPinIterations;
    }
    return static_cast<std::uint32_t>(value);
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
    const auto pin = [](const char *text) { return reinterpret_cast<const CK_UTF8CHAR *>(text); };
    if (secrets_.Renew(token, pin(kOfficerPin), std::strlen(kOfficerPin)) != CKR_OK ||
        secrets_.SetPin(token, PinOwner::kUser, pin(kUserPin), std::strlen(kUserPin)) != CKR_OK) {
      return CKR_DEVICE_ERROR;
    }
    token.userPinInitialized = true;
    if (!Write(token)) return CKR_DEVICE_ERROR;
    stale_ = false;
    return CKR_OK;
  }

  soft::StoreFile file_;
  soft::TokenSecrets secrets_;
  soft::RsaKeyCache keys_;
  bool attached_ = false;
  bool loggedIn_ = false;
  // The store lock is held for the call that may change the token.
  bool locked_ = false;
  bool stale_ = false;
  bool strict_ = false;
};

}  // namespace

Face &ModuleFace() {
  static SoftFace face;
  return face;
}

}  // namespace vexa::modules
