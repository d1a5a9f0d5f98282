// Data objects and certificates on the run's module through the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "blocks.h"
#include "interop_test.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using InteropObjects = InteropTest;

// The second write replaces the first object instead of adding one, so the read returns the
// 40-byte value and only one object carries the label.
TEST_F(InteropObjects, WritingTwiceKeepsOnePublicObjectWithTheSecondValue) {
  ASSERT_EQ(WriteData("notes", Pattern(300, 0x11)), 0);
  ASSERT_EQ(WriteData("notes", Pattern(40, 0x22)), 0);

  EXPECT_EQ(ReadData("notes").bytes, Pattern(40, 0x22));
  EXPECT_EQ(CountObjects(CKO_DATA, CKA_LABEL, "notes"), 1u) << "seen without a login";
  // Label lookup is exact, so "Notes" finds nothing and gives the same -50 that an absent label
  // gives.
  EXPECT_EQ(ReadData("Notes").code, -50) << "labels match byte for byte";
}

TEST_F(InteropObjects, CertificatesAreDataObjectsReadEitherWay) {
  const Bytes certificate = Pattern(1200, 0x30);
  const Bytes longest = Pattern(VEXA_CERTIFICATE_BUFFER_SIZE, 0x52);
  const Bytes tooLong = Pattern(VEXA_CERTIFICATE_BUFFER_SIZE + 1, 0x53);
  // A certificate set here reads back through ReadData too. Data written by WriteData reads as a
  // certificate up to VEXA_CERTIFICATE_BUFFER_SIZE bytes; one byte more gives -12 from the
  // certificate read, while ReadData still returns the whole value.
  ASSERT_EQ(
      VEXA_SetPublicKeyCert(nullptr, "cert", certificate.data(), uint32_t(certificate.size())), 0);
  ASSERT_EQ(WriteData("longest", longest), 0);
  ASSERT_EQ(WriteData("too long", tooLong), 0);

  EXPECT_EQ(PublicKeyCert("cert").bytes, certificate);
  EXPECT_EQ(ReadData("cert").bytes, certificate);
  EXPECT_EQ(PublicKeyCert("longest").bytes, longest);
  EXPECT_EQ(PublicKeyCert("too long").code, -12);
  EXPECT_EQ(ReadData("too long").bytes, tooLong);
  // An absent label gives -11 from the certificate read but -50 from ReadData.
  EXPECT_EQ(PublicKeyCert("absent").code, -11);
  EXPECT_EQ(ReadData("absent").code, -50);
}

// "file_CSP" always reads as the 956 bytes of a container record.
TEST_F(InteropObjects, TheContainerLabelReadsAs956Bytes) {
  const Bytes longer = Pattern(1000, 0x61);
  ASSERT_EQ(WriteData("file_CSP", longer), 0);
  // A 1000-byte value reads as its first 956 bytes.
  EXPECT_EQ(ReadData("file_CSP").bytes, Bytes(longer.begin(), longer.begin() + 956));

  ASSERT_EQ(WriteData("file_CSP", Pattern(10, 0x62)), 0);
  const Outcome shorter = ReadData("file_CSP");
  // A 10-byte value still reads as 956 bytes, with the written 10 first; the bytes after them are
  // not checked.
  ASSERT_EQ(shorter.bytes.size(), 956u);
  EXPECT_EQ(Bytes(shorter.bytes.begin(), shorter.bytes.begin() + 10), Pattern(10, 0x62));
  EXPECT_EQ(ReadData("file_csp").code, -50);
}

TEST_F(InteropObjects, AnEmptyValueIsStoredAndReadBack) {
  ASSERT_EQ(WriteData("empty", Bytes()), 0);

  const Outcome read = ReadData("empty");
  // A zero-length value counts as present: code 0 with no bytes, not the -50 of an absent label.
  EXPECT_EQ(read.code, 0);
  EXPECT_TRUE(read.bytes.empty());
}

// The largest value the read takes, and one byte more.
TEST_F(InteropObjects, ValuesUpTo10240BytesAreRead) {
  const Bytes largest = Pattern(10240, 0x71);
  ASSERT_EQ(WriteData("large", largest), 0);
  ASSERT_EQ(WriteData("larger", Pattern(10241, 0x72)), 0);

  EXPECT_EQ(ReadData("large").bytes, largest);
  // The 10241-byte write succeeds, but its read is refused with -60.
  EXPECT_EQ(ReadData("larger").code, -60);
}

}  // namespace
}  // namespace vexa::test
