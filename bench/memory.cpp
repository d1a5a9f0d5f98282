/*
 * Gathers the memory figures that main records as run context, as key and value entries named
 * under "memory.". Heap use per call comes from the thread-local allocation counters, read around
 * a hundred calls that follow a warm-up call. Peak stack comes from running the call on a thread
 * with a painted stack and counting how much paint was overwritten, less what an empty call
 * overwrites. Resident size comes from a child process, started with the resident-probe flag, that
 * prints its resident bytes at four points. MeasureMemory runs these in that order, and runs the
 * token measures only when the soft token is ready.
 */
#include "memory.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "alloc_count.h"
#include "direct_calls.h"
#include "soft_token.h"
#include "verify_calls.h"

namespace vexa::bench {

namespace {

constexpr int kCountedCalls = 100;
constexpr std::size_t kPaintedStack = 1 << 20;
constexpr uint8_t kPaint = 0xA5;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Heap use per call of `call`, after one call to warm up.
HeapUse PerCall(const std::function<bool()> &call, bool *ok) {
  *ok = call();
  // The warm-up call above falls outside the counted window, so allocations made only by a first
  // call are not charged.
  StartCounting();
  // ok ends true only if all 101 calls succeeded.
  for (int i = 0; i < kCountedCalls; ++i) *ok = call() && *ok;
  HeapUse use = StopCounting();
  // Integer division truncates: 350 blocks over 100 calls gives 3.
  use.blocks /= kCountedCalls;
  use.bytes /= kCountedCalls;
  use.releases /= kCountedCalls;
  return use;
}

void AddHeap(Entries &entries, const std::string &what, const std::function<bool()> &call) {
  bool ok = false;
  const HeapUse use = PerCall(call, &ok);
  // A failed call records a single entry saying so instead of the two figures.
  if (!ok) {
    entries.emplace_back("memory." + what, "the call failed");
    return;
  }
  entries.emplace_back("memory." + what + ".heap_blocks_per_call", std::to_string(use.blocks));
  entries.emplace_back("memory." + what + ".heap_bytes_per_call", std::to_string(use.bytes));
}

// Runs `call` on a thread whose 1 MiB stack was painted, and returns how far
// below the stack's top it was written (the thread's own start included).
std::size_t StackReach(const std::function<bool()> &call) {
  // The stack is mapped here, so its full extent is known and can be painted before the thread
  // starts.
  void *stack =
      mmap(nullptr, kPaintedStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The reach is 0 when the mapping fails, and also when the thread cannot be created.
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, kPaint, kPaintedStack);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kPaintedStack);
  pthread_t thread;
  auto run = [](void *argument) -> void * {
    (*static_cast<const std::function<bool()> *>(argument))();
    return nullptr;
  };
  std::size_t reach = 0;
  if (pthread_create(&thread, &attributes, run, const_cast<std::function<bool()> *>(&call)) == 0) {
    pthread_join(thread, nullptr);
    // The stack grows down from the top of the mapping, so the bytes still painted sit at the low
    // end. Counting them from the bottom and subtracting gives the depth reached: 1,040,000
    // untouched bytes of 1,048,576 give 8,576.
    const auto *bytes = static_cast<const uint8_t *>(stack);
    std::size_t untouched = 0;
    while (untouched < kPaintedStack && bytes[untouched] == kPaint) ++untouched;
    reach = kPaintedStack - untouched;
  }
  pthread_attr_destroy(&attributes);
  munmap(stack, kPaintedStack);
  return reach;
}

void AddStack(Entries &entries, const std::string &what, const std::function<bool()> &call,
              std::size_t idle) {
  // idle, the reach of an empty call, removes the thread's own start-up use. A reach at or below
  // it records 0, and a reach of 9,000 with idle 2,000 records 7,000.
  const std::size_t reach = StackReach(call);
  entries.emplace_back("memory." + what + ".peak_stack_bytes",
                       std::to_string(reach > idle ? reach - idle : 0));
}

void AddResident(Entries &entries, const char *program) {
  // The path is single-quoted for the shell that popen starts.
  const std::string command = std::string("'") + program + "' " + kResidentProbeFlag;
  FILE *probe = popen(command.c_str(), "r");
  long before = 0;
  long loaded = 0;
  long bound = 0;
  long verified = 0;
  // Exactly four numbers must be read. Otherwise, or when the child could not start, a single
  // entry reports that the probe failed.
  const bool read = probe != nullptr &&
                    std::fscanf(probe, "%ld %ld %ld %ld", &before, &loaded, &bound, &verified) == 4;
  if (probe != nullptr) pclose(probe);
  if (!read) {
    entries.emplace_back("memory.resident", "the probe failed");
    return;
  }
  // Each figure is the growth between two samples, in whole KiB: 3,145,728 more bytes after
  // loading gives 3072.
  entries.emplace_back("memory.resident.library_loaded_kib",
                       std::to_string((loaded - before) / 1024));
  entries.emplace_back("memory.resident.initialized_kib", std::to_string((bound - loaded) / 1024));
  entries.emplace_back("memory.resident.first_verify_kib",
                       std::to_string((verified - bound) / 1024));
}

}  // namespace

