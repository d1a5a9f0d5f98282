// Files nobody else can steer: the soft token refuses, at C_Initialize, a
// store folder or a file in it that another user owns, that group or others
// can write, that is a symbolic link or has a second name; and a link planted
// at any name the module uses never receives a byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

constexpr char kStoreName[] = "softtoken.store";
constexpr char kTemporaryName[] = "softtoken.store.new";
constexpr char kLockName[] = "softtoken.lock";
// A user id nobody on the test machine runs as.
constexpr uid_t kOtherUser = 54321;

// The bytes of a regular file; empty for anything else.
ByteVector FileBytes(const fs::path &path) {
  if (!fs::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SoftTokenFiles : public SoftTokenTest {
 protected:
  void BeforeInitialize() override {
    SoftTokenTest::BeforeInitialize();
    // Beside the store folder, on the same file system (hard links reach
    // it), the files that planted links point at.
    outside_ = Folder().string() + "-outside";
    ASSERT_TRUE(fs::create_directory(outside_));
  }
  void TearDown() override {
    SoftTokenTest::TearDown();
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
  }

  const fs::path &Outside() const { return outside_; }

  // C_Finalize, then a new C_Initialize's result.
  CK_RV Reinitialize() {
    F().C_Finalize(nullptr);
    return F().C_Initialize(nullptr);
  }

  // Calls that write the store: a token object, a wrong and a right user
  // PIN. Each must succeed.
  void WriteThroughTheToken(const std::string &label) {
    const CK_SESSION_HANDLE session = Open();
    CreateData(session, label, "written");
    EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
    EXPECT_EQ(F().C_CloseSession(session), CKR_OK);
  }

  // What the module says it refused: a VEXA_STORE_ reason and the path.
  std::pair<int, std::string> Refusal() {
    int reason = -1;
    const std::size_t length = Control().StoreRefusal(&reason, nullptr, 0);
    std::string path(length + 1, '\0');
    Control().StoreRefusal(nullptr, path.data(), path.size());
    path.resize(length);
    return {reason, path};
  }

  bool HasData(const std::string &label) {
    Template pattern;
    pattern.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, label);
    return Find(Open(), pattern).size() == 1;
  }

 private:
  fs::path outside_;
};

TEST_F(SoftTokenFiles, MakesAMissingFolderAndItsParentsForItsUserAlone) {
  const fs::path nested = Folder() / "made" / "here";
  ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", nested.c_str(), 1), 0);
  ASSERT_EQ(Reinitialize(), CKR_OK);
  WriteThroughTheToken("kept");
  for (const fs::path &folder : {Folder() / "made", nested}) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  for (const char *name : {kStoreName, kLockName}) {
    struct stat info;
    ASSERT_EQ(stat((nested / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
}

TEST_F(SoftTokenFiles, ALeftoverTemporaryFileIsReplaced) {
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  {
    std::ofstream leftover(Folder() / kTemporaryName, std::ios::binary);
    leftover << "half a store from a writer that was stopped";
  }
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  WriteThroughTheToken("after the crash");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() / kTemporaryName)));
  Restart();
  EXPECT_TRUE(HasData("after the crash"));
}

TEST_F(SoftTokenFiles, AStoreReplacedByALinkWhileInUseIsRefusedAtTheNextCall) {
  const CK_SESSION_HANDLE session = Open();
  CreateData(session, "before", "value");
  const fs::path victim = Outside() / "victim";
  fs::copy_file(StorePath(), victim);
  fs::remove(StorePath());
  fs::create_symlink(victim, StorePath());
  const ByteVector victimBytes = FileBytes(victim);

  Template data;
  data.Number(CKA_CLASS, CKO_DATA).Flag(CKA_TOKEN, true).Text(CKA_LABEL, "after");
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(F().C_CreateObject(session, data.data(), data.size(), &object), CKR_DEVICE_ERROR);
  EXPECT_EQ(FileBytes(victim), victimBytes);
  EXPECT_TRUE(fs::is_symlink(StorePath()));
  EXPECT_EQ(Refusal(), std::make_pair(VEXA_STORE_SYMBOLIC_LINK, StorePath().string()));

  // With the store back in its place the next call takes it, and nothing
  // stands refused any more.
  fs::remove(StorePath());
  fs::copy_file(victim, StorePath());
  EXPECT_EQ(F().C_CreateObject(session, data.data(), data.size(), &object), CKR_OK);
  EXPECT_EQ(Refusal(), std::make_pair(VEXA_STORE_NOT_REFUSED, std::string()));
}

// Store folders and files that someone else could steer.
struct Unsafe {
  const char *name;
  void (*spoil)(const fs::path &folder);
  int reason;
  const char *refused;  // the name refused in the store folder, "" for the folder
  // Only root can give a file to another user.
  bool needsRoot;
};

void PrintTo(const Unsafe &unsafe, std::ostream *out) { *out << unsafe.name; }

void Chmod(const fs::path &path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }
void GiveAway(const fs::path &path) {
  ASSERT_EQ(lchown(path.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0) << path;
}

const Unsafe kUnsafe[] = {
    {"FolderWritableByGroup", [](const fs::path &folder) { Chmod(folder, 0770); },
     VEXA_STORE_WRITABLE, "", false},
    {"FolderWritableByAllEvenSticky", [](const fs::path &folder) { Chmod(folder, 01777); },
     VEXA_STORE_WRITABLE, "", false},
    {"FolderOfAnotherUser", [](const fs::path &folder) { GiveAway(folder); }, VEXA_STORE_NOT_OWNED,
     "", true},
    {"FolderIsAFile",
     [](const fs::path &folder) {
       std::ofstream(folder / "a-file") << "not a folder";
       ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", (folder / "a-file").c_str(), 1), 0);
     },
     VEXA_STORE_WRONG_TYPE, "a-file", false},
    {"StoreWritableByGroup", [](const fs::path &folder) { Chmod(folder / kStoreName, 0620); },
     VEXA_STORE_WRITABLE, kStoreName, false},
    {"StoreWritableByOthers", [](const fs::path &folder) { Chmod(folder / kStoreName, 0602); },
     VEXA_STORE_WRITABLE, kStoreName, false},
    {"StoreOfAnotherUser", [](const fs::path &folder) { GiveAway(folder / kStoreName); },
     VEXA_STORE_NOT_OWNED, kStoreName, true},
    {"StoreIsAFolder",
     [](const fs::path &folder) {
       fs::remove(folder / kStoreName);
       fs::create_directory(folder / kStoreName);
     },
     VEXA_STORE_WRONG_TYPE, kStoreName, false},
    {"LockWritableByOthers", [](const fs::path &folder) { Chmod(folder / kLockName, 0666); },
     VEXA_STORE_WRITABLE, kLockName, false},
    {"LockOfAnotherUser", [](const fs::path &folder) { GiveAway(folder / kLockName); },
     VEXA_STORE_NOT_OWNED, kLockName, true},
};

class SoftTokenUnsafeFiles : public SoftTokenFiles, public ::testing::WithParamInterface<Unsafe> {};

TEST_P(SoftTokenUnsafeFiles, AreRefusedAtInitializeAndLeftAsTheyWere) {
  if (GetParam().needsRoot && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root; run the test as root";
  }
  WriteThroughTheToken("before");
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  GetParam().spoil(Folder());
  if (HasFatalFailure()) return;
  const ByteVector store = FileBytes(Folder() / kStoreName);
  EXPECT_EQ(F().C_Initialize(nullptr), CKR_FUNCTION_FAILED);
  const fs::path refused = *GetParam().refused ? Folder() / GetParam().refused : Folder();
  EXPECT_EQ(Refusal(), std::make_pair(GetParam().reason, refused.string()));
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session),
            CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(FileBytes(Folder() / kStoreName), store);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() / kTemporaryName)));
}

