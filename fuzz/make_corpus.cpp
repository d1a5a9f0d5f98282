// Writes the seed corpora of the fuzz targets into the folder given as the
// first argument (fuzz/corpus), one sub-folder per target. The seeds are
// valid inputs of every shape the tests use and the near misses around
// them; the fuzzer mutates from there. Rebuild and rerun it after changing
// an input format:
//
//   cmake --build build/dev --target vexa_fuzz_make_corpus
//   build/dev/bin/vexa_fuzz_make_corpus fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "key_record.h"
#include "test_numbers.h"

namespace {

namespace fs = std::filesystem;
using vexa::fuzz::Bytes;
using vexa::test::Concat;
using vexa::test::DerElementOf;
using vexa::test::NumberSource;
using vexa::test::PublicKeyRecord;
using vexa::test::RsaPublicKeyDer;

// Makes its target's folder on construction. The count it prints on destruction is the number of
// Add calls, reported when each generator function returns.
class Corpus {
 public:
  Corpus(const fs::path &root, const std::string &target) : folder_(root / target) {
    fs::create_directories(folder_);
  }
  void Add(const std::string &name, const Bytes &bytes) {
    // A later seed with the same name replaces the earlier file.
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ++count_;
  }
  ~Corpus() { std::printf("%s: %d seeds\n", folder_.string().c_str(), count_); }

 private:
  fs::path folder_;
  int count_ = 0;
};

// The exponent 65537, big-endian.
const Bytes kF4 = {0x01, 0x00, 0x01};

// An operand of the arithmetic target: its 2-byte length, then its bytes.
Bytes Operand(const Bytes &bytes) {
  // The length goes high byte first, matching FuzzInput::Word. For example, 319 bytes gives 0x01
  // 0x3F.
  return Concat(
      {{static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size())}, bytes});
}

// Valid keys at the three nominal classes come first. The reference decoder maps up to 64 bytes to
// 512, up to 128 to 1024, and more to 2048. Malformed neighbours follow.
void DerDecode(const fs::path &root, NumberSource &source) {
  Corpus corpus(root, "der_decode");
  const Bytes m512 = source.Modulus(64, true);
  const Bytes m1024 = source.Modulus(128, true);
  const Bytes m2048 = source.Modulus(256, true);
  corpus.Add("key_512_f4", RsaPublicKeyDer(m512, kF4));
  corpus.Add("key_1024_f4", RsaPublicKeyDer(m1024, kF4));
  corpus.Add("key_2048_f4", RsaPublicKeyDer(m2048, kF4));
  corpus.Add("key_1024_e3", RsaPublicKeyDer(m1024, {0x03}));
  // Under the decode target's class rule, a 125-byte modulus falls in the 1024 class and a 60-byte
  // one in the 512 class.
  corpus.Add("key_1000_bits", RsaPublicKeyDer(source.Modulus(125, true), kF4));
  corpus.Add("key_60_bytes", RsaPublicKeyDer(source.Modulus(60, true), kF4));
  corpus.Add("key_2048_long_exponent", RsaPublicKeyDer(m2048, source.Modulus(256, true)));
  const Bytes der = RsaPublicKeyDer(m1024, kF4);
  // A trailing byte makes the outer length disagree with the input size; truncation does the same
  // from the other side.
  corpus.Add("extra_byte", Concat({der, {0x00}}));
  corpus.Add("truncated", Bytes(der.begin(), der.end() - 1));
  const Bytes modulusInteger = DerElementOf(0x02, Concat({{0x00}, m1024}));
  const Bytes exponentInteger = DerElementOf(0x02, kF4);
  // The reference decoder reads only the first two members, so a third does not by itself cause a
  // rejection.
  corpus.Add("third_member",
             DerElementOf(0x30, Concat({modulusInteger, exponentInteger, DerElementOf(0x05, {})})));
  // Rejected because fewer than two members are present.
  corpus.Add("one_integer", DerElementOf(0x30, modulusInteger));
  corpus.Add("empty_sequence", {0x30, 0x00});
  corpus.Add("first_member_not_integer",
             DerElementOf(0x30, Concat({DerElementOf(0x04, m1024), exponentInteger})));
  // Four length octets is the most ReadHeader accepts; the next seed has five, which it refuses.
  corpus.Add("four_length_octets", Concat({{0x30, 0x84, 0x00, 0x00, 0x00, 0x0A},
                                           DerElementOf(0x02, {0x00, 0xC5, 0x31}),
                                           DerElementOf(0x02, {0x00, 0x03})}));
  corpus.Add("five_length_octets",
             {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03});
  corpus.Add("non_minimal_lengths",
             {0x30, 0x81, 0x08, 0x02, 0x81, 0x02, 0x00, 0x05, 0x02, 0x81, 0x01, 0x03});
  // Only one leading zero is skipped, so the content 00 00 05 keeps a 00 in front of the 05.
  corpus.Add("integer_of_zeros", DerElementOf(0x30, Concat({DerElementOf(0x02, {0x00, 0x00, 0x05}),
                                                            DerElementOf(0x02, {0x00})})));
  corpus.Add("empty_integers", {0x30, 0x04, 0x02, 0x00, 0x02, 0x00});
  corpus.Add("modulus_257_bytes", RsaPublicKeyDer(source.Modulus(257, true), kF4));
  corpus.Add("exponent_300_bytes", RsaPublicKeyDer(m512, source.Modulus(300, true)));
  corpus.Add("member_too_long", {0x30, 0x06, 0x02, 0x09, 0x01, 0x02, 0x02, 0x01});
  // A long form with zero length octets reads as content length 0. The sequence then has no
  // members, which the reference refuses.
  corpus.Add("zero_length_long_form", {0x30, 0x80});
}

