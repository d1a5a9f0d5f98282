// The soft token driven from the command line, one process per step, for
// the crash-safety driver (crash_driver.sh):
//
//   store_tool MODULE prepare            a store with data objects and a key pair
//   store_tool MODULE write OPERATION    one change of the token, then exit
//   store_tool MODULE dump [--volatile]  the token's state as canonical text
//
// MODULE is the soft token's file; it is loaded with dlopen and reached
// through its function list only. The store is the one in the folder that
// VEXA_SOFTTOKEN_DIR names.
//
// `write` prints "done" and exits 0 when the change was made, or prints the
// failing call and its result and exits 1. `dump` never changes the store it
// reads: it works on copies of the folder, where it may try PINs. Its text
// holds the format version, the label, the serial number, the token flags
// (both PINs' retry counts show there), which of the PINs the
// operations use are the token's PINs, and every object with its attributes;
// it ends with whether the store still takes a change. With --volatile the
// parts drawn at random (the serial number, the key material of keys made on
// the token) are shown by their shape only, so that two runs of one
// operation give the same text.
#include <dlfcn.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "binding/pkcs11.h"
#include "core/module_control.h"

namespace {

namespace fs = std::filesystem;
using ByteVector = std::vector<unsigned char>;

// The PINs of a fresh store and the ones the operations set.
constexpr char kUserPin[] = "7305";
constexpr char kOfficerPin[] = "806427";
constexpr char kChangedUserPin[] = "246813";
constexpr char kInitialisedUserPin[] = "55443322";
constexpr char kChangedOfficerPin[] = "97531864";
constexpr char kWrongUserPin[] = "0000";
constexpr char kWrongOfficerPin[] = "000000";
constexpr char kNewLabel[] = "crash test token";
constexpr CK_ULONG kKeyBits = 512;

struct NamedPin {
  const char *name;
  const char *pin;
};
constexpr NamedPin kUserPins[] = {
    {"fresh", kUserPin}, {"changed", kChangedUserPin}, {"initialised", kInitialisedUserPin}};
constexpr NamedPin kOfficerPins[] = {{"fresh", kOfficerPin}, {"changed", kChangedOfficerPin}};

// A failed call: what was called and what it answered.
struct Failure {
  std::string call;
  CK_RV rv;
};

void Check(CK_RV rv, const std::string &call, CK_RV expected = CKR_OK) {
  if (rv != expected) throw Failure{call, rv};
}

class Template {
 public:
  Template &Number(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    return Bytes(type, ByteVector(bytes, bytes + sizeof value));
  }
  Template &Flag(CK_ATTRIBUTE_TYPE type, bool value) {
    return Bytes(type, ByteVector{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)});
  }
  Template &Text(CK_ATTRIBUTE_TYPE type, const std::string &text) {
    return Bytes(type, ByteVector(text.begin(), text.end()));
  }
  Template &Bytes(CK_ATTRIBUTE_TYPE type, ByteVector value) {
    types_.push_back(type);
    values_.push_back(std::move(value));
    return *this;
  }
  // The attributes point into values_, which must not move afterwards.
  std::vector<CK_ATTRIBUTE> Attributes() {
    std::vector<CK_ATTRIBUTE> attributes;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      attributes.push_back(
          {types_[i], values_[i].data(), static_cast<CK_ULONG>(values_[i].size())});
    }
    return attributes;
  }

 private:
  std::vector<CK_ATTRIBUTE_TYPE> types_;
  std::vector<ByteVector> values_;
};

CK_UTF8CHAR_PTR Text(std::string &text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()); }
CK_ULONG Length(const std::string &text) { return static_cast<CK_ULONG>(text.size()); }

