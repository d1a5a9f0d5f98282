// The suite's program: GoogleTest's arguments, then the run's own
// (fresh_token.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "fresh_token.h"

// InitGoogleTest strips the arguments GoogleTest recognises from argv and lowers argc, so the loop
// only sees the run's own.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!vexa::test::ChooseRun(argv[i])) {
      std::fprintf(stderr,
                   "unknown argument %s (--module=softhsm2|softtoken|opencryptoki|tpm2, "
                   "--softhsm2-util=PATH, --opencryptoki-script=PATH, --tpm2-state=DIR)\n",
                   argv[i]);
      // Exits with 2 before any test runs.
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
