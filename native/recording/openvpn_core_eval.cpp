/*
 * Reads the text of an OpenVPN profile and judges it without connecting, giving an EvalConfig that
 * is either filled in or carries an error and its message. ReadLines sorts the text into
 * directives, inline blocks and remotes of a local Profile; a <connection> block goes through
 * ReadConnection, which calls ReadLines again on the block's text. ReadOpenVpnProfile runs that
 * pass first, since the later checks query the finished Profile. The checks then run in a fixed
 * order and the first failure decides the message, so reordering them changes what a user sees for
 * a profile with several mistakes.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "native/openvpn_core.h"

namespace corvane::native::ClientAPI {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 have to pass
  // through unsigned char first.
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// One meaning of white space for trimming lines and splitting them into
// words, so a line that trims to something always has a first word.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Runs of white space count as one separator, and leading or trailing white space gives no empty
// words. There is no quoting: a quoted value with a space in it becomes two words.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

struct Directive {
  std::string name;  // lower case
  std::vector<std::string> args;
};

struct Remote {
  std::string host;
  std::string port;
  std::string proto;
};

// Everything one parsing pass collects. A non-empty error means parsing stopped early and the
// other fields are incomplete.
struct Profile {
  std::vector<Directive> directives;
  // Keyed by lower-case tag. A repeated tag replaces the earlier text, whereas repeated directives
  // are all kept in order.
  std::map<std::string, std::string> blocks;
  std::vector<Remote> remotes;
  std::string error;

  // Returns the first directive of that name, so an earlier line wins over a later one. The name
  // must be given in lower case, and the pointer is good only while directives is not changed.
  const Directive *Find(std::string_view name) const {
    for (const auto &directive : directives) {
      if (directive.name == name) return &directive;
    }
    return nullptr;
  }
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  bool HasBlock(const std::string &tag) const { return blocks.count(tag) != 0; }
};

void ReadLines(std::string_view text, Profile &profile, bool inConnection);

// A <connection> block's remotes take the block's own port and transport.
void ReadConnection(std::string_view text, Profile &profile) {
  Profile block;
  // The block is parsed into a Profile of its own, so its port and proto lines apply to its own
  // remotes and do not become defaults for the whole profile.
  ReadLines(text, block, true);
  if (!block.error.empty()) {
    profile.error = block.error;
    return;
  }
  for (auto remote : block.remotes) {
    // The member pointers let one loop fill both fields. A value on the remote line itself wins:
    // with "remote gw 443" and a block holding "port 1194" and "proto tcp", the port stays 443 and
    // the transport becomes tcp.
    for (const auto &[name, field] :
         {std::pair{"port", &Remote::port}, {"proto", &Remote::proto}}) {
      const Directive *directive = block.Find(name);
      if ((remote.*field).empty() && directive != nullptr && !directive->args.empty()) {
        remote.*field = directive->args[0];
      }
    }
    profile.remotes.push_back(std::move(remote));
  }
}

// Reads directives and inline blocks. Remotes inside <connection> blocks count
// where the block stands, so the first remote of the profile comes first.
void ReadLines(std::string_view text, Profile &profile, bool inConnection) {
  std::size_t position = 0;
  std::string openTag;
  std::string blockText;
  // The bound is inclusive because position may equal the size after a final line break; that last
  // pass sees an empty line. Without a final line break, position ends one past the size and the
  // loop stops.
  while (position <= text.size() && profile.error.empty()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(position, end - position));
    position = end + 1;
    // Inside a block nothing is interpreted until the closing tag, so comment marks and directive
    // names there are plain content. For <connection> the stored text gets its meaning when
    // ReadConnection parses it.
    if (!openTag.empty()) {
      if (line == "</" + openTag + ">") {
        if (openTag == "connection") {
          ReadConnection(blockText, profile);
        } else {
          profile.blocks[openTag] = blockText;
        }
        openTag.clear();
        blockText.clear();
      } else {
        // Lines are stored trimmed and each ends in a line break, whatever line endings the
        // profile used. CredentialsInline relies on this form.
        blockText.append(line).append("\n");
      }
      continue;
    }
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // The length test keeps "<>" from opening a block with an empty name, which would look the
    // same as no open block.
    if (line.size() > 2 && line.front() == '<' && line.back() == '>' && line[1] != '/') {
      openTag = Lower(line.substr(1, line.size() - 2));
      // Refusing the nested tag also limits the recursion between ReadLines and ReadConnection to
      // one level.
      if (inConnection && openTag == "connection") {
        profile.error = "option_error: <connection> blocks cannot be nested";
        return;
      }
      continue;
    }
    auto words = Words(line);
    if (words.empty()) continue;
    Directive directive{Lower(words.front()), {words.begin() + 1, words.end()}};
    if (directive.name == "remote") {
      if (directive.args.empty()) {
        profile.error = "option_error: remote needs a host name";
        return;
      }
      // Port and transport stay empty when not given. Empty means undecided: the enclosing block
      // may fill them, and after that the profile's defaults apply.
      profile.remotes.push_back({directive.args[0],
                                 directive.args.size() > 1 ? directive.args[1] : "",
                                 directive.args.size() > 2 ? directive.args[2] : ""});
    }
    profile.directives.push_back(directive);
  }
  // An error found earlier is kept, since it is the one that stopped the reading.
  if (!openTag.empty() && profile.error.empty()) {
    profile.error = "option_error: inline block <" + openTag + "> is not closed";
  }
}

// Maps a proto word in any letter case to its display text, so "tcp4-client" gives "TCPv4". On an
// unknown word it returns false and leaves text as it was.
bool TransportText(const std::string &proto, std::string &text) {
  static const std::map<std::string, std::string> kTransports = {
      {"udp", "UDP"},        {"udp4", "UDPv4"},        {"udp6", "UDPv6"},
      {"tcp", "TCP"},        {"tcp4", "TCPv4"},        {"tcp6", "TCPv6"},
      {"tcp-client", "TCP"}, {"tcp4-client", "TCPv4"}, {"tcp6-client", "TCPv6"},
  };
  const auto it = kTransports.find(Lower(proto));
  if (it == kTransports.end()) return false;
  text = it->second;
  return true;
}

bool ValidPort(const std::string &port) {
  // The limit of five digits keeps std::stoi within range, as the largest value it can meet is
  // 99999. So "65535" passes, while "0", "65536" and "+80" fail.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int value = std::stoi(port);
  return value > 0 && value <= 65535;
}

bool IsAeadCipher(const std::string &cipher) {
  const std::string upper = Upper(cipher);
  return upper.ends_with("-GCM") || upper == "CHACHA20-POLY1305";
}

bool IsLegacyCipher(const std::string &cipher) {
  static const char *kLegacy[] = {"BF-CBC",   "DES-CBC",   "DES-EDE-CBC", "DES-EDE3-CBC",
                                  "DESX-CBC", "CAST5-CBC", "RC2-CBC",     "RC2-40-CBC"};
  const std::string upper = Upper(cipher);
  return std::any_of(std::begin(kLegacy), std::end(kLegacy),
                     [&](const char *name) { return upper == name; });
}

// Empty items are dropped: "A::B" gives A and B, and ":" gives an empty list, which callers must
// expect.
std::vector<std::string> SplitCiphers(const std::string &list) {
  std::vector<std::string> ciphers;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) ciphers.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return ciphers;
}

// The data-channel ciphers the profile may end up with.
std::vector<std::string> DataCiphers(const Profile &profile) {
  // The lists take precedence over a single cipher line, and data-ciphers over ncp-ciphers. A list
  // that is present but names nothing still wins and returns empty, without falling back to the
  // default below.
  for (const char *name : {"data-ciphers", "ncp-ciphers"}) {
    const Directive *directive = profile.Find(name);
    if (directive != nullptr && !directive->args.empty()) return SplitCiphers(directive->args[0]);
  }
  const Directive *cipher = profile.Find("cipher");
  if (cipher != nullptr && !cipher->args.empty()) return {cipher->args[0]};
  return {"AES-256-GCM"};
}

// Returns the first reason that rules out data channel offload, or an empty string when there is
// none.
std::string DcoIncompatibility(const Profile &profile) {
  // A bare comp-lzo line turns compression on, but a bare compress line does not, which is why the
  // two tests treat missing arguments differently.
  const Directive *lzo = profile.Find("comp-lzo");
  const Directive *compress = profile.Find("compress");
  if ((lzo != nullptr && (lzo->args.empty() || Lower(lzo->args[0]) != "no")) ||
      (compress != nullptr && !compress->args.empty() && Lower(compress->args[0]) != "stub" &&
       Lower(compress->args[0]) != "stub-v2")) {
    return "compression is not supported with data channel offload";
  }
  if (profile.Has("fragment")) return "fragment is not supported with data channel offload";
  const auto ciphers = DataCiphers(profile);
  if (ciphers.empty()) return "no data channel cipher";
  // One AEAD cipher in the list is enough: "AES-256-CBC:AES-256-GCM" passes, while "AES-256-CBC"
  // alone is reported by name.
  if (std::none_of(ciphers.begin(), ciphers.end(), IsAeadCipher)) {
    return "data channel cipher " + ciphers.front() + " is not an AEAD cipher";
  }
  return {};
}

// Certificates and keys must come inline: the profile is all the library gets.
std::string FileReferenceError(const Profile &profile) {
  for (const char *tag :
       {"ca", "cert", "key", "pkcs12", "tls-auth", "tls-crypt", "tls-crypt-v2", "extra-certs"}) {
    const Directive *directive = profile.Find(tag);
    // A file name is tolerated when the matching inline block exists, wherever it stands in the
    // profile. This is why the check waits until all lines are read.
    if (directive != nullptr && !directive->args.empty() && !profile.HasBlock(tag) &&
        directive->args[0] != "[inline]") {
      return std::string("option_error: ") + tag + " refers to the file " + directive->args[0] +
             "; embed it as an inline <" + tag + "> block";
    }
  }
  return {};
}

// True when the block has a non-empty first line and something after it, as in "user\npass\n".
// With "user\n" the first line break is the last character, so the password is missing and the
// result is false.
bool CredentialsInline(const Profile &profile) {
  const auto it = profile.blocks.find("auth-user-pass");
  if (it == profile.blocks.end()) return false;
  const std::string &text = it->second;
  const std::size_t lineEnd = text.find('\n');
  return lineEnd != std::string::npos && lineEnd > 0 && lineEnd + 1 < text.size();
}

EvalConfig Failed(std::string message) {
  EvalConfig evaluation;
  evaluation.error = true;
  evaluation.message = std::move(message);
  return evaluation;
}

}  // namespace

EvalConfig ReadOpenVpnProfile(const Config &config) {
  if (Trim(config.content).empty()) return Failed("option_error: the profile is empty");
  Profile profile;
  ReadLines(config.content, profile, false);
  if (!profile.error.empty()) return Failed(profile.error);

  // Walks every directive instead of using Find, so a tap device on a later dev line is caught
  // too.
  for (const auto &directive : profile.directives) {
    if (directive.args.empty()) continue;
    const std::string device = Lower(directive.args[0]);
    if ((directive.name == "dev" && device.starts_with("tap")) ||
        (directive.name == "dev-type" && device == "tap")) {
      return Failed("option_error: only layer 3 tun devices are supported");
    }
  }
  if (profile.remotes.empty()) return Failed("option_error: remote option not specified");
  const Directive *portDirective = profile.Find("port");
  const Directive *protoDirective = profile.Find("proto");
  const std::string defaultPort =
      portDirective != nullptr && !portDirective->args.empty() ? portDirective->args[0] : "1194";
  const std::string defaultProto =
      protoDirective != nullptr && !protoDirective->args.empty() ? protoDirective->args[0] : "udp";
  std::string firstProto;
  // Every remote is checked, not just the first, so one bad entry refuses the whole profile.
  for (const auto &remote : profile.remotes) {
    const std::string port = remote.port.empty() ? defaultPort : remote.port;
    if (!ValidPort(port)) return Failed("option_error: bad port number: " + port);
    std::string transport;
    const std::string proto = remote.proto.empty() ? defaultProto : remote.proto;
    if (!TransportText(proto, transport)) {
      return Failed("option_error: unknown transport protocol: " + proto);
    }
    // TransportText gives non-empty text on success, so this keeps the transport of the first
    // remote and ignores later ones.
    if (firstProto.empty()) firstProto = transport;
  }
  if (const std::string error = FileReferenceError(profile); !error.empty()) return Failed(error);
  if (!profile.HasBlock("ca") && !profile.HasBlock("pkcs12")) {
    return Failed("option_error: no CA certificate: the profile needs an inline <ca> block");
  }
  // A list of nothing but colons names no cipher at all; the program refuses it too.
  if (DataCiphers(profile).empty())
    return Failed("option_error: the data-ciphers list names no cipher");
  // A single legacy cipher in the list is enough to refuse the profile, even beside modern ones.
  if (!config.enableLegacyAlgorithms) {
    for (const auto &cipher : DataCiphers(profile)) {
      if (IsLegacyCipher(cipher)) {
        return Failed("option_error: cipher " + cipher +
                      " is a legacy algorithm and legacy algorithms are not enabled");
      }
    }
  }
  std::string driver;
  // Without a windows-driver line the driver stays empty and is accepted. A line with no value
  // also gives an empty driver but is refused by the test below.
  if (const Directive *windowsDriver = profile.Find("windows-driver"); windowsDriver != nullptr) {
    driver = windowsDriver->args.empty() ? std::string() : Lower(windowsDriver->args[0]);
    if (driver != "wintun" && driver != "tap-windows6" && driver != "ovpn-dco") {
      return Failed("option_error: unknown windows-driver: " + driver);
    }
  }

  EvalConfig evaluation;
  evaluation.remoteHost = profile.remotes.front().host;
  evaluation.remotePort =
      profile.remotes.front().port.empty() ? defaultPort : profile.remotes.front().port;
  evaluation.remoteProto = firstProto;
  evaluation.windowsDriver = driver;
  const bool asksForCredentials =
      profile.Has("auth-user-pass") || profile.HasBlock("auth-user-pass");
  // Automatic login holds when the profile never asks for credentials, or when the inline block
  // already supplies both lines.
  evaluation.autologin = !asksForCredentials || CredentialsInline(profile);
  evaluation.allowPasswordSave = !profile.Has("auth-nocache");
  // A certificate without its private key implies that the key is kept elsewhere; a pkcs12 block
  // can carry the key itself, so it rules this case out.
  evaluation.externalPki =
      profile.Has("management-external-key") ||
      (profile.HasBlock("cert") && !profile.HasBlock("key") && !profile.HasBlock("pkcs12"));
  const auto key = profile.blocks.find("key");
  // Both common PEM forms contain this word: the "BEGIN ENCRYPTED PRIVATE KEY" header and the
  // older "Proc-Type: 4,ENCRYPTED" line.
  evaluation.privateKeyPasswordRequired =
      key != profile.blocks.end() && key->second.find("ENCRYPTED") != std::string::npos;
  evaluation.dcoIncompatibilityReason = DcoIncompatibility(profile);
  evaluation.dcoCompatible = evaluation.dcoIncompatibilityReason.empty();
  return evaluation;
}

}  // namespace corvane::native::ClientAPI
