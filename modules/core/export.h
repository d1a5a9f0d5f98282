// Marks the two symbols a stand-in module exports; everything else is
// hidden.
#pragma once

#if defined(_WIN32)
#define VEXA_MODULE_EXPORT __declspec(dllexport)
#else
#define VEXA_MODULE_EXPORT __attribute__((visibility("default")))
#endif
