#include "service/engines/engine_document_paths.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace corvane::service {
namespace {

using Json = nlohmann::json;

enum class Use { None, Input, Output };

bool EndsWith(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The components of a path split at either separator; false when one is "..".
bool Components(const std::string &path, std::vector<std::string> &parts) {
  std::string part;
  auto flush = [&] {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush();
}

bool Inside(const std::string &path, const std::string &folder) {
  if (folder.empty() || path.empty() || path.front() != '/') return false;
  std::vector<std::string> pathParts, folderParts;
  if (!Components(path, pathParts) || !Components(folder, folderParts)) return false;
  if (pathParts.size() <= folderParts.size()) return false;
  for (size_t i = 0; i < folderParts.size(); ++i) {
    if (pathParts[i] != folderParts[i]) return false;
  }
  return true;
}

class Checker {
 public:
  Checker(EngineDocumentKind kind, const std::string &dataFolder, const std::string &installFolder)
      : kind_(kind), dataFolder_(dataFolder), installFolder_(installFolder) {}

  // The first refused path, or nothing.
  bool Walk(const Json &value, const std::string &key, const std::string &parentKey,
            std::string &refused) {
    if (value.is_object()) {
      for (const auto &[name, member] : value.items()) {
        if (!Walk(member, name, key, refused)) return false;
      }
      return true;
    }
    if (value.is_array()) {
      // Items of an array stand under the array's own key.
      for (const auto &item : value) {
        if (!Walk(item, key, parentKey, refused)) return false;
      }
      return true;
    }
    if (!value.is_string()) return true;
    const std::string &text = value.get_ref<const std::string &>();
    if (kind_ == EngineDocumentKind::Xray && text.rfind("ext:", 0) == 0) {
      // "ext:<file>:<list>" reads a data file from the engine's asset folder.
      const std::string file = text.substr(4, text.find(':', 4) - 4);
      if (!Allowed(file, Use::Input)) return Refuse(text, refused);
    }
    const Use use = UseOf(key, parentKey, text);
    if (use != Use::None && !Allowed(text, use)) return Refuse(text, refused);
    return true;
  }

 private:
  static bool Refuse(const std::string &text, std::string &refused) {
    refused = text;
    return false;
  }

  Use UseOf(const std::string &key, const std::string &parentKey, const std::string &text) const {
    if (text.empty()) return Use::None;
    if (kind_ == EngineDocumentKind::SingBox) {
      if (key == "output" && parentKey == "log") return Use::Output;
      if (key == "path" && parentKey == "cache_file") return Use::Output;
      if (EndsWith(key, "_path")) return Use::Input;
      if (key == "path" &&
          (parentKey == "rule_set" || parentKey == "geoip" || parentKey == "geosite")) {
        return Use::Input;
      }
      if (key == "external_ui") return Use::Input;
      return Use::None;
    }
    if ((key == "access" || key == "error") && parentKey == "log") {
      return text == "none" ? Use::None : Use::Output;
    }
    if (EndsWith(key, "File")) return Use::Input;
    return Use::None;
  }

  // Relative names resolve in the engine's working folder, the install folder.
  bool Allowed(const std::string &path, Use use) const {
    std::vector<std::string> parts;
    if (!Components(path, parts) || parts.empty()) return false;
    if (path.front() != '/' && path.front() != '\\') return use == Use::Input;
    if (Inside(path, dataFolder_)) return true;
    return use == Use::Input && Inside(path, installFolder_);
  }

  EngineDocumentKind kind_;
  const std::string &dataFolder_;
  const std::string &installFolder_;
};

}  // namespace

bool CheckEngineDocumentPaths(EngineDocumentKind kind, const std::string &engineName,
                              const std::string &document, const std::string &dataFolder,
                              const std::string &installFolder, std::string &error) {
  const Json parsed = Json::parse(document, nullptr, false);
  if (parsed.is_discarded()) {
    error = "The " + engineName + " configuration is not a JSON document the service can check.";
    return false;
  }
  std::string refused;
  if (!Checker(kind, dataFolder, installFolder).Walk(parsed, "", "", refused)) {
    error = "The " + engineName +
            " configuration names a file outside the folders the service keeps for it: " + refused +
            ".";
    return false;
  }
  return true;
}

}  // namespace corvane::service