long Resident() {
  FILE *statm = std::fopen("/proc/self/statm", "r");
  long size = 0;
  long resident = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // The second statm field counts resident pages, and multiplying by the page size gives bytes.
  // The result is 0 when the file cannot be opened or parsed.
  return resident * sysconf(_SC_PAGESIZE);
}

Entries MeasureMemory(const char *program) {
  Entries entries;
  for (int bits : {1024, 2048}) {
    const VerifyInput &input = InputFor(bits);
    uint8_t output[128];
    AddHeap(entries, "verify" + std::to_string(bits),
            [&] { return VexaVerifyWithRecord(input, output); });
  }
  const SoftToken &token = SoftToken::Get();
  if (token.Ready()) {
    uint8_t output[128];
    AddHeap(entries, "verify_token_key", [&] { return VexaVerifyWithTokenKey(output); });
    // The soft token's own share of that: the same key read directly.
    AddHeap(entries, "token_key_read_direct", [&] {
      uint8_t modulus[kTokenKeyBits / 8];
      uint8_t exponent[kTokenKeyBits / 8];
      CK_ULONG modulusLength = 0;
      CK_ULONG exponentLength = 0;
      return DirectGetPublicKey({token.Functions(), token.Slot()}, modulus, &modulusLength,
                                exponent, &exponentLength);
    });
  }

  // Measured once and subtracted from every stack figure.
  const std::size_t idle = StackReach([] { return true; });
  for (int bits : {1024, 2048}) {
    const VerifyInput &input = InputFor(bits);
    AddStack(
        entries, "verify" + std::to_string(bits),
        [&] {
          uint8_t output[128];
          return VexaVerifyWithRecord(input, output);
        },
        idle);
  }
  if (token.Ready()) {
    AddStack(
        entries, "verify_token_key",
        [] {
          uint8_t output[128];
          return VexaVerifyWithTokenKey(output);
        },
        idle);
  }
  AddResident(entries, program);
  return entries;
}

int RunResidentProbe() {
  // The probe gets a fresh store folder through the environment before the library is loaded, and
  // removes the folder at the end.
  const std::string folder = MakeStoreFolder();
  if (folder.empty()) return 1;
  setenv("VEXA_SOFTTOKEN_DIR", folder.c_str(), 1);
  // The four samples bracket loading, initialising and the first verification. They are printed
  // only when every step succeeded; otherwise the status stays 1.
  const long before = Resident();
  void *library = dlopen(VEXA_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  const long loaded = Resident();
  using Initialize = int32_t (*)(void **);
  using Finalize = int32_t (*)();
  using Verify = int32_t (*)(void *, const char *, uint32_t, const uint8_t *, const uint8_t *,
                             uint32_t, uint8_t *, uint32_t *);
  auto initialize = library != nullptr
                        ? reinterpret_cast<Initialize>(dlsym(library, "VEXA_Initialize"))
                        : nullptr;
  auto finalize =
      library != nullptr ? reinterpret_cast<Finalize>(dlsym(library, "VEXA_Finalize")) : nullptr;
  auto verify =
      library != nullptr ? reinterpret_cast<Verify>(dlsym(library, "VEXA_Verify")) : nullptr;
  void *handle = nullptr;
  int status = 1;
  if (initialize != nullptr && finalize != nullptr && verify != nullptr &&
      initialize(&handle) == 0) {
    const long bound = Resident();
    // A 1024-bit record whose modulus is all ones but the last bit, exponent
    // 65537, and a value below it.
    uint8_t record[516] = {};
    std::memset(record + 4 + 128, 0xFF, 127);
    record[4 + 255] = 0xFD;
    record[513] = 0x01;
    record[515] = 0x01;
    uint8_t value[128] = {};
    value[127] = 2;
    uint8_t output[128];
    uint32_t outputLength = 0;
    if (verify(nullptr, "", 0, record, value, sizeof value, output, &outputLength) == 0) {
      std::printf("%ld %ld %ld %ld\n", before, loaded, bound, Resident());
      status = 0;
    }
    // Finalize runs only after a successful initialise, whether or not the verification passed.
    finalize();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}

}  // namespace vexa::bench
