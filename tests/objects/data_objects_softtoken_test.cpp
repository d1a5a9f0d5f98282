// Data objects and certificates end to end on the soft token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "soft_token_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

// Bytes step by 7 from the seed, wrapping modulo 256 in the uint8_t cast. For example, Pattern(3,
// 1) gives 1, 8, 15. Different seeds keep the values apart, so a stale value does not compare
// equal to a new one.
std::vector<uint8_t> Pattern(std::size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class DataObjectSoftTokenTest : public SoftTokenTest {
 protected:
  int32_t Write(const char *label, const std::vector<uint8_t> &value) {
    return VEXA_WriteData(nullptr, label, value.data(), static_cast<uint32_t>(value.size()));
  }
  // VEXA_ReadData into a buffer large enough for any value it reads.
  int32_t Read(const char *label, std::vector<uint8_t> &value) {
    // The buffer is filled with 0xEE so that bytes the library fails to write stand out. It is cut
    // to the reported length only on success, so after a failure it keeps all 10240 bytes.
    value.assign(10240, 0xEE);
    uint32_t length = 0;
    const int32_t result = VEXA_ReadData(nullptr, label, value.data(), &length);
    if (result == 0) value.resize(length);
    return result;
  }
  int32_t ReadCert(const char *label, std::vector<uint8_t> &value) {
    // The same as Read, but sized to the certificate reader's fixed buffer.
    value.assign(VEXA_CERTIFICATE_BUFFER_SIZE, 0xEE);
    uint32_t length = 0;
    const int32_t result = VEXA_GetPublicKeyCert(nullptr, label, value.data(), &length);
    if (result == 0) value.resize(length);
    return result;
  }
};

TEST_F(DataObjectSoftTokenTest, OverwriteLeavesOneObjectWithTheSecondValue) {
  ASSERT_EQ(Write("notes", Pattern(40, 1)), 0);
  // The second value is shorter, so leftover bytes of the first would show in the comparison.
  // CountLabel checks that no second object remains.
  ASSERT_EQ(Write("notes", Pattern(25, 9)), 0);

  std::vector<uint8_t> read;
  EXPECT_EQ(Read("notes", read), 0);
  EXPECT_EQ(read, Pattern(25, 9));
  EXPECT_EQ(CountLabel("notes"), 1u);
  ExpectNoSessionLeft();
}

TEST_F(DataObjectSoftTokenTest, ValuesOutliveTheBinding) {
  ASSERT_EQ(Write("kept", Pattern(12, 3)), 0);
  // The binding ends and a new one starts, so the value must come back from the soft token itself.
  VEXA_Finalize();
  Bind();

  std::vector<uint8_t> read;
  EXPECT_EQ(Read("kept", read), 0);
  EXPECT_EQ(read, Pattern(12, 3));
}

TEST_F(DataObjectSoftTokenTest, CertificateIsReadByBothReaders) {
  const auto certificate = Pattern(1234, 5);
  ASSERT_EQ(VEXA_SetPublicKeyCert(nullptr, "cert", certificate.data(),
                                  static_cast<uint32_t>(certificate.size())),
            0);

  std::vector<uint8_t> read;
  EXPECT_EQ(ReadCert("cert", read), 0);
  EXPECT_EQ(read, certificate);
  // A certificate stored by VEXA_SetPublicKeyCert is also a data object that VEXA_ReadData finds
  // under the same label.
  EXPECT_EQ(Read("cert", read), 0);
  EXPECT_EQ(read, certificate);
}

TEST_F(DataObjectSoftTokenTest, CertificateReaderTakesTwoThousandBytesButNotOneMore) {
  ASSERT_EQ(Write("full", Pattern(2000, 11)), 0);
  ASSERT_EQ(Write("over", Pattern(2001, 13)), 0);
  std::vector<uint8_t> read;

  EXPECT_EQ(ReadCert("full", read), 0);
  EXPECT_EQ(read, Pattern(2000, 11));

  // The certificate reader refuses 2001 bytes with -12, while VEXA_ReadData reads the same object
  // whole.
  EXPECT_EQ(ReadCert("over", read), -12);
  EXPECT_EQ(Read("over", read), 0);
  EXPECT_EQ(read, Pattern(2001, 13));
  ExpectNoSessionLeft();
}

TEST_F(DataObjectSoftTokenTest, ReadDataTakesTheWholeWorkingBufferButNotOneByteMore) {
  ASSERT_EQ(Write("edge", Pattern(10240, 17)), 0);
  ASSERT_EQ(Write("beyond", Pattern(10241, 19)), 0);
  std::vector<uint8_t> read;

  EXPECT_EQ(Read("edge", read), 0);
  EXPECT_EQ(read, Pattern(10240, 17));

  uint8_t untouched[16] = {};
  uint32_t length = 55;
  // One byte over 10240 is refused with -60, and the caller's length and 16-byte buffer stay as
  // they were.
  EXPECT_EQ(VEXA_ReadData(nullptr, "beyond", untouched, &length), -60);
  EXPECT_EQ(length, 55u);
  EXPECT_THAT(untouched, Each(0));
  ExpectNoSessionLeft();
}

TEST_F(DataObjectSoftTokenTest, AbsentLabelIsNotFoundByEitherReader) {
  std::vector<uint8_t> read;
  // The two readers report a missing label with different codes: -50 and -11.
  EXPECT_EQ(Read("nothing here", read), -50);
  EXPECT_EQ(ReadCert("nothing here", read), -11);
  ExpectNoSessionLeft();
}

// The container label always reads back as 956 bytes.
struct ContainerCase {
  const char *name;
  std::size_t stored;
};

void PrintTo(const ContainerCase &container, std::ostream *out) { *out << container.name; }

class ContainerReadTest : public DataObjectSoftTokenTest,
                          public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerReadTest, ReadsExactly956BytesWithZerosAfterAShortValue) {
  const auto stored = Pattern(GetParam().stored, 23);
  // A longer object read first must leave nothing behind for a short one.
  ASSERT_EQ(Write("other", Pattern(3000, 0x80)), 0);
  std::vector<uint8_t> read;
  ASSERT_EQ(Read("other", read), 0);
  ASSERT_EQ(Write("file_CSP", stored), 0);

  ASSERT_EQ(Read("file_CSP", read), 0);

  ASSERT_EQ(read.size(), 956u);
  std::vector<uint8_t> expected(956, 0);
  // The expected bytes are the stored value cut to 956, followed by zeros. For example, 100 stored
  // bytes give 856 zeros, and 1500 are cut to 956.
  std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), 956), expected.begin());
  EXPECT_THAT(read, ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ContainerReadTest,
                         ::testing::Values(ContainerCase{"exact", 956}, ContainerCase{"short", 100},
                                           ContainerCase{"long", 1500}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(DataObjectSoftTokenTest, LabelsNearTheContainerLabelReadTheirRealLength) {
  // Each label differs from the container label by case, a trailing blank, or one character fewer
  // or more, and each reads back its full 100 bytes.
  for (const char *label : {"FILE_CSP", "file_csp", "file_CSP ", "file_CS", "file_CSPx"}) {
    SCOPED_TRACE(label);
    const auto stored = Pattern(100, 29);
    ASSERT_EQ(Write(label, stored), 0);
    std::vector<uint8_t> read;
    EXPECT_EQ(Read(label, read), 0);
    EXPECT_EQ(read, stored);
  }
  // Labels differing in case are different objects.
  EXPECT_EQ(CountLabel("FILE_CSP"), 1u);
  EXPECT_EQ(CountLabel("file_csp"), 1u);
}

}  // namespace
}  // namespace vexa::test
