// The soft token's store: what it keeps across C_Finalize and across
// processes, and the refusal of stores it cannot read, which are left
// exactly as they were.
#include <gmock/gmock.h>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;

// Checks what the soft token keeps in its store file. Token objects survive Restart and session
// objects do not. A child process started with InChild works on the same store, so its destroyed
// and created objects and its wrong PINs reach the parent at once. A spoilt store must fail with
// CKR_DEVICE_ERROR both at C_Initialize and at the next token access of a live session, and its
// bytes must stay as they were. While a folder sits on the temporary file's path, writes and PIN
// tries fail with CKR_DEVICE_ERROR, the last written state stays, and no try is counted.
class SoftTokenStore : public SoftTokenTest {
 protected:
  // Builds a CKO_DATA search template keyed on one label, so the number of handles Find returns is
  // the number of data objects carrying that label.
  Template Label(const std::string &label) {
    Template t;
    t.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, label);
    return t;
  }
};

// CreateData's object must come back after Restart, so it is a token object, while the one made
// with CKA_TOKEN false must be gone.
TEST_F(SoftTokenStore, TokenObjectsOutliveFinalizeAndSessionObjectsDoNot) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "kept", "value");
  Template temporary;
  temporary.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, false).Text(CKA_LABEL, "gone");
  CK_OBJECT_HANDLE handle;
  ASSERT_EQ(F().C_CreateObject(session, temporary.data(), temporary.size(), &handle), CKR_OK);
  // Everything still in memory is dropped here, so only what reached the store can be found in the
  // new session.
  Restart();
  const CK_SESSION_HANDLE again = Open();
  const auto kept = Find(again, Label("kept"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Read(again, kept[0], CKA_VALUE), Bytes("value"));
  EXPECT_TRUE(Find(again, Label("gone")).empty());
}

TEST_F(SoftTokenStore, ProcessesSharingAStoreSeeEachOthersChanges) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE mine = CreateData(session, "parent", "1");
  const CK_OBJECT_HANDLE doomed = CreateData(session, "doomed", "2");

  // InChild must give 0, and the lambda returns false at the first step that fails. The child
  // finds and destroys doomed, checks that it still sees parent, then adds child.
  ASSERT_EQ(InChild([&] {
              CK_SESSION_HANDLE child = 0;
              if (F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child) != CKR_OK)
                return false;
              Template parent = Label("parent");
              Template gone = Label("doomed");
              CK_OBJECT_HANDLE found[4];
              CK_ULONG count = 0;
              F().C_FindObjectsInit(child, gone.data(), gone.size());
              F().C_FindObjects(child, found, 4, &count);
              F().C_FindObjectsFinal(child);
              // Exactly one doomed must be visible to the child before it is destroyed, so a
              // duplicate or a missing object fails the child.
              if (count != 1 || F().C_DestroyObject(child, found[0]) != CKR_OK) return false;
              F().C_FindObjectsInit(child, parent.data(), parent.size());
              F().C_FindObjects(child, found, 4, &count);
              F().C_FindObjectsFinal(child);
              CreateData(child, "child", "3");
              // count comes from the second search here, so this checks that the child sees the
              // parent's own object.
              return count == 1;
            }),
            0);

  // The parent's open session sees the child's work at once; its own
  // objects keep their handles, and the new one comes last.
  EXPECT_TRUE(Find(session, Label("doomed")).empty());
  const auto child = Find(session, Label("child"));
  ASSERT_EQ(child.size(), 1u);
  // The child's object gets a handle above every existing one, including doomed's, so a destroyed
  // handle is not handed out again.
  EXPECT_GT(child[0], doomed);
  Template all;
  all.Number(CKA_CLASS, CKO_DATA);
  // Handles come back in ascending order: mine first, child's last, doomed absent.
  EXPECT_THAT(Find(session, all), ElementsAre(mine, child[0]));
  EXPECT_EQ(Read(session, child[0], CKA_VALUE), Bytes("3"));
}

// Two wrong user PINs here and one in the child make three failures, after which even the right
// PIN must get CKR_PIN_LOCKED in the parent. This shows the child's failure was counted in the
// shared store and not only in the child.
TEST_F(SoftTokenStore, ALoginCountedInOneProcessLocksInAnother) {
  const CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, "0001"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "0002"), CKR_PIN_INCORRECT);
  ASSERT_EQ(InChild([&] {
              CK_SESSION_HANDLE child = 0;
              F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child);
              return Login(child, CKU_USER, "0003") == CKR_PIN_INCORRECT;
            }),
            0);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_PIN_LOCKED);
}

