// Several processes on one store at the same time: each creates, reads and
// destroys token objects of its own in a loop while the others do the same.
// Every call must succeed, each process must see its own objects under the
// handles it was given whatever the others changed meanwhile, and at the end
// the store holds exactly the objects that were kept, and opens cleanly.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kCycles = 30;

std::string Name(const char *kind, int process, int cycle) {
  return std::string(kind) + "-" + std::to_string(process) + "-" + std::to_string(cycle);
}

// Kept: every third object; every other one is private.
bool Kept(int cycle) { return cycle % 3 == 0; }
bool Private(int cycle) { return cycle % 2 == 1; }

class SoftTokenProcesses : public SoftTokenTest {
 protected:
  Template Label(const std::string &label) {
    Template t;
    t.Number(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, label);
    return t;
  }

  // One process's loop; returns the number of failed checks, each told on
  // standard error, and counts in `foreign` the cycles in which it saw
  // objects of other processes. Runs in a child: no test assertions here.
  int Churn(int process, int &foreign) {
    int failed = 0;
    auto expect = [&](bool held, const std::string &what) {
      if (!held) {
        std::fprintf(stderr, "process %d: %s\n", process, what.c_str());
        ++failed;
      }
    };
    auto call = [&](CK_RV rv, const std::string &what) { expect(rv == CKR_OK, what); };
    CK_SESSION_HANDLE session = 0;
    call(F().C_OpenSession(0, kRwSession, nullptr, nullptr, &session), "C_OpenSession");
    call(Login(session, CKU_USER, kSoftUserPin), "C_Login");
    std::map<CK_OBJECT_HANDLE, std::string> kept;
    for (int cycle = 0; cycle < kCycles && failed == 0; ++cycle) {
      const std::string label = Name("label", process, cycle);
      const std::string value = Name("value", process, cycle);
      Template data;
      data.Number(CKA_CLASS, CKO_DATA)
          .Flag(CKA_TOKEN, true)
          .Flag(CKA_PRIVATE, Private(cycle))
          .Text(CKA_LABEL, label)
          .Text(CKA_VALUE, value);
      CK_OBJECT_HANDLE object = 0;
      call(F().C_CreateObject(session, data.data(), data.size(), &object), "C_CreateObject");
      const auto found = Find(session, Label(label));
      expect(found.size() == 1 && found[0] == object, label + " found under its handle");
      expect(Read(session, object, CKA_VALUE) == Bytes(value), label + " read back");
      for (const auto &[handle, earlier] : kept) {
        expect(Read(session, handle, CKA_LABEL) == Bytes(earlier), earlier + " kept its handle");
      }
      expect(Find(session, Label("shared")).size() == 1, "the shared object is there");
      Template all;
      all.Number(CKA_CLASS, CKO_DATA);
      // The shared object, those kept, and this one: the rest are others'.
      if (Find(session, all).size() > kept.size() + 2) ++foreign;
      if (Kept(cycle)) {
        kept[object] = label;
      } else {
        call(F().C_DestroyObject(session, object), "C_DestroyObject " + label);
        expect(Find(session, Label(label)).empty(), label + " gone");
      }
    }
    call(F().C_CloseSession(session), "C_CloseSession");
    return failed;
  }
};

TEST_F(SoftTokenProcesses, ConcurrentWritersKeepEveryChange) {
  CreateData(Open(), "shared", "before");
  // Each child takes the store as a process of its own; all start together
  // when the parent closes the pipe.
  ASSERT_EQ(F().C_Finalize(nullptr), CKR_OK);
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  // Per child: cycles in which it saw the others' objects.
  void *shared = mmap(nullptr, sizeof(int) * kProcesses, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  int *foreign = static_cast<int *>(shared);
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      char go;
      const bool started = read(start[0], &go, 1) == 0;
      int failed =
          started && F().C_Initialize(nullptr) == CKR_OK ? Churn(process, foreign[process]) : 1;
      failed += F().C_Finalize(nullptr) == CKR_OK ? 0 : 1;
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
  }
  // The processes did run at the same time.
  int seen = 0;
  for (int process = 0; process < kProcesses; ++process) seen += foreign[process] > 0 ? 1 : 0;
  munmap(shared, sizeof(int) * kProcesses);
  EXPECT_GT(seen, 1) << "processes that saw the others at work";

  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  const CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
  std::set<std::string> expected = {"shared"};
  for (int process = 0; process < kProcesses; ++process) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      if (Kept(cycle)) expected.insert(Name("label", process, cycle));
    }
  }
  std::set<std::string> labels;
  Template data;
  data.Number(CKA_CLASS, CKO_DATA);
  for (const CK_OBJECT_HANDLE object : Find(session, data)) {
    const ByteVector label = Read(session, object, CKA_LABEL);
    const std::string text(label.begin(), label.end());
    EXPECT_TRUE(labels.insert(text).second) << text << " twice";
    if (text != "shared") {
      const std::string value = "value" + text.substr(std::string("label").size());
      EXPECT_EQ(Read(session, object, CKA_VALUE), Bytes(value)) << text;
    }
  }
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(Control().CountObjects(nullptr, 0), expected.size());
}

}  // namespace
}  // namespace vexa::test