class Token {
 public:
  explicit Token(const char *path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw Failure{std::string("dlopen: ") + dlerror(), 0};
    auto list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
    auto control =
        reinterpret_cast<VexaModuleControlFunction>(dlsym(handle_, "vexa_module_control"));
    if (list == nullptr || control == nullptr || list(&functions_) != CKR_OK) {
      throw Failure{"the module's entry points", 0};
    }
    control_ = control();
  }
  ~Token() { dlclose(handle_); }
  Token(const Token &) = delete;
  Token &operator=(const Token &) = delete;

  CK_FUNCTION_LIST &F() const { return *functions_; }
  const VexaModuleControl &Control() const { return *control_; }

  CK_SESSION_HANDLE Open(bool readWrite = true) const {
    CK_SESSION_HANDLE session = 0;
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    Check(F().C_OpenSession(0, flags, nullptr, nullptr, &session), "C_OpenSession");
    return session;
  }
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, std::string pin) const {
    return F().C_Login(session, user, Text(pin), Length(pin));
  }
  void SetPin(CK_SESSION_HANDLE session, std::string old, std::string changed) const {
    Check(F().C_SetPIN(session, Text(old), Length(old), Text(changed), Length(changed)),
          "C_SetPIN");
  }
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, Template pattern = {}) const {
    std::vector<CK_ATTRIBUTE> attributes = pattern.Attributes();
    Check(
        F().C_FindObjectsInit(session, attributes.data(), static_cast<CK_ULONG>(attributes.size())),
        "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> found;
    for (;;) {
      CK_OBJECT_HANDLE batch[16];
      CK_ULONG count = 0;
      Check(F().C_FindObjects(session, batch, 16, &count), "C_FindObjects");
      if (count == 0) break;
      found.insert(found.end(), batch, batch + count);
    }
    Check(F().C_FindObjectsFinal(session), "C_FindObjectsFinal");
    return found;
  }
  CK_OBJECT_HANDLE CreateData(CK_SESSION_HANDLE session, const std::string &label,
                              const std::string &value, bool isPrivate) const {
    Template data;
    data.Number(CKA_CLASS, CKO_DATA)
        .Flag(CKA_TOKEN, true)
        .Flag(CKA_PRIVATE, isPrivate)
        .Text(CKA_LABEL, label)
        .Text(CKA_VALUE, value);
    std::vector<CK_ATTRIBUTE> attributes = data.Attributes();
    CK_OBJECT_HANDLE object = 0;
    Check(F().C_CreateObject(session, attributes.data(), static_cast<CK_ULONG>(attributes.size()),
                             &object),
          "C_CreateObject");
    return object;
  }
  void GenerateKeyPair(CK_SESSION_HANDLE session, const std::string &id) const {
    Template pub;
    pub.Number(CKA_CLASS, CKO_PUBLIC_KEY)
        .Number(CKA_KEY_TYPE, CKK_RSA)
        .Text(CKA_ID, id)
        .Flag(CKA_TOKEN, true)
        .Flag(CKA_PRIVATE, false)
        .Flag(CKA_VERIFY, true)
        .Number(CKA_MODULUS_BITS, kKeyBits)
        .Bytes(CKA_PUBLIC_EXPONENT, {0x01, 0x00, 0x01});
    Template priv;
    priv.Number(CKA_CLASS, CKO_PRIVATE_KEY)
        .Number(CKA_KEY_TYPE, CKK_RSA)
        .Text(CKA_ID, id)
        .Flag(CKA_TOKEN, true)
        .Flag(CKA_PRIVATE, true)
        .Flag(CKA_SENSITIVE, true)
        .Flag(CKA_SIGN, true);
    std::vector<CK_ATTRIBUTE> p = pub.Attributes(), q = priv.Attributes();
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    Check(F().C_GenerateKeyPair(session, &mechanism, p.data(), static_cast<CK_ULONG>(p.size()),
                                q.data(), static_cast<CK_ULONG>(q.size()), &publicKey, &privateKey),
          "C_GenerateKeyPair");
  }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *functions_ = nullptr;
  const VexaModuleControl *control_ = nullptr;
};

Template Label(const std::string &label) {
  Template pattern;
  pattern.Text(CKA_LABEL, label);
  return pattern;
}

