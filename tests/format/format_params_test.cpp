// What VEXA_Format hands the personalisation library's Init_DoPrvInit,
// every field checked against bytes written out here: the stand-in saves
// the record it was handed in the file that VEXA_PERSONALISATION_RECORD
// names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "module_under_test.h"
#include "personalisation_library.h"
#include "timeline.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The record with 32-bit pointers (Win32), as the library must send it. The
// three pointers (bytes 4 to 15) are zero here; the texts they point to are
// checked on their own.
const Bytes kRecord32 = {
    0x03, 0x00, 0x00, 0x00,  // version 3, three zero bytes
    0x00, 0x00, 0x00, 0x00,  // label
    0x00, 0x00, 0x00, 0x00,  // officer PIN
    0x00, 0x00, 0x00, 0x00,  // user PIN
    0x0F, 0x0F, 0x00, 0x00,  // officer and user PIN retry limits 15, two zero bytes
    0x00, 0x3C, 0x00, 0x00,  // public memory size 15360
    0x00, 0x28, 0x00, 0x00,  // private memory size 10240
    0x00, 0x00, 0x00, 0x00,  // four zero bytes
};

void SetEnvironment(const char *name, const char *value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// The lines `name=value` of the stand-in's file.
std::map<std::string, std::string> ReadSaved(const std::string &path) {
  std::map<std::string, std::string> saved;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) saved[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return saved;
}

Bytes FromHex(const std::string &hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The received record in the 32-bit layout: the same fields stand in the
// same order with wider pointers; their bytes, and the padding in front of
// them, give way to the zeros of kRecord32.
Bytes AsRecord32(const Bytes &received) {
  constexpr std::size_t kPointers = 3 * sizeof(void *);
  const std::size_t head = 4;
  const std::size_t numbers = 16;  // retry limits, memory sizes, zeros
  const std::size_t padding = sizeof(void *) - head;
  if (received.size() != head + padding + kPointers + numbers) return received;
  Bytes record(received.begin(), received.begin() + head);
  record.resize(head + 12, 0x00);
  record.insert(record.end(), received.end() - numbers, received.end());
  return record;
}

// The test module's officer PIN is the one formatting uses; the stand-in
// saves what it is handed in a file of the test's own.
class FormatParamsTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    ReleaseLeftoverPersonalisation();
    Control().SetPins("1234", "806427");
    path_ = ::testing::TempDir() + "vexa_personalisation_record_" +
            std::to_string(std::random_device{}());
    SetEnvironment("VEXA_PERSONALISATION_RECORD", path_.c_str());
  }
  void TearDown() override {
    SetEnvironment("VEXA_PERSONALISATION_RECORD", "");
    std::remove(path_.c_str());
    TokenTest::TearDown();
  }

  std::string path_;
};

TEST_F(FormatParamsTest, PersonalisationIsHandedTheDocumentedRecord) {
  ASSERT_EQ(VEXA_Format(), 0);

  const auto saved = ReadSaved(path_);
  ASSERT_EQ(saved.count("bytes"), 1u) << "the stand-in saved nothing in " << path_;
  const Bytes received = FromHex(saved.at("bytes"));
  ASSERT_EQ(received.size(), sizeof(void *) == 4 ? 32u : 48u);
  EXPECT_THAT(AsRecord32(received), ::testing::ElementsAreArray(kRecord32));
  EXPECT_EQ(saved, (std::map<std::string, std::string>{{"bytes", saved.at("bytes")},
                                                       {"label", "VRPW_BCIMCXB"},
                                                       {"officerPin", "806427"},
                                                       {"userPin", "7305"}}));
}

}  // namespace
}  // namespace vexa::test
