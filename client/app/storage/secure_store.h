#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/storage/storage_exception.h"

namespace corvane::storage {

// Credentials and private keys, kept apart from the preferences and protected by the
// platform: here a file only its user can read; on Windows the data-protection API.
// Every failure raises StorageException.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  virtual std::optional<std::string> read(const std::string &key) = 0;
  virtual void write(const std::string &key, const std::string &value) = 0;
  virtual void remove(const std::string &key) = 0;
  virtual std::vector<std::string> keys() = 0;
  virtual void removeAll() = 0;
};

}  // namespace corvane::storage
