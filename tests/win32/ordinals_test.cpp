// The Windows DLL's export table, 32- and 64-bit builds alike: every export
// is reachable by its fixed ordinal and by name, both leading to the same
// function, and ordinal 3033 holds nothing.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct Export {
  WORD ordinal;
  const char *name;
};

constexpr Export kExports[] = {
    {3010, "VEXA_Initialize"},
    {3011, "VEXA_Finalize"},
    {3012, "VEXA_GenerateKeyPair"},
    {3013, "VEXA_SetKeyPair"},
    {3014, "VEXA_GetPublicKey"},
    {3015, "VEXA_PublicEncrypt"},
    {3016, "VEXA_PrivateDecrypt"},
    {3017, "VEXA_Sign"},
    {3018, "VEXA_Verify"},
    {3019, "VEXA_Encrypt"},
    {3020, "VEXA_Decrypt"},
    {3021, "VEXA_VerifyPin"},
    {3022, "VEXA_ChangePin"},
    {3023, "VEXA_UnblockPin"},
    {3024, "VEXA_GenerateRandomBytes"},
    {3025, "VEXA_GenerateSessionKey"},
    {3026, "VEXA_GetKeyStatus"},
    {3027, "VEXA_DeleteKey"},
    {3028, "VEXA_WriteData"},
    {3029, "VEXA_ReadData"},
    {3030, "VEXA_C_Digest"},
    {3031, "VEXA_SetPublicKeyCert"},
    {3032, "VEXA_GetPublicKeyCert"},
    {3034, "VEXA_GetICSN"},
    {3035, "VEXA_Format"},
};

class DllExports : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadLibraryA("vexa_tk_dll.dll");
    ASSERT_NE(dll_, nullptr) << "vexa_tk_dll.dll must lie beside the test program";
  }
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
  }
  FARPROC ByOrdinal(WORD ordinal) const { return GetProcAddress(dll_, MAKEINTRESOURCEA(ordinal)); }

  HMODULE dll_ = nullptr;
};

TEST_F(DllExports, EveryOrdinalLeadsToItsNamedFunction) {
  for (const Export &e : kExports) {
    FARPROC byOrdinal = ByOrdinal(e.ordinal);
    ASSERT_NE(byOrdinal, nullptr) << e.name << " @" << e.ordinal;
    EXPECT_EQ(byOrdinal, GetProcAddress(dll_, e.name)) << e.name << " @" << e.ordinal;
  }
}

TEST_F(DllExports, Ordinal3033IsUnassigned) { EXPECT_EQ(ByOrdinal(3033), nullptr); }

TEST_F(DllExports, TheTwoFixedResultNamesShareOneBody) {
  EXPECT_EQ(ByOrdinal(3026), ByOrdinal(3030));
}

TEST_F(DllExports, FixedResultsAnswerZeroWhileUnbound) {
  // FARPROC returns a pointer-wide integer on Win64: the address goes
  // through the generic function pointer type to the real signature.
  using Fixed = int(__cdecl *)(void);
  using Generic = void (*)(void);
  EXPECT_EQ(reinterpret_cast<Fixed>(reinterpret_cast<Generic>(ByOrdinal(3026)))(), 0);
  EXPECT_EQ(reinterpret_cast<Fixed>(reinterpret_cast<Generic>(ByOrdinal(3030)))(), 0);
}

}  // namespace