// Ways of spoiling a valid store.
struct Corruption {
  // Used both as the test name suffix and by PrintTo in failure messages.
  const char *name;
  // Takes a copy of a valid store and returns the spoilt bytes to write back; the valid store must
  // be non-empty for the functions that index or shrink it.
  ByteVector (*spoil)(ByteVector store);
};

// Drops the last byte, so the file is one byte short.
ByteVector Truncated(ByteVector store) {
  store.resize(store.size() - 1);
  return store;
}
// Flips bit 2 of the middle byte: in a 100-byte store, byte 50.
ByteVector BitFlipped(ByteVector store) {
  store[store.size() / 2] ^= 0x04;
  return store;
}
// Appends a single zero byte after an otherwise valid store.
ByteVector Extended(ByteVector store) {
  store.push_back(0);
  return store;
}
// Replaces the whole store with text in another format.
ByteVector OtherFormat(ByteVector) { return Bytes("[token]\nlabel = something else\n"); }
// Bytes 8 to 11 hold the version big-endian, as ReadStoreLayout reads them, so byte 11 is its
// lowest byte and a version of 2 reads as 3.
ByteVector NewerVersion(ByteVector store) {
  store[11] = 3;  // the version field; the digest no longer matches either
  return store;
}
ByteVector Empty(ByteVector) { return {}; }

// Lets GoogleTest print the parameter by name rather than as raw bytes.
void PrintTo(const Corruption &c, std::ostream *out) { *out << c.name; }

class SoftTokenCorruptStore : public SoftTokenTest,
                              public ::testing::WithParamInterface<Corruption> {};

// The store is spoilt while the library is finalised. C_Initialize must fail without rewriting the
// file, and the library stays uninitialised, so C_OpenSession gets CKR_CRYPTOKI_NOT_INITIALIZED.
TEST_P(SoftTokenCorruptStore, IsRefusedAtInitialiseAndLeftUntouched) {
  CreateData(Open(), "data", "value");
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  const ByteVector spoilt = GetParam().spoil(StoreBytes());
  WriteStore(spoilt);
  EXPECT_EQ(F().C_Initialize(nullptr), CKR_DEVICE_ERROR);
  // The refused store is neither repaired nor replaced.
  EXPECT_EQ(StoreBytes(), spoilt);
  CK_SESSION_HANDLE session;
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session),
            CKR_CRYPTOKI_NOT_INITIALIZED);
}

// The store is spoilt under a live session, so both a read (C_FindObjectsInit) and a write
// (C_CreateObject) must detect it from the file.
TEST_P(SoftTokenCorruptStore, IsRefusedAtTheNextTokenAccessAndLeftUntouched) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "data", "value");
  const ByteVector spoilt = GetParam().spoil(StoreBytes());
  WriteStore(spoilt);
  EXPECT_EQ(F().C_FindObjectsInit(session, nullptr, 0), CKR_DEVICE_ERROR);
  Template data;
  data.Number(CKA_CLASS, CKO_DATA);
  CK_OBJECT_HANDLE object;
  EXPECT_EQ(F().C_CreateObject(session, data.data(), data.size(), &object), CKR_DEVICE_ERROR);
  // The refused create must not have written over the spoilt file.
  EXPECT_EQ(StoreBytes(), spoilt);
}

// Runs both corruption tests once per Corruption, named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, SoftTokenCorruptStore,
    ::testing::Values(Corruption{"Truncated", Truncated}, Corruption{"BitFlipped", BitFlipped},
                      Corruption{"Extended", Extended}, Corruption{"OtherFormat", OtherFormat},
                      Corruption{"NewerVersion", NewerVersion}, Corruption{"Empty", Empty}),
    [](const auto &test) { return std::string(test.param.name); });

// Every length from 0 up to one byte short of the whole store is written and refused: a 300-byte
// store gives 300 refused initialisations. Each refusal leaves the library uninitialised, so the
// next C_Initialize can run. The full store then loads with its one object.
TEST_F(SoftTokenStore, EveryPrefixOfAValidStoreIsRefused) {
  CreateData(Open(), "data", "value");
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  const ByteVector valid = StoreBytes();
  for (std::size_t length = 0; length < valid.size(); ++length) {
    WriteStore(ByteVector(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_EQ(F().C_Initialize(nullptr), CKR_DEVICE_ERROR) << "prefix of " << length << " bytes";
  }
  WriteStore(valid);
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), 1u);
}

