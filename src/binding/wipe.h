// Overwrites memory that held secrets with zeros in a way the optimiser
// cannot drop, a machine word at a time where the buffer allows it.
#pragma once

#include <cstddef>

namespace vexa::binding {

void SecureWipe(void *data, std::size_t length) noexcept;

}  // namespace vexa::binding
