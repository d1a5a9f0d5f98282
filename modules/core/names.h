// Symbolic names of PKCS#11 values, as the call journal prints them.
#pragma once

#include <string>

#include "binding/pkcs11.h"

namespace vexa::modules {

// "CKR_OK", ... or "0x%lX" for a value without a name.
std::string ResultName(CK_RV result);
// "CKA_CLASS", ... or "0x%lX".
std::string AttributeName(CK_ATTRIBUTE_TYPE type);
// "CKM_RSA_PKCS", ... or "0x%lX".
std::string MechanismName(CK_MECHANISM_TYPE type);
// "CKU_USER", "CKU_SO" or the decimal value.
std::string UserName(CK_USER_TYPE user);

std::string Hex(unsigned long value);

}  // namespace vexa::modules
