#pragma once

#include <string>
#include <vector>

#include "native/network_adapter_class.h"

namespace corvane::native {

// A fixed list for tests; `failure`, when not empty, is thrown instead.
class FixedNetworkAdapterClass final : public NetworkAdapterClass {
 public:
  explicit FixedNetworkAdapterClass(std::vector<NetworkClassEntry> entries = {},
                                    std::string failure = {})
      : entries_(std::move(entries)), failure_(std::move(failure)) {}
  std::vector<NetworkClassEntry> ListEntries() override;

 private:
  std::vector<NetworkClassEntry> entries_;
  std::string failure_;
};

}  // namespace corvane::native
