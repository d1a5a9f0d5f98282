// VEXA_Initialize when the module cannot be used at all: it is missing, it
// has no C_GetFunctionList, or that yields no list. Each case runs in its own
// process with LD_LIBRARY_PATH pointing at the matching folder (see
// CMakeLists.txt), selected with --gtest_filter.
#include <gtest/gtest.h>

#include "binding/token_binding.h"
#include "trace_recorder.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

// -1 with the LoadLibrary line (no dump), the handle untouched, unbound.
void ExpectUnusableModule(const std::vector<std::string> &expectedTrace) {
  TraceRecorder trace;
  int sentinel = 0;
  VEXA_HANDLE handle = &sentinel;

  EXPECT_EQ(VEXA_Initialize(&handle), -1);

  EXPECT_EQ(handle, &sentinel);
  EXPECT_FALSE(binding::Binding().Bound());
  EXPECT_EQ(trace.Texts(), expectedTrace);
  // Unbound: Finalize calls nothing and still returns 0.
  EXPECT_EQ(VEXA_Finalize(), 0);
}

TEST(ModuleLoad, MissingModule) {
  ExpectUnusableModule({"======>VEXA_Initialize starting", "      ------>LoadLibrary"});
}

TEST(ModuleLoad, ModuleWithoutFunctionListEntry) {
  ExpectUnusableModule({"======>VEXA_Initialize starting", "      ------>C_GetFunctionList"});
}

TEST(ModuleLoad, FunctionListEntryThatYieldsNoList) {
  ExpectUnusableModule({"======>VEXA_Initialize starting", "      ------>C_GetFunctionList"});
}

}  // namespace
}  // namespace vexa::test
