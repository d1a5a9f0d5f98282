// Which calls wait for the store lock. A call that may change the token
// holds the lock from its look at the store to its write; a call that only
// reads the token, or concerns nothing but this process's sessions and the
// random generator, never waits for it: the store is only ever replaced
// whole, so a look at its identity tells whether to read it again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

// Long enough for any of these calls on a loaded machine: a call that
// takes longer waits for the lock.
constexpr auto kPatience = std::chrono::seconds(20);

class SoftTokenStoreLock : public SoftTokenTest {
 protected:
  // Holds the store lock as another process's write would, through an
  // open file description of its own; -1 when the lock cannot be had.
  int HoldStoreLock() {
    const int fd = open((Folder() / "softtoken.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }
};

TEST_F(SoftTokenStoreLock, CallsThatOnlyReadTheTokenDoNotWaitForAWriter) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_EQ(GenerateKeyPair(session, "key", 1024, publicKey, privateKey), CKR_OK);
  const CK_OBJECT_HANDLE data = CreateData(session, "data", "value");
  CK_SESSION_HANDLE second = 0;
  ByteVector block(20, 0x5A);

  const struct {
    const char *name;
    std::function<bool()> call;
  } kCalls[] = {
      {"C_OpenSession",
       [&] { return F().C_OpenSession(0, kRwSession, nullptr, nullptr, &second) == CKR_OK; }},
      {"C_GetSessionInfo",
       [&] {
         CK_SESSION_INFO info{};
         return F().C_GetSessionInfo(second, &info) == CKR_OK &&
                info.state == CKS_RW_USER_FUNCTIONS;
       }},
      {"C_GetTokenInfo",
       [&] {
         CK_TOKEN_INFO info{};
         return F().C_GetTokenInfo(0, &info) == CKR_OK && info.ulSessionCount == 2;
       }},
      {"C_SeedRandom", [&] { return F().C_SeedRandom(second, block.data(), 20) == CKR_OK; }},
      {"C_GenerateRandom",
       [&] { return F().C_GenerateRandom(second, block.data(), 20) == CKR_OK; }},
      {"C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal",
       [&] {
         Template label;
         label.Text(CKA_LABEL, "data");
         CK_OBJECT_HANDLE found[2] = {};
         CK_ULONG count = 0;
         return F().C_FindObjectsInit(second, label.data(), label.size()) == CKR_OK &&
                F().C_FindObjects(second, found, 2, &count) == CKR_OK &&
                F().C_FindObjectsFinal(second) == CKR_OK && count == 1 && found[0] == data;
       }},
      {"C_GetAttributeValue", [&] { return Read(second, data, CKA_VALUE) == Bytes("value"); }},
      {"C_SignInit, C_Sign",
       [&] {
         ByteVector signature;
         return Run(F().C_SignInit, F().C_Sign, second, CKM_RSA_PKCS, privateKey, block,
                    signature) == CKR_OK &&
                signature.size() == 128;
       }},
      {"C_EncryptInit, C_Encrypt, C_DecryptInit, C_Decrypt",
       [&] {
         ByteVector encrypted, decrypted;
         return Run(F().C_EncryptInit, F().C_Encrypt, second, CKM_RSA_PKCS, publicKey, block,
                    encrypted) == CKR_OK &&
                Run(F().C_DecryptInit, F().C_Decrypt, second, CKM_RSA_PKCS, privateKey, encrypted,
                    decrypted) == CKR_OK &&
                decrypted == block;
       }},
      {"C_Logout", [&] { return F().C_Logout(second) == CKR_OK; }},
      {"C_CloseSession", [&] { return F().C_CloseSession(second) == CKR_OK; }},
      {"C_CloseAllSessions", [&] { return F().C_CloseAllSessions(0) == CKR_OK; }},
  };

  const int lock = HoldStoreLock();
  ASSERT_GE(lock, 0);
  // The calls run in order on a thread of their own; `returned` counts
  // those that returned.
  std::atomic<std::size_t> returned = 0;
  std::string failed;
  auto calls = std::async(std::launch::async, [&] {
    for (const auto &[name, call] : kCalls) {
      if (!call() && failed.empty()) failed = name;
      ++returned;
    }
  });
  const bool finished = calls.wait_for(kPatience) == std::future_status::ready;
  const std::size_t waiting = returned;
  // A call that waits gets the lock now and finishes.
  close(lock);
  calls.wait();
  EXPECT_TRUE(finished) << "waited for the store lock: "
                        << (waiting < std::size(kCalls) ? kCalls[waiting].name : "?");
  EXPECT_EQ(failed, "");
}

// A read that finds the store replaced reads it again, under the lock, and
// answers from what the other process wrote.
TEST_F(SoftTokenStoreLock, AReadAfterAnotherProcessWroteSeesItsWrite) {
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_EQ(GenerateKeyPair(session, "key", 1024, publicKey, privateKey), CKR_OK);
  ByteVector block(20, 0x5A), signature;
  ASSERT_EQ(Run(F().C_SignInit, F().C_Sign, session, CKM_RSA_PKCS, privateKey, block, signature),
            CKR_OK);
  ASSERT_EQ(InChild([&] {
              CK_SESSION_HANDLE child = 0;
              if (F().C_OpenSession(0, kRwSession, nullptr, nullptr, &child) != CKR_OK ||
                  Login(child, CKU_USER, kSoftUserPin) != CKR_OK) {
                return false;
              }
              const auto key = Find(child, Template().Number(CKA_CLASS, CKO_PRIVATE_KEY));
              return key.size() == 1 && F().C_DestroyObject(child, key[0]) == CKR_OK &&
                     CreateData(child, "child", "written") != 0;
            }),
            0);
  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(F().C_SignInit(session, &pkcs, privateKey), CKR_KEY_HANDLE_INVALID);
  const auto written = Find(session, Template().Text(CKA_LABEL, "child"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(Read(session, written[0], CKA_VALUE), Bytes("written"));
}

}  // namespace
}  // namespace vexa::test
