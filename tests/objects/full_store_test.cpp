// VEXA_WriteData on a soft token whose store lies on a full file system: a
// creation that cannot be stored must not lose what the label held.
//
// The store folder is a small tmpfs mounted in a mount namespace of the test
// process's own, so the mount goes with the process whatever happens. That
// needs root (CAP_SYS_ADMIN); elsewhere the tests are skipped and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "soft_token_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

constexpr const char *kStoreFile = "softtoken.store";
constexpr std::size_t kPage = 4096;

std::vector<uint8_t> Pattern(std::size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

std::size_t Pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage; }

class FullStoreTest : public SoftTokenTest {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "a mount namespace of its own needs root: " << std::strerror(errno);
    }
    SoftTokenTest::SetUp();
  }
  void PrepareStore(const std::filesystem::path &folder) override {
    disk_ = folder / "disk";
    std::filesystem::create_directory(disk_);
    ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0)
        << std::strerror(errno);
    mounted_ = true;
    ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", (disk_ / "store").c_str(), 1), 0);
  }
  void ReleaseStore() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  int32_t Write(const char *label, const std::vector<uint8_t> &value) {
    return VEXA_WriteData(nullptr, label, value.data(), static_cast<uint32_t>(value.size()));
  }
  std::vector<uint8_t> Read(const char *label) {
    std::vector<uint8_t> value(10240);
    uint32_t length = 0;
    if (VEXA_ReadData(nullptr, label, value.data(), &length) != 0) return {};
    value.resize(length);
    return value;
  }

  std::size_t StoreSize() {
    struct stat status = {};
    EXPECT_EQ(stat((disk_ / "store" / kStoreFile).c_str(), &status), 0);
    return static_cast<std::size_t>(status.st_size);
  }
  std::size_t FreeBytes() {
    struct statvfs disk = {};
    EXPECT_EQ(statvfs(disk_.c_str(), &disk), 0);
    return static_cast<std::size_t>(disk.f_bavail) * disk.f_bsize;
  }

  // Fills the file system with a file of its own until exactly `pages`
  // pages are left free.
  void LeaveFree(std::size_t pages) {
    const std::string filler = (disk_ / "filler").string();
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> chunk(kPage, 0x77);
    off_t size = 0;
    while (write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
      size += static_cast<off_t>(chunk.size());
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GE(size, static_cast<off_t>(pages * kPage));
    ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(pages * kPage)), 0);
    close(fd);
    ASSERT_EQ(FreeBytes(), pages * kPage) << "the file system is not full as arranged";
  }

 private:
  std::filesystem::path disk_;
  bool mounted_ = false;
};

// Room for the store as it is, but not for it with the new value: the
// destroy is stored, the creation is not, and the earlier object is created
// again from what was read before the destroy.
TEST_F(FullStoreTest, FailedCreationPutsTheEarlierValueBack) {
  const std::vector<uint8_t> earlier = Pattern(3000, 0x21);
  ASSERT_EQ(Write("kept", Pattern(10, 0x40)), 0);
  ASSERT_EQ(Write("notes", earlier), 0);
  const std::size_t storePages = Pages(StoreSize());
  LeaveFree(storePages);

  EXPECT_EQ(Write("notes", Pattern(storePages * kPage * 3, 0x55)), -47);

  EXPECT_EQ(CountLabel("notes"), 1u);
  EXPECT_EQ(Read("notes"), earlier);
  // What was put back is in the store, not only in the module's memory.
  VEXA_Finalize();
  Bind();
  EXPECT_EQ(Read("notes"), earlier);
  EXPECT_EQ(Read("kept"), Pattern(10, 0x40));
  ExpectNoSessionLeft();
}

// No room even for the destroy: the earlier object never went, and stays
// the one object under the label.
TEST_F(FullStoreTest, NoRoomForTheDestroyLeavesTheEarlierObject) {
  const std::vector<uint8_t> earlier = Pattern(3000, 0x21);
  ASSERT_EQ(Write("notes", earlier), 0);
  LeaveFree(0);

  EXPECT_EQ(Write("notes", Pattern(100, 0x55)), -47);

  EXPECT_EQ(CountLabel("notes"), 1u);
  EXPECT_EQ(Read("notes"), earlier);
}

// When the earlier object cannot be created again either, the label is
// empty, the result is still -47, and the store stays sound.
TEST_F(FullStoreTest, RestoreThatFailsTooLeavesTheLabelEmpty) {
  ASSERT_EQ(Write("kept", Pattern(10, 0x40)), 0);
  ASSERT_EQ(Write("notes", Pattern(3000, 0x21)), 0);
  Control().Script("C_CreateObject", 0, CKR_DEVICE_MEMORY, 0);

  EXPECT_EQ(Write("notes", Pattern(100, 0x55)), -47);

  Control().ClearScripts();
  EXPECT_EQ(CountLabel("notes"), 0u);
  VEXA_Finalize();
  Bind();
  EXPECT_EQ(Read("notes"), std::vector<uint8_t>{});
  EXPECT_EQ(Read("kept"), Pattern(10, 0x40));
}

}  // namespace
}  // namespace vexa::test
