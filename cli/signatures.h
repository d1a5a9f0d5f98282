// The parts of RSA signing and encryption that `vexa` does itself, in
// software: DigestInfo for --digest, reading a recovered PKCS#1 block, and
// OpenSSL's own verification and encryption as an independent check.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "io.h"
#include "keys_pem.h"

namespace vexa::cli {

// The digest names --digest accepts.
inline constexpr std::string_view kDigests[] = {"sha1", "sha224", "sha256", "sha384", "sha512"};

// DER DigestInfo { algorithm, hash(message) }: what a PKCS#1 v1.5
// signature of the message carries.
Bytes DigestInfo(std::string_view digest, std::span<const uint8_t> message);

// The DigestInfo of the message in a file, or standard input for "" and
// "-", hashed as it is read: any length, in bounded memory.
Bytes DigestInfoOfFile(std::string_view digest, const std::string &path);

// The payload of a PKCS#1 v1.5 block of type 01 (00 01 FF..FF 00 payload,
// at least eight FF), or nothing when `block` is not one.
std::optional<Bytes> Type01Payload(std::span<const uint8_t> block);

// OpenSSL's verdict on an RSASSA-PKCS1-v1_5 signature of `message`.
bool OpensslVerify(const PublicKeyRecord &key, std::string_view digest,
                   std::span<const uint8_t> message, std::span<const uint8_t> signature);

// The block that the public-key operation recovers from `signature`, as
// long as the modulus, by OpenSSL; nothing when the signature's length
// differs from the modulus's or its value is not below the modulus.
std::optional<Bytes> OpensslRecover(const PublicKeyRecord &key, std::span<const uint8_t> signature);

// RSAES-PKCS1-v1_5 encryption by OpenSSL.
Bytes OpensslEncrypt(const PublicKeyRecord &key, std::span<const uint8_t> plaintext);

}  // namespace vexa::cli
