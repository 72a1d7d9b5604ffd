#include "service/engines/engine_document_paths.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "native/ip_address.h"

namespace corvane::service {
namespace {

using Json = nlohmann::json;

enum class Use { None, Input, Output };

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The engines decode their documents with Go's JSON package, which takes a
// member for a field when the names are equal under simple Unicode case
// folding. The field names are ASCII, and the only other characters that fold
// to an ASCII letter are U+017F (long s, folds with s) and U+212A (Kelvin
// sign, folds with k); so names folded this way are equal exactly when an
// engine takes them for the same field.
std::string Fold(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (name.substr(i, 2) == "\xC5\xBF") {
      folded += 's';
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      folded += 'k';
      i += 2;
    } else {
      folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return folded;
}

// Loopback only, in the forms the engines parse: an IPv4 address of 127/8 or ::1.
bool IsLoopback(const std::string &address) {
  const auto bytes = native::ParseIpAddress(address);
  if (!bytes) return false;
  if (bytes->size() == 4) return (*bytes)[0] == 127;
  static const std::vector<unsigned char> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
  return *bytes == kLoopback6;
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

// Socket paths and abstract socket names, as Xray takes them where an address may stand.
bool IsSocketForm(std::string_view text) {
  return IsAbsolute(text) || (!text.empty() && text.front() == '@') ||
         text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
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

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string &a, const std::string &b, PathRules rules) {
  if (rules == PathRules::Posix) return a == b;
  // NTFS compares names through its own upper-case table; for ASCII that is this. A
  // non-ASCII letter in another case reads as another name here: refused, never let in.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// A name Win32 opens as the file it spells: no stream (":"), no wildcard, no control
// character, no trailing dot or blank (dropped on open, so ".. " would be ".."), and no
// device name, which opens the device in any folder and with any extension.
bool PlainWindowsName(const std::string &name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":*?\"<>|", c) != nullptr) {
      return false;
    }
  }
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base) c = AsciiUpper(c);
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *device : kDevices) {
    if (base == device) return false;
  }
  // COM0-9 and LPT0-9, the superscript digits included.
  if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    const std::string digit = base.substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
        digit == "\xc2\xb2" || digit == "\xc2\xb3") {
      return false;
    }
  }
  return true;
}

