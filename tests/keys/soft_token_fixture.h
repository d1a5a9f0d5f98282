// End to end against the soft token: each test gets a store of its own (a
// fresh temporary folder handed to the module before it initialises), the
// library bound to it, and the fresh store's user PIN verified.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "binding/pkcs11.h"
#include "soft_token_store.h"
#include "vexa_tk.h"

namespace vexa::test {

inline constexpr const char *kSoftUserPin = "7305";
inline constexpr const char *kSoftOfficerPin = "806427";

inline int32_t VerifyPin(const char *pin) {
  return VEXA_VerifyPin(nullptr, 0, reinterpret_cast<const uint8_t *>(pin),
                        static_cast<uint32_t>(std::char_traits<char>::length(pin)));
}

class SoftTokenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.emplace();
    VEXA_HANDLE handle = nullptr;
    ASSERT_EQ(VEXA_Initialize(&handle), 0);
    functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
    ASSERT_EQ(VerifyPin(kSoftUserPin), 0);
  }
  void TearDown() override {
    VEXA_Finalize();
    store_.reset();
  }

  // The bound module's function list, for a session of the test's own.
  CK_FUNCTION_LIST &Functions() { return *functions_; }

 private:
  std::optional<SoftTokenStore> store_;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

}  // namespace vexa::test
