#include "format/format.h"

#include "binding/token_binding.h"
#include "format/csp_container_record.h"
#include "format/personalization_params.h"
#include "objects/objects.h"
#include "platform/loader.h"

namespace vexa::format {

namespace {

constexpr int32_t kPersonalisationMissing = -6;
constexpr int32_t kFirstInitializeFailed = -7;
constexpr int32_t kPrvInitFailed = -8;
constexpr int32_t kPkInitFailed = -9;
constexpr int32_t kSecondInitializeFailed = -10;
constexpr int32_t kRecordWriteFailed = -11;

// The values every token is personalised with. The texts live as long as
// the library, beyond the personalisation calls that read them.
constexpr char kTokenLabel[] = "VRPW_BCIMCXB";
constexpr char kOfficerPin[] = "806427";
constexpr char kUserPin[] = "7305";
constexpr uint8_t kPinRetries = 15;
constexpr uint32_t kPublicMemorySize = 15360;
constexpr uint32_t kPrivateMemorySize = 10240;

PersonalizationParams BuildPersonalizationParams() noexcept {
  PersonalizationParams params = {};
  params.version = kPersonalizationVersion;
  params.label = kTokenLabel;
  params.officerPin = kOfficerPin;
  params.userPin = kUserPin;
  params.officerPinRetries = kPinRetries;
  params.userPinRetries = kPinRetries;
  params.publicMemorySize = kPublicMemorySize;
  params.privateMemorySize = kPrivateMemorySize;
  return params;
}

// Both entry points are looked up before either is stored or called; a
// library that lacks one is not used at all.
bool TakeEntryPoints(platform::ModuleHandle library) noexcept {
  const platform::Symbol prvInit = platform::FindSymbol(library, "Init_DoPrvInit");
  const platform::Symbol pkInit = platform::FindSymbol(library, "Init_DoPKInit");
  if (prvInit == nullptr || pkInit == nullptr) return false;
  binding::TokenBinding &binding = binding::Binding();
  binding.prvInit = reinterpret_cast<binding::PrvInitFunction>(prvInit);
  binding.pkInit = reinterpret_cast<binding::PkInitFunction>(pkInit);
  return true;
}

}  // namespace

int32_t Format() noexcept {
  void *providerHandle = nullptr;
  binding::TokenBinding &binding = binding::Binding();

  const platform::ModuleHandle personalisation = platform::LoadModule(VEXA_PERSONALISATION_FILE);
  if (personalisation == nullptr) return kPersonalisationMissing;
  if (!TakeEntryPoints(personalisation)) {
    platform::ReleaseModule(personalisation);
    return kPersonalisationMissing;
  }

  // A short bind finds the token's slot; the slot list outlives the
  // Finalize, which leaves the token to the personalisation library. From
  // here to the release below, a failure leaves that library loaded.
  if (binding::Initialize(&providerHandle) != 0) return kFirstInitializeFailed;
  binding::Finalize();

  PersonalizationParams params = BuildPersonalizationParams();
  providerHandle = nullptr;
  if (binding.prvInit(binding.Slot(), &params) != 0) return kPrvInitFailed;
  if (binding.pkInit(binding.Slot()) != 0) return kPkInitFailed;
  platform::ReleaseModule(personalisation);

  uint8_t record[csp_record::kSize];
  csp_record::BuildInitial(record);
  if (binding::Initialize(&providerHandle) != 0) return kSecondInitializeFailed;
  const int32_t written = objects::WriteData(objects::kContainerLabel, record, sizeof record);
  binding::Finalize();
  return written == 0 ? 0 : kRecordWriteFailed;
}

}  // namespace vexa::format