// What the store holds before an operation: a public and a private data
// object and a key pair made on the token.
void Prepare(const Token &token) {
  const CK_SESSION_HANDLE session = token.Open();
  Check(token.Login(session, CKU_USER, kUserPin), "C_Login");
  token.CreateData(session, "public-data", "public value", false);
  token.CreateData(session, "private-data", "private value", true);
  token.GenerateKeyPair(session, "prepared-key");
}

// The operations that change a token, each run on a prepared store (the
// first on an empty folder): one change each, written to the store once.
struct Operation {
  const char *name;
  void (*run)(const Token &);
};

const Operation kOperations[] = {
    {"create-store", [](const Token &) {}},
    // C_Initialize on a format-1 store (the driver's starting point is the
    // module tests' fixture), which the module upgrades.
    {"upgrade-store", [](const Token &) {}},
    {"create-object",
     [](const Token &token) { token.CreateData(token.Open(), "created", "new value", false); }},
    {"create-private-object",
     [](const Token &token) {
       const CK_SESSION_HANDLE session = token.Open();
       Check(token.Login(session, CKU_USER, kUserPin), "C_Login");
       token.CreateData(session, "created", "new private value", true);
     }},
    {"destroy-object",
     [](const Token &token) {
       const CK_SESSION_HANDLE session = token.Open();
       const auto found = token.Find(session, Label("public-data"));
       if (found.size() != 1) throw Failure{"the prepared object", CKR_OBJECT_HANDLE_INVALID};
       Check(token.F().C_DestroyObject(session, found[0]), "C_DestroyObject");
     }},
    {"set-user-pin",
     [](const Token &token) { token.SetPin(token.Open(), kUserPin, kChangedUserPin); }},
    {"set-officer-pin",
     [](const Token &token) {
       const CK_SESSION_HANDLE session = token.Open();
       Check(token.Login(session, CKU_SO, kOfficerPin), "C_Login");
       token.SetPin(session, kOfficerPin, kChangedOfficerPin);
     }},
    {"init-pin",
     [](const Token &token) {
       const CK_SESSION_HANDLE session = token.Open();
       Check(token.Login(session, CKU_SO, kOfficerPin), "C_Login");
       std::string pin = kInitialisedUserPin;
       Check(token.F().C_InitPIN(session, Text(pin), Length(pin)), "C_InitPIN");
     }},
    {"wrong-login",
     [](const Token &token) {
       Check(token.Login(token.Open(), CKU_USER, kWrongUserPin), "C_Login", CKR_PIN_INCORRECT);
     }},
    {"wrong-officer-login",
     [](const Token &token) {
       Check(token.Login(token.Open(), CKU_SO, kWrongOfficerPin), "C_Login", CKR_PIN_INCORRECT);
     }},
    {"init-token",
     [](const Token &token) {
       std::string pin = kOfficerPin, label = kNewLabel;
       label.resize(32, ' ');
       Check(token.F().C_InitToken(0, Text(pin), Length(pin), Text(label)), "C_InitToken");
     }},
    {"generate-key-pair",
     [](const Token &token) {
       const CK_SESSION_HANDLE session = token.Open();
       Check(token.Login(session, CKU_USER, kUserPin), "C_Login");
       token.GenerateKeyPair(session, "generated-key");
     }},
};

// A copy of the store's folder (the store and whatever else lies there)
// opened by the module, as a new process would open the original.
class Probe {
 public:
  Probe(const Token &token, const fs::path &folder) : token_(token) {
    std::string pattern = (fs::temp_directory_path() / "vexa_store_probe_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw Failure{"mkdtemp", 0};
    copy_ = pattern;
    for (const auto &entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), copy_ / entry.path().filename());
    }
    setenv("VEXA_SOFTTOKEN_DIR", copy_.c_str(), 1);
    rv_ = token.F().C_Initialize(nullptr);
  }
  ~Probe() {
    if (rv_ == CKR_OK) token_.F().C_Finalize(nullptr);
    std::error_code ignored;
    fs::remove_all(copy_, ignored);
  }
  Probe(const Probe &) = delete;
  Probe &operator=(const Probe &) = delete;

  CK_RV Opened() const { return rv_; }

 private:
  const Token &token_;
  fs::path copy_;
  CK_RV rv_ = CKR_GENERAL_ERROR;
};

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

