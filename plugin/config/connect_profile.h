#pragma once

#include <string>
#include <vector>

namespace corvane::plugin {

// The profile of one connect call, read from the "profile" map of its
// arguments. The configuration checks and generators read it by reference.
struct ConnectProfile {
  std::string id;
  std::string name = "Imported profile";
  std::string protocol = "singBox";
  std::string country = "Unknown";
  std::string city = "Unknown";
  std::string rawConfig;
  std::vector<std::string> dnsServers;
};

}  // namespace corvane::plugin
