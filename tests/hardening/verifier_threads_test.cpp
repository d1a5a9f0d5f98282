// The verifier core keeps no shared state: several threads verify at once,
// each with its own keys and buffers, and every result equals the one the
// same call gave on a single thread. Built and run under ThreadSanitizer by
// scripts/tsan; in the other builds it runs as a plain test.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "key_record.h"
#include "test_numbers.h"
#include "verifier/bignum.h"
#include "verifier/rsa_public.h"
#include "vexa_tk.h"

namespace vexa::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  Bytes record;
  Bytes der;
  Bytes signature;
  Bytes verified;  // VEXA_Verify's 128 bytes, computed on one thread
  int32_t result;
};

std::vector<Case> MakeCases() {
  NumberSource source(97);
  std::vector<Case> cases;
  const Bytes kF4 = {0x01, 0x00, 0x01};
  for (std::size_t bytes : {64u, 128u, 256u}) {
    for (bool odd : {true, false}) {
      const Bytes modulus = source.Modulus(bytes, odd);
      const Bytes exponent = odd ? kF4 : Bytes{0x03};
      Case c{PublicKeyRecord(modulus, exponent), RsaPublicKeyDer(modulus, exponent),
             source.BelowModulus(modulus), Bytes(128), 0};
      uint32_t length = 0;
      c.result = VEXA_Verify(nullptr, "", 0, c.record.data(), c.signature.data(),
                             static_cast<uint32_t>(bytes), c.verified.data(), &length);
      cases.push_back(std::move(c));
    }
    // A signature equal to the modulus is refused with 1025.
    const Bytes modulus = source.Modulus(bytes, true);
    Case refused{PublicKeyRecord(modulus, kF4), RsaPublicKeyDer(modulus, kF4), modulus, Bytes(128),
                 0};
    uint32_t length = 0;
    refused.result = VEXA_Verify(nullptr, "", 0, refused.record.data(), refused.signature.data(),
                                 static_cast<uint32_t>(bytes), refused.verified.data(), &length);
    cases.push_back(std::move(refused));
  }
  return cases;
}

// One thread's work: every case, through the export and through the core,
// starting at a different case on each thread. Returns the mismatches.
int RunCases(const std::vector<Case> &cases, std::size_t first, int rounds) {
  int mismatches = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case &c = cases[(first + k) % cases.size()];
      const auto signatureLength = static_cast<uint32_t>(c.signature.size());
      Bytes output(128, 0);
      uint32_t length = 0;
      const int32_t result = VEXA_Verify(nullptr, "", 0, c.record.data(), c.signature.data(),
                                         signatureLength, output.data(), &length);
      if (result != c.result || (result == 0 && output != c.verified)) ++mismatches;

      Bytes raw(128, 0);
      const uint32_t rawLength = 128;
      const int32_t rawResult =
          verifier::RsaPublicRaw(raw.data(), &rawLength, c.signature.data(), signatureLength,
                                 c.der.data(), static_cast<uint32_t>(c.der.size()));
      if (rawResult != c.result || (rawResult == 0 && raw != c.verified)) ++mismatches;
    }
  }
  return mismatches;
}

// Holds each arriving thread until all have arrived. A mutex and condition
// variable rather than std::latch: the latch's wait in mingw-w64's
// libstdc++ (GCC 12, no futex there) now and then misses its wake-up, and
// the Windows builds of this test hung under Wine.
class StartGate {
 public:
  explicit StartGate(int count) : waiting_(count) {}

  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// Runs `work` on four threads released together; returns the sum of what
// the threads returned (their mismatches).
template <typename Work>
int OnThreads(Work work) {
  constexpr int kThreads = 4;
  std::atomic<int> mismatches{0};
  StartGate start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.ArriveAndWait();
      mismatches += work(t);
    });
  }
  for (std::thread &thread : threads) thread.join();
  return mismatches.load();
}

TEST(VerifierThreads, ConcurrentVerificationsGiveTheSingleThreadResults) {
  const std::vector<Case> cases = MakeCases();
  for (const Case &c : cases) ASSERT_TRUE(c.result == 0 || c.result == 1025);

  EXPECT_EQ(OnThreads([&](int t) { return RunCases(cases, static_cast<std::size_t>(t) * 2, 6); }),
            0);
}

// The arithmetic alone, each thread with its own operands: products,
// divisions and exponentiations agree with the single-thread results.
TEST(VerifierThreads, ConcurrentArithmeticGivesTheSingleThreadResults) {
  using verifier::kBnDigits;
  struct Operands {
    Number b, c, d, product, quotient, remainder, power;
  };
  NumberSource source(98);
  std::vector<Operands> operands;
  for (std::size_t digits : {16u, 32u, 64u, 80u}) {
    Operands o{source.Digits(digits),
               source.Digits(digits),
               source.Digits(digits),
               NewNumber(),
               NewNumber(),
               NewNumber(),
               NewNumber()};
    o.product.resize(2 * kBnDigits);
    o.quotient.resize(2 * kBnDigits);
    verifier::BnMul(o.product.data(), o.b.data(), o.c.data(), digits);
    verifier::BnDivMod(o.quotient.data(), o.remainder.data(), o.product.data(), 2 * digits,
                       o.d.data(), digits);
    verifier::BnPowMod(o.power.data(), o.b.data(), o.c.data(), 1, o.d.data(), digits);
    operands.push_back(std::move(o));
  }

  EXPECT_EQ(OnThreads([&](int t) {
              int mismatches = 0;
              for (int round = 0; round < 4; ++round) {
                const Operands &o = operands[static_cast<std::size_t>(t + round) % operands.size()];
                const std::size_t digits = verifier::BnSignificantDigits(o.d.data(), kBnDigits);
                Number product(2 * kBnDigits), quotient(2 * kBnDigits), remainder = NewNumber(),
                                                                        power = NewNumber();
                verifier::BnMul(product.data(), o.b.data(), o.c.data(), digits);
                verifier::BnDivMod(quotient.data(), remainder.data(), product.data(), 2 * digits,
                                   o.d.data(), digits);
                verifier::BnPowMod(power.data(), o.b.data(), o.c.data(), 1, o.d.data(), digits);
                if (product != o.product || quotient != o.quotient || remainder != o.remainder ||
                    power != o.power) {
                  ++mismatches;
                }
              }
              return mismatches;
            }),
            0);
}

}  // namespace
}  // namespace vexa::test
