#pragma once

#include <QCoroTask>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::home {

// A failed name lookup; the text says why.
class HostLookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks up the IPv4 addresses of host names without blocking the event loop.
class HostAddressResolver {
 public:
  virtual ~HostAddressResolver() = default;

  // The addresses in dotted form; an empty list when the name has none. Raises
  // HostLookupError when the lookup fails.
  virtual QCoro::Task<std::vector<std::string>> lookupIpv4(std::string hostName) = 0;

  // The system resolver, through Qt's host lookup.
  static std::shared_ptr<HostAddressResolver> system();
};

}  // namespace corvane::home