// "C:\" or "C:/" and on: the only absolute form that names a local folder. Rooted ("\x"),
// drive-relative ("C:x"), UNC and device ("\\?\", "\\.\") forms never do.
bool DriveRooted(std::string_view path) {
  return path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

bool Inside(std::string_view path, const std::string &folder, PathRules rules) {
  if (folder.empty() || path.empty()) return false;
  if (rules == PathRules::Posix ? path.front() != '/' || folder.front() != '/'
                                : !DriveRooted(path) || !DriveRooted(folder)) {
    return false;
  }
  std::vector<std::string> pathParts, folderParts;
  if (!Components(path, pathParts) || !Components(folder, folderParts)) return false;
  if (pathParts.size() <= folderParts.size()) return false;
  for (size_t i = 0; i < folderParts.size(); ++i) {
    if (!SameName(pathParts[i], folderParts[i], rules)) return false;
  }
  if (rules == PathRules::Windows) {
    for (size_t i = folderParts.size(); i < pathParts.size(); ++i) {
      if (!PlainWindowsName(pathParts[i])) return false;
    }
  }
  return true;
}

// Deeper than any engine document needs, and the same bound the channel codec keeps.
constexpr std::size_t kMaxDocumentDepth = 128;

enum class Refusal { None, File, Control, Listener, Unreadable };

// Reads the document as a stream of events, so no depth of nesting costs
// stack, and checks every string against the member that holds it.
class Checker : public nlohmann::json_sax<Json> {
 public:
  Checker(EngineDocumentKind kind, const std::string &dataFolder, const std::string &installFolder,
          PathRules rules)
      : kind_(kind), rules_(rules), dataFolder_(dataFolder), installFolder_(installFolder) {}

  Refusal refusal = Refusal::None;
  // What was refused: the path, member or address.
  std::string refused;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t &) override { return Value(); }
  bool binary(binary_t &) override { return Value(); }

  bool string(string_t &text) override {
    const auto [key, parentKey] = Place();
    if (Frame *listener = ListenerAround(); listener != nullptr) {
      if (key == "listen") listener->listen = text;
      if (key == TypeMember()) listener->type = text;
    }
    if (IsRealityTarget(key, parentKey) && IsSocketForm(text)) {
      return Refuse(Refusal::Listener, text);
    }
    if (!Allowed(text, key, parentKey)) return Refuse(Refusal::File, text);
    return true;
  }

  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }

  bool end_object() override {
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    // An inbound listens on every address unless it names one; the tunnel's
    // own inbound listens on none.
    if (frame.listener) {
      const bool tun =
          kind_ == EngineDocumentKind::SingBox ? frame.type == "tun" : Lower(frame.type) == "tun";
      if (frame.hasListen ? !IsLoopback(frame.listen) && !IsSocketForm(frame.listen) : !tun) {
        return Refuse(Refusal::Listener,
                      frame.hasListen ? frame.listen : std::string("no listen address"));
      }
    }
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }

  bool key(string_t &name) override {
    Frame &frame = frames_.back();
    frame.pendingKey = Fold(name);
    // An engine may keep the first copy of a member or merge the copies, so a
    // check of the last copy alone proves nothing.
    if (!frame.names.insert(frame.pendingKey).second) {
      refusal = Refusal::Unreadable;
      return false;
    }
    if (IsControlMember(frame.pendingKey, frame)) return Refuse(Refusal::Control, name);
    if (frame.listener && frame.pendingKey == "listen") frame.hasListen = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    if (refusal == Refusal::None) refusal = Refusal::Unreadable;
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    std::string key;        // the member the container stands under
    std::string parentKey;  // the member around that one
    std::string pendingKey;
    std::set<std::string> names;
    // An inbound (or a sing-box service): an object right in the top-level list.
    bool listener = false;
    bool hasListen = false;
    std::string listen;
    std::string type;
  };

  bool Refuse(Refusal why, std::string what) {
    refusal = why;
    refused = std::move(what);
    return false;
  }

  bool Value() {
    // A listen address that is no text is none the check can read.
    if (Frame *listener = ListenerAround(); listener != nullptr && Place().first == "listen") {
      return Refuse(Refusal::Listener, "a listen address that is not text");
    }
    return true;
  }

  const char *TypeMember() const {
    return kind_ == EngineDocumentKind::SingBox ? "type" : "protocol";
  }

  // The inbound whose own member the current value is.
  Frame *ListenerAround() {
    if (frames_.empty() || !frames_.back().listener) return nullptr;
    return &frames_.back();
  }

  // Members that open a control interface of the engine or run a program.
  bool IsControlMember(const std::string &name, const Frame &frame) const {
    const bool topLevel = frames_.size() == 1;
    if (kind_ == EngineDocumentKind::SingBox) {
      // The tor outbound's program, its arguments and its torrc options
      // (which start transport plugins) are all programs run as the service.
      if (name == "executable_path" || name == "extra_args" || name == "torrc") return true;
      return name == "clash_api" || name == "v2ray_api";
    }
    if (topLevel && (name == "api" || name == "inbound" || name == "inbounddetour")) return true;
    return frames_.size() == 2 && frame.key == "metrics" && name == "listen";
  }

  bool IsRealityTarget(const std::string &key, const std::string &parentKey) const {
    return kind_ == EngineDocumentKind::Xray && parentKey == "realitysettings" &&
           (key == "target" || key == "dest");
  }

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
      refusal = Refusal::Unreadable;
      return false;
    }
    if (Frame *listener = ListenerAround(); listener != nullptr && Place().first == "listen") {
      return Refuse(Refusal::Listener, "a listen address that is not text");
    }
    auto [key, parentKey] = Place();
    // Objects in the top-level inbounds (sing-box: and services) list.
    const bool listener = !array && frames_.size() == 2 && frames_[1].array &&
                          (frames_[1].key == "inbounds" ||
                           (kind_ == EngineDocumentKind::SingBox && frames_[1].key == "services"));
    Frame frame;
    frame.array = array;
    frame.key = std::move(key);
    frame.parentKey = std::move(parentKey);
    frame.listener = listener;
    frames_.push_back(std::move(frame));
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

  // Every member that names a file is taken for one the engine may write,
  // except the few it only reads: certificates, keys and local rule sets.
  Use UseOf(const std::string &key, const std::string &parentKey, const std::string &text) const {
    if (text.empty()) return Use::None;
    if (kind_ == EngineDocumentKind::SingBox) {
      static const std::set<std::string, std::less<>> kReadOnly = {
          "certificate_path", "key_path", "client_certificate_path", "client_key_path",
          "private_key_path"};
      if (kReadOnly.count(key) != 0) return Use::Input;
      if (key == "path" && parentKey == "rule_set") return Use::Input;
      if (key == "output" && parentKey == "log") return Use::Output;
      if (key == "path" &&
          (parentKey == "cache_file" || parentKey == "geoip" || parentKey == "geosite")) {
        return Use::Output;
      }
      if (EndsWith(key, "_path") || EndsWith(key, "_directory") || EndsWith(key, "_file") ||
          key == "external_ui") {
        return Use::Output;
      }
      return Use::None;
    }
    // Only "none" in these exact letters turns a log off; any other text is a file.
    if ((key == "access" || key == "error") && parentKey == "log") {
      return text == "none" ? Use::None : Use::Output;
    }
    if (key == "certificatefile" || key == "keyfile") return Use::Input;
    if (EndsWith(key, "file") || key == "masterkeylog") return Use::Output;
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
    if (!IsAbsolute(path)) {
      if (use != Use::Input || path.find(':') != std::string_view::npos) return false;
      return rules_ == PathRules::Posix ||
             std::all_of(parts.begin(), parts.end(), PlainWindowsName);
    }
    if (Inside(path, dataFolder_, rules_)) return true;
    return use == Use::Input && Inside(path, installFolder_, rules_);
  }

  EngineDocumentKind kind_;
  PathRules rules_;
  const std::string &dataFolder_;
  const std::string &installFolder_;
  std::vector<Frame> frames_;
};

}  // namespace

bool CheckEngineDocumentPaths(EngineDocumentKind kind, const std::string &engineName,
                              const std::string &document, const std::string &dataFolder,
                              const std::string &installFolder, std::string &error,
                              PathRules rules) {
  Checker checker(kind, dataFolder, installFolder, rules);
  const bool complete = Json::sax_parse(document, &checker, Json::input_format_t::json, true);
  const std::string subject = "The " + engineName + " configuration ";
  switch (checker.refusal) {
    case Refusal::File:
      error = subject +
              "names a file outside the folders the service keeps for it: " + checker.refused + ".";
      return false;
    case Refusal::Control:
      error = subject + "opens a control interface or runs a program: " + checker.refused + ".";
      return false;
    case Refusal::Listener:
      error = subject + "listens or connects beyond loopback: " + checker.refused + ".";
      return false;
    case Refusal::Unreadable:
    case Refusal::None:
      break;
  }
  if (!complete || checker.refusal == Refusal::Unreadable) {
    error = subject + "is not a JSON document the service can check.";
    return false;
  }
  return true;
}

}  // namespace corvane::service
