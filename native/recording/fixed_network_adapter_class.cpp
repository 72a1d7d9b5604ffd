/*
 * Answers each call with a fresh copy, so callers may change the result freely.
 */
#include "native/recording/fixed_network_adapter_class.h"

#include <stdexcept>

namespace corvane::native {

std::vector<NetworkClassEntry> FixedNetworkAdapterClass::ListEntries() {
  if (!failure_.empty()) throw std::runtime_error(failure_);
  return entries_;
}

}  // namespace corvane::native
