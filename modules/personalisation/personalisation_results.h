// Results of the personalisation entry points: 0 for success, otherwise the
// step that failed.
#pragma once

#include <cstdint>

namespace vexa::personalisation {

enum Result : int32_t {
  kOk = 0,
  kParamsRefused = 1,       // the PersonalizationParams fail the checks
  kModuleUnavailable = 2,   // the PKCS#11 module did not load or initialise
  kInitTokenFailed = 3,     // C_InitToken (for example a different officer PIN)
  kOpenSessionFailed = 4,   // C_OpenSession
  kOfficerLoginFailed = 5,  // C_Login as security officer
  kInitPinFailed = 6,       // C_InitPIN
  kNothingPending = 7,      // Init_DoPKInit without a successful Init_DoPrvInit
  kUserPinRefused = 8,      // C_Login as user with the PIN just set
};

}  // namespace vexa::personalisation
