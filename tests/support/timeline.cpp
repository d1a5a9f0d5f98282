/*
 * Places trace events between the module calls around them, and runs the fixture that gives each
 * token test a freshly reset module, a bound library and a recorder whose marks are journal sizes.
 * TearDown releases these in the reverse order.
 */
#include "timeline.h"

#include "vexa_tk.h"

namespace vexa::test {

std::vector<std::string> MergeTimeline(const std::vector<std::string> &journal,
                                       const std::vector<TraceEvent> &events) {
  std::vector<std::string> merged;
  std::size_t next = 0;
  for (const TraceEvent &event : events) {
    // Each event's mark is the journal size when the event arrived, so entries with a lower index
    // came first. With journal {A(..), B(..), C(..)} and marks 0 and 2, the result is event, A, B,
    // event, C.
    for (; next < event.mark && next < journal.size(); ++next) {
      merged.push_back(journal[next].substr(0, journal[next].find('(')));
    }
    // rfind at position 0 tests for a prefix: dump texts already start with "dump:" and are kept
    // as they are.
    merged.push_back(event.text.rfind("dump:", 0) == 0 ? event.text : "trace:" + event.text);
  }
  for (; next < journal.size(); ++next) {
    merged.push_back(journal[next].substr(0, journal[next].find('(')));
  }
  return merged;
}

void TokenTest::SetUp() {
  module_ = std::make_unique<ModuleUnderTest>();
  Control().Reset();
  trace_ = std::make_unique<TraceRecorder>([this] { return Control().JournalSize(); });
  Bind();
}

void TokenTest::TearDown() {
  // Finalize runs while the recorder still holds the hook and the module is still loaded.
  VEXA_Finalize();
  trace_.reset();
  module_.reset();
}

void TokenTest::Bind() {
  VEXA_HANDLE handle = nullptr;
  ASSERT_EQ(VEXA_Initialize(&handle), 0);
  // Clearing here drops the calls and trace lines made during initialisation, so a test sees only
  // its own.
  ClearRecords();
}

void TokenTest::ClearRecords() {
  Control().JournalClear();
  trace_.reset();  // the old recorder hands the hook back before the new one takes it
  trace_ = std::make_unique<TraceRecorder>([this] { return Control().JournalSize(); });
}

std::vector<std::string> TokenTest::Timeline() const {
  return MergeTimeline(module_->Journal(), trace_->Events());
}

void TokenTest::ExpectCleanModule() {
  EXPECT_EQ(Control().OpenSessionCount(), 0u) << "a session was left open";
  EXPECT_EQ(Control().UserLoggedIn(), 0) << "the user was left logged in";
  CK_BBOOL sessionObject = CK_FALSE;
  // CKA_TOKEN false matches objects that live only in a session.
  const CK_ATTRIBUTE temporary[] = {{CKA_TOKEN, &sessionObject, sizeof sessionObject}};
  EXPECT_EQ(Control().CountObjects(temporary, 1), 0u) << "a session object was left behind";
}

}  // namespace vexa::test
