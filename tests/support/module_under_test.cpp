/*
 * Loads the PKCS#11 module named by VEXA_PKCS11_MODULE_FILE, looks up its test-control table and
 * its function list, and keeps the module loaded until destruction. Journal reads every recorded
 * call through the control table. Calls and CallNames each take a fresh copy of that journal and
 * then filter or trim it.
 */
#include "module_under_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexa::test {

ModuleUnderTest::ModuleUnderTest() {
  module_ = platform::LoadModule(VEXA_PKCS11_MODULE_FILE);
  if (module_ == nullptr) throw std::runtime_error("cannot load " VEXA_PKCS11_MODULE_FILE);
  auto control = reinterpret_cast<VexaModuleControlFunction>(
      platform::FindSymbol(module_, "vexa_module_control"));
  auto list =
      reinterpret_cast<CK_C_GetFunctionList>(platform::FindSymbol(module_, "C_GetFunctionList"));
  if (control == nullptr || list == nullptr) {
    throw std::runtime_error(VEXA_PKCS11_MODULE_FILE " has no test controls");
  }
  control_ = control();
  list(&functions_);
}

ModuleUnderTest::~ModuleUnderTest() { platform::ReleaseModule(module_); }

std::vector<std::string> ModuleUnderTest::Journal() const {
  std::vector<std::string> entries;
  const size_t size = control_->JournalSize();
  for (size_t i = 0; i < size; ++i) {
    // A first call with no buffer returns the entry's length. The second call fills a buffer one
    // longer, which leaves room for a terminator, and resize then drops that extra character.
    const size_t length = control_->JournalEntry(i, nullptr, 0);
    std::string entry(length + 1, '\0');
    control_->JournalEntry(i, entry.data(), entry.size());
    entry.resize(length);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> ModuleUnderTest::Calls(const std::string &function) const {
  std::vector<std::string> matching;
  for (const std::string &entry : Journal()) {
    // Matching "name(" rather than the bare name keeps "C_Sign", for example, from picking up
    // "C_SignInit(...)" entries.
    if (entry.compare(0, function.size() + 1, function + "(") == 0) matching.push_back(entry);
  }
  return matching;
}

std::vector<std::string> ModuleUnderTest::CallNames() const {
  std::vector<std::string> names;
  // An entry with no '(' gives npos, so substr keeps the whole entry.
  for (const std::string &entry : Journal()) names.push_back(entry.substr(0, entry.find('(')));
  return names;
}

std::string NumberAttribute(const char *name, unsigned long value) {
  // Where CK_ULONG is 8 bytes, NumberAttribute("CKA_KEY_TYPE", 0) gives "CKA_KEY_TYPE[8]=0".
  return std::string(name) + "[" + std::to_string(sizeof(CK_ULONG)) + "]=" + std::to_string(value);
}

}  // namespace vexa::test
