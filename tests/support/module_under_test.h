// The PKCS#11 module a test runs against, loaded by the same bare file name
// the library uses, with its test controls.
#pragma once

#include <string>
#include <vector>

#include "core/module_control.h"
#include "platform/loader.h"

namespace vexa::test {

class ModuleUnderTest {
 public:
  ModuleUnderTest();
  ~ModuleUnderTest();
  ModuleUnderTest(const ModuleUnderTest &) = delete;
  ModuleUnderTest &operator=(const ModuleUnderTest &) = delete;

  const VexaModuleControl &Control() const { return *control_; }
  CK_FUNCTION_LIST &Functions() const { return *functions_; }

  std::vector<std::string> Journal() const;
  // Journal entries whose function name is `function`.
  std::vector<std::string> Calls(const std::string &function) const;
  // The function names of the journal, in order.
  std::vector<std::string> CallNames() const;

 private:
  platform::ModuleHandle module_ = nullptr;
  const VexaModuleControl *control_ = nullptr;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

// Text of a CK_ULONG attribute value as the journal prints it: "ATTR[n]=v"
// with n = sizeof(CK_ULONG).
std::string NumberAttribute(const char *name, unsigned long value);

}  // namespace vexa::test