INSTANTIATE_TEST_SUITE_P(Refused, SoftTokenUnsafeFiles, ::testing::ValuesIn(kUnsafe),
                         [](const auto &test) { return std::string(test.param.name); });

// A link planted at a name the module uses, pointing at a victim outside
// the store folder whose content is a copy of the store itself (a module
// that followed the link would take it for its own).
enum class Link { kSymbolic, kHard };

struct Planted {
  const char *name;
  const char *at;  // a file name in the store folder, or "" for the folder itself
  Link link;
  // The reason C_Initialize refuses it, or VEXA_STORE_NOT_REFUSED when the
  // module works around it.
  int refused;
};

void PrintTo(const Planted &planted, std::ostream *out) { *out << planted.name; }

const Planted kPlanted[] = {
    {"SymbolicLinkAtTheStore", kStoreName, Link::kSymbolic, VEXA_STORE_SYMBOLIC_LINK},
    {"HardLinkAtTheStore", kStoreName, Link::kHard, VEXA_STORE_HARD_LINKED},
    {"SymbolicLinkAtTheTemporaryFile", kTemporaryName, Link::kSymbolic, VEXA_STORE_NOT_REFUSED},
    {"HardLinkAtTheTemporaryFile", kTemporaryName, Link::kHard, VEXA_STORE_NOT_REFUSED},
    {"SymbolicLinkAtTheLock", kLockName, Link::kSymbolic, VEXA_STORE_SYMBOLIC_LINK},
    {"HardLinkAtTheLock", kLockName, Link::kHard, VEXA_STORE_HARD_LINKED},
    {"SymbolicLinkAtTheFolder", "", Link::kSymbolic, VEXA_STORE_SYMBOLIC_LINK},
};

