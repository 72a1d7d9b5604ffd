#pragma once

#include <stdexcept>

namespace corvane::parser {

// A configuration, document or share link that cannot be used. The message is
// shown to the user and quoted in backend error texts, so it never carries the
// configuration itself.
class VpnConfigFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::parser
