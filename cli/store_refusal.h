// What `vexa` says when the soft token refuses its store: which folder and
// file, which setting chose them, what it sees there, and what to do.
#pragma once

#include <string>

namespace vexa::cli {

// For a failed VEXA_Initialize (C_Initialize, -2) with the soft token that
// comes with the library bound: the whole message.
std::string StoreRefusal();

}  // namespace vexa::cli