// C_CreateObject of a token object must fail while the temporary path is taken by a folder, and
// afterwards neither the failed object nor the loss of the earlier one may show.
TEST_F(SoftTokenStore, AStoreThatCannotBeReplacedKeepsItsOldStateAndSaysSo) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "before", "1");
  // A folder in the way of the temporary file: the change cannot be written.
  std::filesystem::create_directory(Folder() / "softtoken.store.new");
  // The folder is given a child folder, so it is not empty.
  std::filesystem::create_directory(Folder() / "softtoken.store.new" / "blocker");
  Template data;
  data.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true).Text(CKA_LABEL, "after");
  CK_OBJECT_HANDLE object;
  EXPECT_EQ(F().C_CreateObject(session, data.data(), data.size(), &object), CKR_DEVICE_ERROR);
  // Removing the folder first lets the Find calls below work on a writable store.
  std::filesystem::remove_all(Folder() / "softtoken.store.new");
  // The refused object is absent even from the running token, not only from the file.
  EXPECT_TRUE(Find(session, Label("after")).empty());
  EXPECT_EQ(Find(session, Label("before")).size(), 1u);
}

// With the store unwritable, no PIN try may be answered. Right and wrong PINs for both users, and
// C_SetPIN with the right or a wrong old PIN, all get CKR_DEVICE_ERROR. After 4 rounds, more tries
// than a lock needs, the file and the PIN flags are unchanged. Once writable, three wrong tries
// are counted and persist, and right PINs reset them.
TEST_F(SoftTokenStore, PinTriesOnAStoreThatCannotBeWrittenAreAllRefusedAlike) {
  // Masks the six PIN-state flags, so 0 means no try is on record for either user.
  const auto pinFlags = [this] {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(F().C_GetTokenInfo(0, &info), CKR_OK);
    return info.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED |
                         CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED);
  };
  // Takes both PINs by value so their data can be passed as non-const CK_UTF8CHAR pointers.
  const auto setPin = [this](CK_SESSION_HANDLE session, std::string old, std::string pin) {
    return F().C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(old.data()), old.size(),
                        reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
  };
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(pinFlags(), 0u);
  const ByteVector before = StoreBytes();
  // A folder in the way of the temporary file: no try can be put on record,
  // so the right PIN must answer as a wrong one does, and log nobody in.
  std::filesystem::create_directory(Folder() / "softtoken.store.new");
  std::filesystem::create_directory(Folder() / "softtoken.store.new" / "blocker");
  for (int round = 0; round < 4; ++round) {
    for (const auto &[user, pin] : {std::pair{CKU_USER, kSoftUserPin},
                                    {CKU_USER, "0000"},
                                    {CKU_SO, kSoftOfficerPin},
                                    {CKU_SO, "000000"}}) {
      EXPECT_EQ(Login(session, user, pin), CKR_DEVICE_ERROR) << "round " << round << ": " << pin;
      // CKR_USER_NOT_LOGGED_IN proves that the right PIN logged nobody in.
      EXPECT_EQ(F().C_Logout(session), CKR_USER_NOT_LOGGED_IN);
    }
    EXPECT_EQ(setPin(session, kSoftUserPin, "2468"), CKR_DEVICE_ERROR);
    EXPECT_EQ(setPin(session, "0000", "2468"), CKR_DEVICE_ERROR);
  }
  // A PIN of a length the token never issues costs no try, writable or not.
  EXPECT_EQ(Login(session, CKU_USER, ""), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_EQ(pinFlags(), 0u);

  // Writable again: every answered try counts, and is kept.
  std::filesystem::remove_all(Folder() / "softtoken.store.new");
  // One wrong user login plus one C_SetPIN with a wrong old PIN make two user failures, and one
  // wrong officer login makes one. That gives USER_PIN_COUNT_LOW with USER_PIN_FINAL_TRY, and
  // SO_PIN_COUNT_LOW, after the Restart.
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(setPin(session, "1111", "2468"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_SO, "000000"), CKR_PIN_INCORRECT);
  Restart();
  session = Open();
  EXPECT_EQ(pinFlags(), CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_SO_PIN_COUNT_LOW);
  EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  ASSERT_EQ(F().C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_SO, kSoftOfficerPin), CKR_OK);
  Restart();
  // The successful logins cleared both counts in the store, so all six flags read 0 after Restart.
  EXPECT_EQ(pinFlags(), 0u);
}

}  // namespace
}  // namespace vexa::test
