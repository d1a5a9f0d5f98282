// A test against the soft token, on a store of its own: a fresh temporary
// folder is handed to the module before it initialises, and the library is
// bound to it. The folder goes at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "module_under_test.h"
#include "soft_token_store.h"
#include "vexa_tk.h"

namespace vexa::test {

class SoftTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.emplace();
    PrepareStore(store_->Folder());
    if (HasFatalFailure()) return;
    module_ = std::make_unique<ModuleUnderTest>();
    module_->Control().Reset();
    Bind();
  }
  void TearDown() override {
    VEXA_Finalize();
    module_.reset();
    ReleaseStore();
    store_.reset();
  }

  // Between the fresh folder and the module's start: a test may put the
  // store somewhere of its own inside `folder` (naming it in
  // VEXA_SOFTTOKEN_DIR). ReleaseStore undoes that once the module is gone.
  virtual void PrepareStore(const std::filesystem::path & /*folder*/) {}
  virtual void ReleaseStore() {}

  void Bind() {
    VEXA_HANDLE handle = nullptr;
    ASSERT_EQ(VEXA_Initialize(&handle), 0);
  }

  const VexaModuleControl &Control() { return module_->Control(); }
  ModuleUnderTest &Module() { return *module_; }

  // Objects of `objectClass` on the token, and data objects under `label`.
  size_t CountClass(CK_OBJECT_CLASS objectClass) {
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &objectClass, sizeof objectClass}};
    return Control().CountObjects(search, 1);
  }
  size_t CountLabel(const char *label) {
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &data, sizeof data},
        {CKA_LABEL, const_cast<char *>(label), static_cast<CK_ULONG>(std::strlen(label))},
    };
    return Control().CountObjects(search, 2);
  }

  void ExpectNoSessionLeft() {
    EXPECT_EQ(Control().OpenSessionCount(), 0u) << "a session was left open";
  }

 private:
  std::optional<SoftTokenStore> store_;
  std::unique_ptr<ModuleUnderTest> module_;
};

}  // namespace vexa::test
