// VEXA_Format when the personalisation library cannot be used: absent, or
// lacking one of its entry points. Each case runs in its own process with a
// library search path that holds the test module and the case's library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding/token_binding.h"
#include "personalisation_library.h"
#include "timeline.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::IsEmpty;

class FormatUnusableTest : public TokenTest {};

TEST_F(FormatUnusableTest, ReturnsMinusSixAndTouchesNeitherTheBindingNorTheToken) {
  EXPECT_EQ(VEXA_Format(), -6);

  EXPECT_THAT(Module().Journal(), IsEmpty());
  EXPECT_THAT(Trace().Events(), IsEmpty());
  EXPECT_EQ(binding::Binding().functions, &Module().Functions()) << "the binding is unchanged";
  EXPECT_EQ(binding::Binding().prvInit, nullptr);
  EXPECT_EQ(binding::Binding().pkInit, nullptr);
  EXPECT_FALSE(PersonalisationLoaded());
  // Still bound: an operation works as before.
  uint8_t bytes[4];
  EXPECT_EQ(VEXA_GenerateRandomBytes(nullptr, bytes, sizeof bytes), 0);
}

}  // namespace
}  // namespace vexa::test
