// End to end against the soft token: each test gets a store of its own (a
// fresh temporary folder handed to the module before it initialises), the
// library bound to it, and the fresh store's user PIN verified.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "binding/pkcs11.h"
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
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa_keys_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    store_ = pattern;
    ASSERT_EQ(setenv("VEXA_SOFTTOKEN_DIR", store_.c_str(), 1), 0);
    VEXA_HANDLE handle = nullptr;
    ASSERT_EQ(VEXA_Initialize(&handle), 0);
    functions_ = static_cast<CK_FUNCTION_LIST *>(handle);
    ASSERT_EQ(VerifyPin(kSoftUserPin), 0);
  }
  void TearDown() override {
    VEXA_Finalize();
    std::filesystem::remove_all(store_);
  }

  // The bound module's function list, for a session of the test's own.
  CK_FUNCTION_LIST &Functions() { return *functions_; }

 private:
  std::filesystem::path store_;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

}  // namespace vexa::test
