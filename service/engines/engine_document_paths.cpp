#include "service/engines/engine_document_paths.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

namespace corvane::service {
namespace {

using Json = nlohmann::json;

enum class Use { None, Input, Output };

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The engines match member names without regard to case, so the check does too.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Rooted, drive-letter ("C:\x", "C:x") and UNC forms all leave the working folder.
bool IsAbsolute(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// The components of a path split at either separator; false when one is "..".
bool Components(std::string_view path, std::vector<std::string> &parts) {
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

bool Inside(std::string_view path, const std::string &folder) {
  if (folder.empty() || path.empty() || path.front() != '/') return false;
  std::vector<std::string> pathParts, folderParts;
  if (!Components(path, pathParts) || !Components(folder, folderParts)) return false;
  if (pathParts.size() <= folderParts.size()) return false;
  for (size_t i = 0; i < folderParts.size(); ++i) {
    if (pathParts[i] != folderParts[i]) return false;
  }
  return true;
}

// Deeper than any engine document needs, and the same bound the channel codec keeps.
constexpr std::size_t kMaxDocumentDepth = 128;

// Reads the document as a stream of events, so no depth of nesting costs
// stack, and checks every string against the member that holds it.
class Checker : public nlohmann::json_sax<Json> {
 public:
  Checker(EngineDocumentKind kind, const std::string &dataFolder, const std::string &installFolder)
      : kind_(kind), dataFolder_(dataFolder), installFolder_(installFolder) {}

  // Set when the document names a path it may not; empty otherwise.
  std::string refused;
  // Set when the document is one the service does not take at all.
  bool unreadable = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }

  bool string(string_t &text) override {
    const auto [key, parentKey] = Place();
    if (!Allowed(text, key, parentKey)) {
      refused = text;
      return false;
    }
    return true;
  }

  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }

  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }

  bool key(string_t &name) override {
    Frame &frame = frames_.back();
    frame.pendingKey = Lower(name);
    // An engine may keep the first copy of a member or merge the copies, so a
    // check of the last copy alone proves nothing.
    if (!frame.names.insert(frame.pendingKey).second) {
      unreadable = true;
      return false;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    unreadable = true;
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    std::string key;        // the member the container stands under
    std::string parentKey;  // the member around that one
    std::string pendingKey;
    std::set<std::string> names;
  };

  // The member a value stands under and the one around it; items of an array
  // stand under the array's own member.
  std::pair<std::string, std::string> Place() const {
    if (frames_.empty()) return {};
    const Frame &top = frames_.back();
    if (top.array) return {top.key, top.parentKey};
    return {top.pendingKey, top.key};
  }

  bool Open(bool array) {
    if (frames_.size() >= kMaxDocumentDepth) {
      unreadable = true;
      return false;
    }
    auto [key, parentKey] = Place();
    frames_.push_back(Frame{array, std::move(key), std::move(parentKey), {}, {}});
    return true;
  }

  bool Allowed(const std::string &text, const std::string &key,
               const std::string &parentKey) const {
    if (kind_ == EngineDocumentKind::Xray && Lower(std::string_view(text).substr(0, 4)) == "ext:") {
      // "ext:<file>:<list>" reads a data file from the engine's asset folder;
      // the list's name follows the last colon.
      const std::string_view rest = std::string_view(text).substr(4);
      const auto colon = rest.rfind(':');
      if (!PathAllowed(rest.substr(0, colon), Use::Input)) return false;
    }
    const Use use = UseOf(key, parentKey, text);
    return use == Use::None || PathAllowed(text, use);
  }

  Use UseOf(const std::string &key, const std::string &parentKey, const std::string &text) const {
    if (text.empty()) return Use::None;
    if (kind_ == EngineDocumentKind::SingBox) {
      if (key == "output" && parentKey == "log") return Use::Output;
      if (key == "path" && parentKey == "cache_file") return Use::Output;
      if (key == "data_directory") return Use::Output;
      if (EndsWith(key, "_path")) return Use::Input;
      if (key == "path" &&
          (parentKey == "rule_set" || parentKey == "geoip" || parentKey == "geosite")) {
        return Use::Input;
      }
      if (key == "external_ui") return Use::Input;
      return Use::None;
    }
    if ((key == "access" || key == "error") && parentKey == "log") {
      return Lower(text) == "none" ? Use::None : Use::Output;
    }
    if (EndsWith(key, "file")) return Use::Input;
    // Listeners and fallbacks take a socket's path as well as an address; an
    // abstract socket ("@name") is no file.
    if ((key == "listen" || key == "dest" ||
         (key == "path" && (parentKey == "dssettings" || parentKey == "domainsocketsettings"))) &&
        (IsAbsolute(text) || text.find('/') != std::string::npos ||
         text.find('\\') != std::string::npos)) {
      return Use::Output;
    }
    return Use::None;
  }

  // Relative names resolve in the engine's working folder, the install folder.
  bool PathAllowed(std::string_view path, Use use) const {
    std::vector<std::string> parts;
    if (!Components(path, parts) || parts.empty()) return false;
    if (!IsAbsolute(path)) return use == Use::Input && path.find(':') == std::string_view::npos;
    if (Inside(path, dataFolder_)) return true;
    return use == Use::Input && Inside(path, installFolder_);
  }

  EngineDocumentKind kind_;
  const std::string &dataFolder_;
  const std::string &installFolder_;
  std::vector<Frame> frames_;
};

}  // namespace

bool CheckEngineDocumentPaths(EngineDocumentKind kind, const std::string &engineName,
                              const std::string &document, const std::string &dataFolder,
                              const std::string &installFolder, std::string &error) {
  Checker checker(kind, dataFolder, installFolder);
  const bool complete = Json::sax_parse(document, &checker, Json::input_format_t::json, true);
  if (!checker.refused.empty()) {
    error = "The " + engineName +
            " configuration names a file outside the folders the service keeps for it: " +
            checker.refused + ".";
    return false;
  }
  if (!complete || checker.unreadable) {
    error = "The " + engineName + " configuration is not a JSON document the service can check.";
    return false;
  }
  return true;
}

}  // namespace corvane::service
