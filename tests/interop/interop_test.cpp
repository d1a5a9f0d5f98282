/*
 * Wraps the library's exports in helpers that return a code and trimmed output, and provides the
 * InteropTest fixture, which runs each test against a fresh token of the chosen module. SetUp
 * makes the FreshToken before VEXA_Initialize, keeps the handle as the module's PKCS#11 function
 * list, and verifies the user PIN; TearDown finalises before dropping the token, and the token's
 * folder is removed with it. The fixture's helpers call the module directly through that list to
 * check what the exports left on the token, and each helper opens and closes its own session.
 */
#include "interop_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vexa_tk.h"

namespace vexa::test {

namespace {

constexpr std::size_t kRoom = 256;

CK_UTF8CHAR_PTR Pin(const char *pin) {
  return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin));
}

uint32_t Length(const Bytes &bytes) { return static_cast<uint32_t>(bytes.size()); }

const uint8_t *RecordOrNull(const Bytes *record) {
  // A test without a record passes null to the export instead of an empty buffer.
  return record != nullptr ? record->data() : nullptr;
}

// Calls `run(buffer, &length)` with `room` bytes of room and keeps what the
// export reported.
template <typename Run>
Outcome Collect(std::size_t room, Run run) {
  // length goes in as the room and comes back as the length the export reported; on success the
  // buffer is cut to it, for example from 256 bytes down to 128, and on failure it is emptied so
  // that a test sees no output.
  Outcome outcome{0, Bytes(room, 0)};
  uint32_t length = static_cast<uint32_t>(room);
  outcome.code = run(outcome.bytes.data(), &length);
  outcome.bytes.resize(outcome.code == 0 ? length : 0);
  return outcome;
}

}  // namespace

int32_t VerifyPin(const char *pin) {
  return VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(pin),
                        static_cast<uint32_t>(std::strlen(pin)));
}

Outcome PublicKey(const char *keyId) {
  // This export writes a fixed-size record with no length argument, so the buffer has
  // VEXA_PUBLIC_KEY_RECORD_SIZE bytes and is cleared only on failure.
  Outcome outcome{0, Bytes(VEXA_PUBLIC_KEY_RECORD_SIZE, 0)};
  outcome.code = VEXA_GetPublicKey(nullptr, keyId, 0, outcome.bytes.data());
  if (outcome.code != 0) outcome.bytes.clear();
  return outcome;
}

Outcome Sign(const char *keyId, const Bytes &data) {
  return Collect(kRoom, [&](uint8_t *out, uint32_t *length) {
    return VEXA_Sign(nullptr, keyId, 0, data.data(), Length(data), out, length);
  });
}

Outcome PublicEncrypt(const char *keyId, const Bytes *record, const Bytes &data) {
  return Collect(kRoom, [&](uint8_t *out, uint32_t *length) {
    return VEXA_PublicEncrypt(nullptr, keyId, 0, RecordOrNull(record), data.data(), Length(data),
                              out, length);
  });
}

Outcome PrivateDecrypt(const char *keyId, const Bytes &ciphertext) {
  return Collect(kRoom, [&](uint8_t *out, uint32_t *length) {
    return VEXA_PrivateDecrypt(nullptr, keyId, 0, ciphertext.data(), Length(ciphertext), out,
                               length);
  });
}

Outcome Verify(const char *keyId, const Bytes *record, const Bytes &signature) {
  return Collect(kRoom, [&](uint8_t *out, uint32_t *length) {
    return VEXA_Verify(nullptr, keyId, 0, RecordOrNull(record), signature.data(), Length(signature),
                       out, length);
  });
}

Outcome ReadData(const char *label) {
  return Collect(10240, [&](uint8_t *out, uint32_t *length) {
    return VEXA_ReadData(nullptr, label, out, length);
  });
}

Outcome PublicKeyCert(const char *label) {
  return Collect(VEXA_CERTIFICATE_BUFFER_SIZE, [&](uint8_t *out, uint32_t *length) {
    return VEXA_GetPublicKeyCert(nullptr, label, out, length);
  });
}

int32_t WriteData(const char *label, const Bytes &data) {
  return VEXA_WriteData(nullptr, label, data.data(), Length(data));
}

void InteropTest::SetUp() {
  ASSERT_TRUE(RunsModule(module_)) << "no module chosen: --module=softhsm2 or --module=softtoken";
  token_ = std::make_unique<FreshToken>(module_);
  ASSERT_TRUE(token_->Ready()) << token_->Problem();
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), 0);
  functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
  ASSERT_EQ(VerifyPin(kUserPin), 0);
}

void InteropTest::TearDown() {
  // Every export closes the sessions it opens, on every path; seen where
  // the module counts the open sessions (SoftHSM2 does not).
  if (functions_ != nullptr) {
    const CK_ULONG open = TokenInfo().ulSessionCount;
    if (open != CK_UNAVAILABLE_INFORMATION) {
      EXPECT_EQ(open, 0u);
    }
  }
  // The library is unbound first, so the token's folder is removed only after VEXA_Finalize.
  VEXA_Finalize();
  functions_ = nullptr;
  token_.reset();
}