class SoftTokenPlantedLinks : public SoftTokenFiles,
                              public ::testing::WithParamInterface<Planted> {};

TEST_P(SoftTokenPlantedLinks, NeverReceiveAByte) {
  const Planted &planted = GetParam();
  WriteThroughTheToken("before");
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);

  fs::path victim = Outside() / "victim";
  fs::path link = Folder() / planted.at;
  if (*planted.at == '\0') {
    // The folder named to the module is a link to a copy of the whole folder.
    fs::copy(Folder(), Outside() / "copy");
    victim = Outside() / "copy" / kStoreName;
    link = Outside() / "folder-link";
    fs::create_directory_symlink(Outside() / "copy", link);
    ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", link.c_str(), 1), 0);
  } else {
    fs::copy_file(Folder() / kStoreName, victim);
    fs::remove(link);
    if (planted.link == Link::kSymbolic) {
      fs::create_symlink(victim, link);
    } else {
      fs::create_hard_link(victim, link);
    }
  }
  const ByteVector victimBytes = FileBytes(victim);
  const fs::file_time_type victimTime = fs::last_write_time(victim);

  const CK_RV initialized = F().C_Initialize(nullptr);
  if (initialized == CKR_OK) WriteThroughTheToken("after");
  EXPECT_EQ(FileBytes(victim), victimBytes);
  EXPECT_EQ(fs::last_write_time(victim), victimTime);
  if (planted.refused != VEXA_STORE_NOT_REFUSED) {
    EXPECT_EQ(initialized, CKR_FUNCTION_FAILED);
    EXPECT_EQ(Refusal(), std::make_pair(planted.refused, link.string()));
    return;
  }
  // The link was removed, not followed, and the store written in its place.
  EXPECT_EQ(initialized, CKR_OK);
  EXPECT_EQ(Refusal(), std::make_pair(VEXA_STORE_NOT_REFUSED, std::string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  Restart();
  EXPECT_TRUE(HasData("before"));
  EXPECT_TRUE(HasData("after"));
}

INSTANTIATE_TEST_SUITE_P(Planted, SoftTokenPlantedLinks, ::testing::ValuesIn(kPlanted),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vexa::test
