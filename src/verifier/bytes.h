// Byte filling and copying for the verifier's working memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::verifier {

// Fills `count` bytes at `address` with `value`; a count of 0 does nothing.
// The stores are never dropped by the optimiser, even on memory that is not
// read again, so this is the one scrub for temporaries that held key-derived
// values. It writes whole machine words where the buffer allows it.
void WipeBytes(void *address, uint8_t value, std::size_t count) noexcept;

// Sets `count` bytes to zero: the start of a temporary. It goes through the
// same call the optimiser cannot see through as WipeBytes with a non-zero
// value, so its stores are kept too, but it is not the scrub: it tells no
// wipe observer. Faster than the string stores a compiler writes for an
// initialiser of a few hundred bytes.
void ClearBytes(void *address, std::size_t count) noexcept;

// Copies `count` bytes; a count of 0 does nothing. The two ranges must not
// overlap.
void CopyBytes(void *destination, const void *source, std::size_t count) noexcept;

}  // namespace vexa::verifier
