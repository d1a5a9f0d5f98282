// The soft token's call journal: off unless a test or the benchmark
// switches it on, because it holds PINs and data and would otherwise grow
// with every call of a long-running application.
#include <gmock/gmock.h>

#include "softtoken_fixture.h"

namespace vexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SoftTokenJournal : public SoftTokenTest {
 protected:
  // Calls that carry a PIN and data.
  void Work() {
    const CK_SESSION_HANDLE session = Open();
    EXPECT_EQ(Login(session, CKU_USER, kSoftUserPin), CKR_OK);
    CreateData(session, "data", "journal me");
    EXPECT_EQ(F().C_CloseSession(session), CKR_OK);
  }
};

TEST_F(SoftTokenJournal, IsEmptyAfterCallsByDefault) {
  Work();
  EXPECT_EQ(Control().JournalSize(), 0u);
  EXPECT_THAT(Module().Journal(), ElementsAre());
}

TEST_F(SoftTokenJournal, RecordsWhileSwitchedOnAndForgetsWhenSwitchedOff) {
  Control().SwitchJournal(1);
  Work();
  const std::vector<std::string> lines = Module().Journal();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[1], HasSubstr("pin[4]=\"7305\""));
  EXPECT_THAT(lines[2], HasSubstr("\"journal me\""));

  // Off: the lines go, PINs with them, and nothing more is recorded.
  Control().SwitchJournal(0);
  EXPECT_EQ(Control().JournalSize(), 0u);
  Work();
  EXPECT_EQ(Control().JournalSize(), 0u);

  // Reset brings back the default: off.
  Control().SwitchJournal(1);
  Control().Reset();
  ASSERT_EQ(F().C_Initialize(nullptr), CKR_OK);
  Work();
  EXPECT_EQ(Control().JournalSize(), 0u);
}

}  // namespace
}  // namespace vexa::test