// Printable text in quotes, anything else in hex.
std::string Shown(const unsigned char *bytes, std::size_t length) {
  bool printable = length > 0;
  for (std::size_t i = 0; i < length; ++i) {
    printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"';
  }
  if (printable) return "\"" + std::string(bytes, bytes + length) + "\"";
  std::string hex = "0x";
  for (std::size_t i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

struct AttributeName {
  CK_ATTRIBUTE_TYPE type;
  const char *name;
  bool drawn;  // key material drawn at random when the key is made on the token
};
constexpr AttributeName kAttributes[] = {
    {CKA_CLASS, "CKA_CLASS", false},
    {CKA_TOKEN, "CKA_TOKEN", false},
    {CKA_PRIVATE, "CKA_PRIVATE", false},
    {CKA_LABEL, "CKA_LABEL", false},
    {CKA_APPLICATION, "CKA_APPLICATION", false},
    {CKA_VALUE, "CKA_VALUE", false},
    {CKA_KEY_TYPE, "CKA_KEY_TYPE", false},
    {CKA_ID, "CKA_ID", false},
    {CKA_SENSITIVE, "CKA_SENSITIVE", false},
    {CKA_ENCRYPT, "CKA_ENCRYPT", false},
    {CKA_DECRYPT, "CKA_DECRYPT", false},
    {CKA_WRAP, "CKA_WRAP", false},
    {CKA_UNWRAP, "CKA_UNWRAP", false},
    {CKA_SIGN, "CKA_SIGN", false},
    {CKA_SIGN_RECOVER, "CKA_SIGN_RECOVER", false},
    {CKA_VERIFY, "CKA_VERIFY", false},
    {CKA_VERIFY_RECOVER, "CKA_VERIFY_RECOVER", false},
    {CKA_DERIVE, "CKA_DERIVE", false},
    {CKA_MODULUS, "CKA_MODULUS", true},
    {CKA_MODULUS_BITS, "CKA_MODULUS_BITS", false},
    {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT", false},
    {CKA_PRIVATE_EXPONENT, "CKA_PRIVATE_EXPONENT", true},
    {CKA_PRIME_1, "CKA_PRIME_1", true},
    {CKA_PRIME_2, "CKA_PRIME_2", true},
    {CKA_EXPONENT_1, "CKA_EXPONENT_1", true},
    {CKA_EXPONENT_2, "CKA_EXPONENT_2", true},
    {CKA_COEFFICIENT, "CKA_COEFFICIENT", true},
    {CKA_EXTRACTABLE, "CKA_EXTRACTABLE", false},
    {CKA_LOCAL, "CKA_LOCAL", false},
    {CKA_NEVER_EXTRACTABLE, "CKA_NEVER_EXTRACTABLE", false},
    {CKA_ALWAYS_SENSITIVE, "CKA_ALWAYS_SENSITIVE", false},
    {CKA_MODIFIABLE, "CKA_MODIFIABLE", false},
};

// The attribute's value, or the module's answer when it has none to give.
CK_RV ReadAttribute(const Token &token, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, ByteVector &value) {
  CK_ATTRIBUTE query = {type, nullptr, 0};
  const CK_RV rv = token.F().C_GetAttributeValue(session, object, &query, 1);
  if (rv != CKR_OK) return rv;
  value.assign(query.ulValueLen, 0);
  query.pValue = value.data();
  Check(token.F().C_GetAttributeValue(session, object, &query, 1), "C_GetAttributeValue");
  value.resize(query.ulValueLen);
  return CKR_OK;
}

// Every attribute of the list that the object has, one line each.
std::string DumpObject(const Token &token, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       bool hideDrawn) {
  ByteVector value;
  const bool local = ReadAttribute(token, session, object, CKA_LOCAL, value) == CKR_OK &&
                     value == ByteVector{CK_TRUE};
  std::string text;
  for (const AttributeName &attribute : kAttributes) {
    const CK_RV rv = ReadAttribute(token, session, object, attribute.type, value);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID) continue;
    text += std::string("  ") + attribute.name + ": ";
    if (rv == CKR_ATTRIBUTE_SENSITIVE) {
      text += "(sensitive)\n";
      continue;
    }
    Check(rv, "C_GetAttributeValue");
    text += (hideDrawn && local && attribute.drawn) ? "(drawn at random)"
                                                    : Shown(value.data(), value.size());
    text += "\n";
  }
  return text;
}

std::string SerialShape(const CK_CHAR (&serial)[16]) {
  for (std::size_t i = 0; i < 16; ++i) {
    const bool ok = i < 12 ? std::isxdigit(serial[i]) != 0 : serial[i] == ' ';
    if (!ok) return "malformed " + Shown(serial, 16);
  }
  return "12 hexadecimal digits and 4 blanks";
}

std::string FlagNames(CK_FLAGS flags) {
  constexpr struct {
    CK_FLAGS flag;
    const char *name;
  } kFlags[] = {{CKF_TOKEN_INITIALIZED, "TOKEN_INITIALIZED"},
                {CKF_USER_PIN_INITIALIZED, "USER_PIN_INITIALIZED"},
                {CKF_USER_PIN_COUNT_LOW, "USER_PIN_COUNT_LOW"},
                {CKF_USER_PIN_FINAL_TRY, "USER_PIN_FINAL_TRY"},
                {CKF_USER_PIN_LOCKED, "USER_PIN_LOCKED"},
                {CKF_SO_PIN_COUNT_LOW, "SO_PIN_COUNT_LOW"},
                {CKF_SO_PIN_FINAL_TRY, "SO_PIN_FINAL_TRY"},
                {CKF_SO_PIN_LOCKED, "SO_PIN_LOCKED"}};
  std::string names;
  for (const auto &entry : kFlags) {
    if ((flags & entry.flag) != 0) names += std::string(" ") + entry.name;
  }
  return names;
}

// The store's format version, from its header (bytes 8 to 11, big-endian).
std::string FormatVersion(const fs::path &store) {
  std::FILE *file = std::fopen(store.c_str(), "rb");
  unsigned char header[12] = {};
  const bool read = file != nullptr && std::fread(header, 1, sizeof header, file) == sizeof header;
  if (file != nullptr) std::fclose(file);
  if (!read) return "unreadable";
  unsigned long version = 0;
  for (int i = 8; i < 12; ++i) version = version << 8 | header[i];
  return std::to_string(version);
}

// Does a copy of the folder take a change? Made in a copy so that the
// original stays as it is.
bool TakesChange(const Token &token, const fs::path &folder) {
  Probe probe(token, folder);
  if (probe.Opened() != CKR_OK) return false;
  try {
    token.CreateData(token.Open(), "probe", "probe", false);
    return true;
  } catch (const Failure &) {
    return false;
  }
}

std::string Dump(const Token &token, const fs::path &folder, bool hideDrawn) {
  std::string text;
  const char *takes = TakesChange(token, folder) ? "takes a change: yes\n" : "takes a change: no\n";
  if (!fs::exists(folder / "softtoken.store")) return "store: absent\n" + std::string(takes);

  CK_TOKEN_INFO info{};
  {
    Probe probe(token, folder);
    if (probe.Opened() != CKR_OK) return "store: refused " + Hex(probe.Opened()) + "\n";
    Check(token.F().C_GetTokenInfo(0, &info), "C_GetTokenInfo");
    text += "store: present\nformat: " + FormatVersion(folder / "softtoken.store") + "\n";
    text += "label: " + Shown(info.label, sizeof info.label) + "\n";
    text += "serial number: " +
            (hideDrawn ? SerialShape(info.serialNumber)
                       : Shown(info.serialNumber, sizeof info.serialNumber)) +
            "\n";
    text += "flags:" + FlagNames(info.flags) + "\n";
    text += "objects: " + std::to_string(token.Control().CountObjects(nullptr, 0)) + "\n";
    std::string officer = "none of the known PINs";
    const CK_SESSION_HANDLE session = token.Open();
    for (const NamedPin &pin : kOfficerPins) {
      if (token.Login(session, CKU_SO, pin.pin) == CKR_OK) {
        officer = pin.name;
        break;
      }
    }
    text += "officer PIN: " + officer + "\n";
  }

  // Each user PIN is tried on a copy of its own: wrong ones count.
  std::string user = "none of the known PINs";
  const char *found = nullptr;
  if ((info.flags & CKF_USER_PIN_INITIALIZED) == 0) {
    user = "not initialised";
  } else if ((info.flags & CKF_USER_PIN_LOCKED) != 0) {
    user = "locked";
  } else {
    for (const NamedPin &pin : kUserPins) {
      Probe probe(token, folder);
      Check(probe.Opened(), "C_Initialize");
      if (token.Login(token.Open(false), CKU_USER, pin.pin) == CKR_OK) {
        user = pin.name;
        found = pin.pin;
        break;
      }
    }
  }
  text += "user PIN: " + user + "\n";

  // The objects, private ones too when the user PIN is known.
  Probe probe(token, folder);
  Check(probe.Opened(), "C_Initialize");
  const CK_SESSION_HANDLE session = token.Open(false);
  if (found != nullptr) Check(token.Login(session, CKU_USER, found), "C_Login");
  for (const CK_OBJECT_HANDLE object : token.Find(session)) {
    text += "object\n" + DumpObject(token, session, object, hideDrawn);
  }
  return text + takes;
}

int Usage() {
  std::fprintf(stderr,
               "usage: store_tool MODULE prepare\n"
               "       store_tool MODULE write OPERATION\n"
               "       store_tool MODULE dump [--volatile]\n"
               "operations:");
  for (const Operation &operation : kOperations) std::fprintf(stderr, " %s", operation.name);
  std::fprintf(stderr, "\n");
  return 2;
}

// Runs `body` between C_Initialize and C_Finalize.
void Initialised(const Token &token, const std::function<void()> &body) {
  Check(token.F().C_Initialize(nullptr), "C_Initialize");
  try {
    body();
  } catch (const Failure &) {
    token.F().C_Finalize(nullptr);
    throw;
  }
  Check(token.F().C_Finalize(nullptr), "C_Finalize");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[2];
  const char *folder = std::getenv("VEXA_SOFTTOKEN_DIR");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "store_tool: VEXA_SOFTTOKEN_DIR names no folder\n");
    return 2;
  }
  try {
    const Token token(argv[1]);
    if (command == "dump" &&
        (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--volatile") == 0))) {
      std::fputs(Dump(token, folder, argc == 4).c_str(), stdout);
      return 0;
    }
    if (command == "prepare" && argc == 3) {
      Initialised(token, [&] { Prepare(token); });
    } else if (command == "write" && argc == 4) {
      const Operation *chosen = nullptr;
      for (const Operation &operation : kOperations) {
        if (std::strcmp(operation.name, argv[3]) == 0) chosen = &operation;
      }
      if (chosen == nullptr) return Usage();
      Initialised(token, [&] { chosen->run(token); });
    } else {
      return Usage();
    }
  } catch (const Failure &failure) {
    std::printf("failed: %s = %s\n", failure.call.c_str(), Hex(failure.rv).c_str());
    return 1;
  }
  std::puts("done");
  return 0;
}