void InteropTest::Rebind() {
  // functions_ is null between the two calls, so a failed Initialize leaves TearDown skipping the
  // session check.
  VEXA_Finalize();
  functions_ = nullptr;
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), 0);
  functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
}

int32_t InteropTest::Format() {
  // Cleared before formatting so that TearDown skips the session check; a test must Rebind before
  // any helper that uses the function list works again.
  functions_ = nullptr;
  return VEXA_Format();
}

CK_SLOT_ID InteropTest::FirstSlot() const {
  // Only slots with a token present are listed, at most 16; with none, the zeroed array makes
  // slots[0] be 0, and the expectation fails without stopping the test.
  CK_SLOT_ID slots[16] = {};
  CK_ULONG count = 16;
  EXPECT_EQ(functions_->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
  EXPECT_GT(count, 0u);
  return slots[0];
}

CK_TOKEN_INFO InteropTest::TokenInfo() const {
  CK_TOKEN_INFO info = {};
  EXPECT_EQ(functions_->C_GetTokenInfo(FirstSlot(), &info), CKR_OK);
  return info;
}

std::vector<std::string> InteropTest::InitialisedSerials() const {
  CK_SLOT_ID slots[16] = {};
  CK_ULONG count = 16;
  EXPECT_EQ(functions_->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
  std::vector<std::string> serials;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info = {};
    if (functions_->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
    if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
    // The serial field is fixed-width and not NUL-terminated, so its whole size, padding included,
    // goes into the string.
    serials.emplace_back(reinterpret_cast<const char *>(info.serialNumber),
                         sizeof info.serialNumber);
  }
  return serials;
}

std::size_t InteropTest::CountObjects(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type,
                                      const std::string &value, const char *pin) const {
  CK_SESSION_HANDLE session = 0;
  if (functions_->C_OpenSession(FirstSlot(), CKF_SERIAL_SESSION, nullptr, nullptr, &session) !=
      CKR_OK) {
    ADD_FAILURE() << "no session of the test's own";
    return 0;
  }
  // With a PIN the session logs in as the user so that private objects are counted too; without
  // one, only public objects are visible.
  if (pin != nullptr) {
    EXPECT_EQ(functions_->C_Login(session, CKU_USER, Pin(pin), std::strlen(pin)), CKR_OK);
  }
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &objectClass, sizeof objectClass},
      {type, const_cast<char *>(value.data()), value.size()},
  };
  std::size_t found = 0;
  if (functions_->C_FindObjectsInit(session, search, 2) == CKR_OK) {
    CK_OBJECT_HANDLE handles[16];
    CK_ULONG count = 0;
    // Searches in batches of 16 until the module returns none or fails; a failure partway through
    // keeps the count so far.
    while (functions_->C_FindObjects(session, handles, 16, &count) == CKR_OK && count > 0) {
      found += count;
    }
    functions_->C_FindObjectsFinal(session);
  }
  if (pin != nullptr) functions_->C_Logout(session);
  functions_->C_CloseSession(session);
  return found;
}

CK_RV InteropTest::SetOfficerPin(const char *current, const char *next) {
  CK_SESSION_HANDLE session = 0;
  CK_RV rv = functions_->C_OpenSession(FirstSlot(), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                       nullptr, &session);
  if (rv != CKR_OK) return rv;
  // Returns the login's failure or C_SetPIN's result; logout follows only a successful login, and
  // the session is always closed.
  rv = functions_->C_Login(session, CKU_SO, Pin(current), std::strlen(current));
  if (rv == CKR_OK) {
    rv = functions_->C_SetPIN(session, Pin(current), std::strlen(current), Pin(next),
                              std::strlen(next));
    functions_->C_Logout(session);
  }
  functions_->C_CloseSession(session);
  return rv;
}

