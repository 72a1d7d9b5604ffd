#pragma once

#include <stdexcept>

namespace corvane::storage {

// A platform store failed to read or write; the text says which file and why, never a value.
class StorageException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::storage
