#include "binding/token_binding.h"

namespace vexa::binding {

namespace {
TokenBinding binding;
}  // namespace

TokenBinding &Binding() noexcept { return binding; }

}  // namespace vexa::binding
