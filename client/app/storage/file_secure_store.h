#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "client/app/storage/secure_store.h"

namespace corvane::storage {

// The secure store of this machine: `secure_storage.json` beside the preferences, mode 0600,
// replaced atomically. A damaged file reads as empty and is replaced by the next write.
class FileSecureStore : public SecureStore {
 public:
  static constexpr std::string_view kFileName = "secure_storage.json";

  explicit FileSecureStore(std::filesystem::path appSupportFolder);

  std::optional<std::string> read(const std::string &key) override;
  void write(const std::string &key, const std::string &value) override;
  void remove(const std::string &key) override;
  std::vector<std::string> keys() override;
  void removeAll() override;

  const std::filesystem::path &filePath() const { return path_; }

 private:
  void persist(const std::map<std::string, std::string> &next);

  std::filesystem::path path_;
  std::map<std::string, std::string> values_;
};

}  // namespace corvane::storage
