// The test module's cryptography: fake, deterministic and easy to check.
// Nothing here is secure; every result is a simple function of its inputs.
//
//   - Key pair number g (1, 2, ... since the last reset) of `bits` bits has a
//     modulus n of ceil(bits/8) bytes: byte 0 has the top bit of the size
//     set plus the low bits of g, byte i >= 1 is (g + i) mod 256. Its
//     "private exponent" is n with every byte XOR 0x5A.
//   - Sign: the block (PKCS#1 type 01 padding of the data for CKM_RSA_PKCS,
//     the data right-aligned in zeros for CKM_RSA_X_509), XOR n.
//   - Encrypt: the block (type 02 padding with 0xFF filler bytes, or the
//     data right-aligned in zeros), XOR n. Decrypt: XOR n, then the padding
//     removed (CKR_ENCRYPTED_DATA_INVALID when it is not type 02).
//   - Session-key cipher: every byte XOR the key byte at its position
//     modulo 16, so encryption and decryption are the same.
//   - Random bytes: a counter from 0 that goes on from call to call.
#pragma once

#include <cstdint>

#include "core/face.h"

namespace vexa::modules::fake {

Bytes Modulus(CK_ULONG bits, std::uint32_t generation);
Bytes PrivateExponent(const Bytes &modulus);
CK_RV Rsa(RsaOperation operation, CK_MECHANISM_TYPE mechanism, const Bytes &modulus,
          const Bytes &input, Bytes &output);
Bytes XorCipher(const Bytes &key, const Bytes &input);

}  // namespace vexa::modules::fake
