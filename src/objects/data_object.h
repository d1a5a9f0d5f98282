// What the data-object operations share: the traced session open, the
// search for a data object by its label, and the buffer a value is read into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "binding/pkcs11.h"
#include "binding/session.h"
#include "binding/wipe.h"
#include "vexa_tk.h"

namespace vexa::objects {

inline constexpr CK_OBJECT_CLASS kDataClass = CKO_DATA;

// C_OpenSession; a failure is traced as "      ------>C_OpenSession" with
// the dump of its result. True when the session is open.
bool OpenTraced(binding::Session &session) noexcept;

// The search by the template CKA_CLASS = CKO_DATA, then CKA_LABEL = the
// label's bytes without the terminator, for at most `capacity` handles. The
// token matches labels byte for byte, case included.
binding::FindResult FindByLabel(
    binding::Session &session, const char *label, CK_OBJECT_HANDLE *handles, CK_ULONG capacity,
    binding::FindMode mode = binding::FindMode::kStopAfterFailedInit) noexcept;

// The largest value the library reads from a data object.
inline constexpr std::size_t kValueBufferSize = VEXA_READ_DATA_MAX;

// A value read from the token on its way to the caller or back to the token.
// Only the first `room` bytes, the room the module is given, are zeroed
// before the read and wiped when this goes; the bytes after them that a copy
// takes are zeroed on the way out. So a short value is followed by zeros and
// never by an earlier call's bytes, without clearing and wiping the whole
// buffer in every call. `room` is at most kValueBufferSize.
class ValueBuffer {
 public:
  explicit ValueBuffer(std::size_t room) noexcept : room_(room) { std::memset(bytes_, 0, room_); }
  ~ValueBuffer() { binding::SecureWipe(bytes_, room_); }
  ValueBuffer(const ValueBuffer &) = delete;
  ValueBuffer &operator=(const ValueBuffer &) = delete;

  uint8_t *Bytes() noexcept { return bytes_; }
  // The first `count` bytes, those after the room zeroed.
  const uint8_t *First(std::size_t count) noexcept {
    if (count > room_) std::memset(bytes_ + room_, 0, count - room_);
    return bytes_;
  }

 private:
  uint8_t bytes_[kValueBufferSize];
  std::size_t room_;
};

}  // namespace vexa::objects