// The input format is a mode byte, a field-length byte, then the record. Field byte 0x00, being
// below 0xC0, means the callers' 256. Every record goes out under each of the four capacity modes:
// largest, exact, one byte short, and no output buffer.
void DerEncode(const fs::path &root, NumberSource &source) {
  Corpus corpus(root, "der_encode");
  const struct {
    const char *name;
    Bytes record;
  } records[] = {
      {"1024_f4", PublicKeyRecord(source.Modulus(128, true), kF4, 1024)},
      {"2048_f4", PublicKeyRecord(source.Modulus(256, true), kF4, 2048)},
      {"512_e3", PublicKeyRecord(source.Modulus(64, true), {0x03}, 512)},
      {"longest", PublicKeyRecord(source.Modulus(256, true), source.Modulus(256, true))},
      {"low_top_byte", PublicKeyRecord(Concat({{0x41}, source.Bytes(127)}), kF4)},
      {"zero_modulus", PublicKeyRecord({}, kF4)},
      {"zero_exponent", PublicKeyRecord(source.Modulus(128, true), {})},
  };
  for (const auto &[name, record] : records) {
    for (uint8_t mode = 0; mode < 4; ++mode) {
      corpus.Add(std::string(name) + "_mode" + std::to_string(mode),
                 Concat({{mode, 0x00}, record}));
    }
  }
  // Field byte 0xFF selects 257, one too long. 0xFE selects 0xFE - 0xBF = 63.
  corpus.Add("1024_f4_field_257", Concat({{0x00, 0xFF}, records[0].record}));
  corpus.Add("1024_f4_field_63", Concat({{0x00, 0xFE}, records[0].record}));
}

void Unwrap(const fs::path &root, NumberSource &source) {
  Corpus corpus(root, "unwrap");
  // Builds 00, type, padding, 00 separator, then payload, so the length is 3 + padding + payload.
  // Type 01 pads with 0xFF.
  auto block = [&](uint8_t type, std::size_t padding, std::size_t payload) {
    Bytes bytes = {0x00, type};
    for (std::size_t i = 0; i < padding; ++i) {
      bytes.push_back(type == 0x01 ? 0xFF : static_cast<uint8_t>(1 + source.Below(255)));
    }
    bytes.push_back(0x00);
    const Bytes data = source.Bytes(payload);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  };
  for (uint8_t selector : {0, 1}) {
    const std::string type = selector == 0 ? "type01" : "type02";
    const uint8_t typeByte = selector == 0 ? 0x01 : 0x02;
    // 3 + 105 + 20 = 128 bytes. The seeds below also reach 128: 3 + 125 + 0, 3 + 8 + 117 and 3 + 7
    // + 118.
    corpus.Add(type + "_128", Concat({{selector, 0, 0}, block(typeByte, 105, 20)}));
    corpus.Add(type + "_empty_payload", Concat({{selector, 0, 0}, block(typeByte, 125, 0)}));
    corpus.Add(type + "_eight_padding", Concat({{selector, 0, 0}, block(typeByte, 8, 117)}));
    corpus.Add(type + "_seven_padding", Concat({{selector, 0, 0}, block(typeByte, 7, 118)}));
    corpus.Add(type + "_no_separator",
               Concat({{selector, 0, 0}, Bytes{0x00, typeByte}, Bytes(126, 0xFF)}));
    // 3 + 8 + 0 = 11 bytes. The next seed builds 10 bytes from only 7 padding bytes.
    corpus.Add(type + "_eleven_bytes", Concat({{selector, 0, 0}, block(typeByte, 8, 0)}));
    corpus.Add(type + "_ten_bytes",
               Concat({{selector, 0, 0}, Bytes{0x00, typeByte}, Bytes(7, 0xFF), Bytes{0x00}}));
    corpus.Add(type + "_capacity_short", Concat({{selector, 0xF0, 0}, block(typeByte, 8, 117)}));
    corpus.Add(type + "_check_off",
               Concat({{static_cast<uint8_t>(selector | 2), 0, 0x01}, block(typeByte, 105, 20)}));
    Bytes leading = block(typeByte, 105, 20);
    leading[0] = 0x5A;
    corpus.Add(type + "_leading_byte", Concat({{selector, 0, 0}, leading}));
  }
  // A single 0xFE breaks the run of type-01 0xFF padding bytes.
  corpus.Add("type01_other_padding", Concat({{0, 0, 0},
                                             Bytes{0x00, 0x01},
                                             Bytes(20, 0xFF),
                                             Bytes{0xFE},
                                             Bytes(20, 0xFF),
                                             Bytes{0x00, 0x42}}));
  corpus.Add("type02_in_type01", Concat({{0, 0, 0}, block(0x02, 105, 20)}));
}