std::string Hex(const Bytes &bytes) {
  std::string text;
  char digits[3];
  for (const uint8_t byte : bytes) {
    // Two lowercase digits per byte; digits holds those two plus the terminator.
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

std::string Hex(const char *text) { return Hex(Bytes(text, text + std::strlen(text))); }

std::string ObjectEntry(CK_OBJECT_CLASS objectClass, const char *id, const char *label) {
  // Hexes the class value's raw bytes in host order, the form UserObjects gets from CKA_CLASS, so
  // the entries can be compared with its lines.
  const auto *bytes = reinterpret_cast<const uint8_t *>(&objectClass);
  return Hex(Bytes(bytes, bytes + sizeof objectClass)) + " " + Hex(id) + " " + Hex(label);
}

namespace {

// An attribute's value, empty when the object has none.
Bytes AttributeOf(CK_FUNCTION_LIST &functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  CK_ATTRIBUTE_TYPE type) {
  // Two calls: the first, with no buffer, asks for the length, and the second fetches the value
  // into a buffer of that size. A missing, unreadable or empty attribute gives empty bytes in
  // every case.
  CK_ATTRIBUTE query = {type, nullptr, 0};
  if (functions.C_GetAttributeValue(session, object, &query, 1) != CKR_OK ||
      query.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return {};
  }
  Bytes value(query.ulValueLen);
  query.pValue = value.data();
  if (functions.C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return {};
  value.resize(query.ulValueLen);
  return value;
}

}  // namespace

std::vector<std::string> InteropTest::UserObjects() {
  const CK_SESSION_HANDLE session = OpenLoggedIn();
  std::vector<std::string> objects;
  // An empty template matches every object the logged-in user can see.
  if (functions_->C_FindObjectsInit(session, nullptr, 0) == CKR_OK) {
    CK_OBJECT_HANDLE handles[16];
    CK_ULONG count = 0;
    while (functions_->C_FindObjects(session, handles, 16, &count) == CKR_OK && count > 0) {
      for (CK_ULONG i = 0; i < count; ++i) {
        objects.push_back(Hex(AttributeOf(*functions_, session, handles[i], CKA_CLASS)) + " " +
                          Hex(AttributeOf(*functions_, session, handles[i], CKA_ID)) + " " +
                          Hex(AttributeOf(*functions_, session, handles[i], CKA_LABEL)));
      }
    }
    functions_->C_FindObjectsFinal(session);
  }
  CloseLoggedIn(session);
  // Sorted so that comparisons do not depend on the module's search order.
  std::sort(objects.begin(), objects.end());
  return objects;
}

bool InteropTest::AnyoneLoggedIn() const {
  CK_SESSION_HANDLE session = 0;
  // Login state is shared by all sessions of the application, so a new session's state shows
  // whether anyone is logged in; a public state means no one is.
  EXPECT_EQ(functions_->C_OpenSession(FirstSlot(), CKF_SERIAL_SESSION, nullptr, nullptr, &session),
            CKR_OK);
  CK_SESSION_INFO info = {};
  EXPECT_EQ(functions_->C_GetSessionInfo(session, &info), CKR_OK);
  functions_->C_CloseSession(session);
  return info.state != CKS_RO_PUBLIC_SESSION && info.state != CKS_RW_PUBLIC_SESSION;
}

CK_RV InteropTest::MakeKeyPair(const char *id) {
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  CK_ULONG bits = 1024;
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  const CK_ULONG idLength = std::strlen(id);
  // The public and private halves carry the same CKA_ID; the counts 6 and 7 passed to
  // C_GenerateKeyPair match these two arrays.
  CK_ATTRIBUTE publicKey[] = {
      {CKA_TOKEN, &yes, 1},
      {CKA_ID, const_cast<char *>(id), idLength},
      {CKA_VERIFY, &yes, 1},
      {CKA_ENCRYPT, &yes, 1},
      {CKA_MODULUS_BITS, &bits, sizeof bits},
      {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
  };
  // Sensitive and not extractable, so the module must not reveal the private key's value.
  CK_ATTRIBUTE privateKey[] = {
      {CKA_TOKEN, &yes, 1},      {CKA_PRIVATE, &yes, 1}, {CKA_ID, const_cast<char *>(id), idLength},
      {CKA_SIGN, &yes, 1},       {CKA_DECRYPT, &yes, 1}, {CKA_SENSITIVE, &yes, 1},
      {CKA_EXTRACTABLE, &no, 1},
  };
  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicHandle = 0;
  CK_OBJECT_HANDLE privateHandle = 0;
  const CK_SESSION_HANDLE session = OpenLoggedIn();
  const CK_RV rv = functions_->C_GenerateKeyPair(session, &mechanism, publicKey, 6, privateKey, 7,
                                                 &publicHandle, &privateHandle);
  CloseLoggedIn(session);
  return rv;
}

CK_RV InteropTest::MakeDataObject(const char *label, const Bytes &value) {
  CK_OBJECT_CLASS data = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  // A public token data object with a label and a value; the count 5 below matches the array.
  CK_ATTRIBUTE object[] = {
      {CKA_CLASS, &data, sizeof data},
      {CKA_TOKEN, &yes, 1},
      {CKA_PRIVATE, &no, 1},
      {CKA_LABEL, const_cast<char *>(label), std::strlen(label)},
      {CKA_VALUE, const_cast<uint8_t *>(value.data()), value.size()},
  };
  CK_OBJECT_HANDLE handle = 0;
  const CK_SESSION_HANDLE session = OpenLoggedIn();
  const CK_RV rv = functions_->C_CreateObject(session, object, 5, &handle);
  CloseLoggedIn(session);
  return rv;
}

CK_SESSION_HANDLE InteropTest::OpenLoggedIn() {
  CK_SESSION_HANDLE session = 0;
  // Read-write for the helpers that create token objects; failures are only expectations, so a
  // test goes on with whatever handle came back.
  EXPECT_EQ(functions_->C_OpenSession(FirstSlot(), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                      nullptr, &session),
            CKR_OK);
  EXPECT_EQ(functions_->C_Login(session, CKU_USER, Pin(kUserPin), std::strlen(kUserPin)), CKR_OK);
  return session;
}

void InteropTest::CloseLoggedIn(CK_SESSION_HANDLE session) {
  // C_Logout ends the user's login for every session of the application, not only this one.
  functions_->C_Logout(session);
  functions_->C_CloseSession(session);
}

}  // namespace vexa::test