void Verify(const fs::path &root, NumberSource &source) {
  Corpus corpus(root, "verify");
  // Small keys: header, modulus, exponent, the signature's low bytes.
  auto small = [&](const Bytes &modulus, const Bytes &exponent, const Bytes &low, bool off) {
    // Packs the modulus length less one into bits 0–2 and the exponent length less one into bits
    // 3–5, plus the 0x40 flag. An 8-byte modulus with the 3-byte kF4 gives 7 | 2 << 3 = 0x17. Both
    // lengths must be 1 to 8 bytes.
    const auto header =
        static_cast<uint8_t>((modulus.size() - 1) | (exponent.size() - 1) << 3 | (off ? 0x40 : 0));
    // Zeros in front bring the signature to 64 bytes.
    Bytes signature(64 - low.size(), 0);
    signature.insert(signature.end(), low.begin(), low.end());
    return Concat({{header}, modulus, exponent, signature});
  };
  corpus.Add("small_8_f4", small({0xC1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, kF4,
                                 {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false));
  corpus.Add("small_even",
             small({0x80, 0, 0, 0, 0, 0, 0x10, 0x00}, {0x03}, {0x12, 0x34, 0x56, 0x78}, false));
  corpus.Add("small_one_byte", small({0xFB}, {0x07}, {0x42}, false));
  corpus.Add("small_modulus_one", small({0x01}, {0x05}, {}, false));
  corpus.Add("small_long_exponent",
             small({0xF1, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x89},
                   {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x87}, {0x01, 0x02, 0x03}, false));
  corpus.Add("small_equal_modulus", small({0x9D, 0x11}, kF4, {0x9D, 0x11}, false));
  corpus.Add("small_length_off", small({0x9D, 0x11}, kF4, {0x01}, true));
  corpus.Add("small_zero_modulus", small({0x00}, kF4, {0x01}, false));
  corpus.Add("small_zero_exponent", small({0x9D}, {0x00}, {0x01}, false));
  // Any record: 0x80, the record, the signature.
  const struct {
    const char *name;
    std::size_t bytes;
    std::size_t signature;
  } keys[] = {{"record_1024", 128, 128},   {"record_2048", 256, 256},
              {"record_512", 64, 64},      {"record_1000_bits", 125, 128},
              {"record_60_bytes", 60, 64}, {"record_1024_short_signature", 128, 127}};
  // The signature is zeros up to its length, then the low bytes of a value from BelowModulus. For
  // 125 and 128 that is 3 zeros, then 125 bytes. A 127-byte signature on a 128-byte modulus takes
  // the last 127 bytes with no zeros.
  for (const auto &key : keys) {
    const Bytes modulus = source.Modulus(key.bytes, true);
    Bytes signature(key.signature - std::min(key.signature, key.bytes), 0);
    const Bytes below = source.BelowModulus(modulus);
    signature.insert(signature.end(),
                     below.end() - static_cast<std::ptrdiff_t>(std::min(key.signature, key.bytes)),
                     below.end());
    corpus.Add(key.name, Concat({{0x80}, PublicKeyRecord(modulus, kF4), signature}));
  }
  const Bytes modulus = source.Modulus(128, true);
  corpus.Add("record_signature_is_modulus",
             Concat({{0x80}, PublicKeyRecord(modulus, kF4), modulus}));
  // Reuses the 128-byte modulus above, with an empty exponent.
  corpus.Add("record_zero_exponent", Concat({{0x80}, PublicKeyRecord(modulus, {}), modulus}));
  corpus.Add("record_longest",
             Concat({{0x80},
                     PublicKeyRecord(source.Modulus(256, false), source.Modulus(256, true)),
                     source.Bytes(256)}));
}

void Arithmetic(const fs::path &root, NumberSource &source) {
  Corpus corpus(root, "bignum_openssl");
  // Operation bytes: 0 BnPowMod (0x10: a leading zero digit on the modulus),
  // 1 BnDivMod, 2 BnMul, 3 BnMulMod, 4 the byte conversions.
  for (std::size_t bytes : {64u, 128u, 256u, 319u}) {
    const std::string size = std::to_string(bytes);
    const Bytes odd = source.Modulus(bytes, true);
    const Bytes even = source.Modulus(bytes, false);
    corpus.Add("powmod_f4_odd_" + size,
               Concat({{0x00}, Operand(source.BelowModulus(odd)), Operand(kF4), Operand(odd)}));
    corpus.Add("powmod_long_even_" + size, Concat({{0x00},
                                                   Operand(source.BelowModulus(even)),
                                                   Operand(source.Bytes(bytes / 8)),
                                                   Operand(even)}));
    corpus.Add(
        "divmod_" + size,
        Concat({{0x01}, Operand(source.Bytes(2 * bytes)), Operand(source.Modulus(bytes, true))}));
    corpus.Add("mul_" + size,
               Concat({{0x02}, Operand(source.Bytes(bytes)), Operand(source.Bytes(bytes))}));
    corpus.Add(
        "mulmod_" + size,
        Concat({{0x03}, Operand(source.Bytes(bytes)), Operand(source.Bytes(bytes)), Operand(odd)}));
  }
  const Bytes odd = source.Modulus(128, true);
  corpus.Add("powmod_base_above_modulus",
             Concat({{0x00}, Operand(source.Bytes(128)), Operand({0x03}), Operand(odd)}));
  corpus.Add("powmod_zero_exponent",
             Concat({{0x00}, Operand(source.Bytes(20)), Operand({}), Operand({0x01})}));
  corpus.Add("powmod_leading_zero_digit",
             Concat({{0x10}, Operand(source.BelowModulus(odd)), Operand(kF4), Operand(odd)}));
  corpus.Add("divmod_zero_divisor", Concat({{0x01}, Operand(source.Bytes(40)), Operand({0x00})}));
  corpus.Add("divmod_longer_divisor",
             Concat({{0x01}, Operand(source.Bytes(12)), Operand(source.Bytes(40))}));
  corpus.Add(
      "divmod_top_bit_divisor",
      Concat({{0x01}, Operand(source.Bytes(300)), Operand(Concat({{0xFF}, source.Bytes(63)}))}));
  // The layout is op 4, digits 2, length word 4, then a 5-byte operand 01..05. Five bytes go into
  // two digits and are written back as 4 bytes. The next seed uses 1 digit and length 2.
  corpus.Add("bytes_five_into_two_digits", {0x04, 2, 0, 4, 0, 5, 1, 2, 3, 4, 5});
  corpus.Add("bytes_into_one_digit", {0x04, 1, 0, 2, 0, 5, 1, 2, 3, 4, 5});
  // 81 digits, with a length word of 0x0144 = 324 bytes, which is 4 per digit.
  corpus.Add("bytes_full_width", Concat({{0x04, 81, 0x01, 0x44}, Operand(source.Bytes(319))}));
  // With zero digits the value is masked to nothing, so the 8 output bytes are expected to be
  // zeros.
  corpus.Add("bytes_no_digits", Concat({{0x04, 0, 0, 8}, Operand(source.Bytes(8))}));
}

}  // namespace

int main(int argc, char **argv) {
  // Exits with status 2 unless exactly one folder is given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // One NumberSource feeds all five generators in the order called below.
  NumberSource source(2024);
  DerDecode(root, source);
  DerEncode(root, source);
  Unwrap(root, source);
  Verify(root, source);
  Arithmetic(root, source);
  return 0;
}
