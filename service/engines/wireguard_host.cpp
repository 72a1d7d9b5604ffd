/*
 * Runs one WireGuard tunnel inside the current process. The configuration file is read first,
 * because its keys decide which of two tunnel libraries is loaded; then the library's entry is
 * found and called, and its result becomes the exit code. The string helpers convert between UTF-8
 * and the UTF-16 the entries take. The engine that starts the tunnel service applies the same key
 * test to decide on its route and DNS steps, so a change to that test affects both sides.
 */
#include "service/engines/wireguard_host.h"

#include <optional>
#include <sstream>

#include "common/text/whitespace.h"
#include "native/files.h"
#include "native/paths.h"
#include "service/runtime_log.h"
#include "service/utf16.h"

namespace corvane::service {
namespace {

// Entries must be in lower case, because HasAmneziaParameters lowers the key it read and then
// compares for equality.
constexpr const char *kAmneziaKeys[] = {
    "jc",
    "jmin",
    "jmax",
    "s1",
    "s2",
    "s3",
    "s4",
    "h1",
    "h2",
    "h3",
    "h4",
    "i1",
    "i2",
    "i3",
    "i4",
    "i5",
    "headerprotectionkey",
    "contentpaddingaddition",
    "rekeyaftertime",
    "rekeytimeout",
    "rejectaftertime",
    "keepalivetimeout",
    "maxhandshakeattempts",
    "randomtrailers",
    "disablecookies",
};

std::string AsciiLower(std::string text) {
  for (char &c : text) {
    // Touches just A to Z, so the result does not depend on the locale; 32 is the distance between
    // the two cases in ASCII.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

}  // namespace

bool HasAmneziaParameters(const std::string &configuration) {
  std::istringstream lines(configuration);
  std::string raw;
  bool inInterface = false;
  while (std::getline(lines, raw)) {
    const std::string line(text::Trim(raw, text::Spaces::kAscii));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // "[ Interface ]" is accepted, as blanks and case are ignored. A header without its closing
      // bracket counts as some other section, so the lines under it are skipped until the next
      // header.
      const auto close = line.find(']');
      inInterface =
          close != std::string::npos &&
          AsciiLower(std::string(text::Trim(line.substr(1, close - 1), text::Spaces::kAscii))) ==
              "interface";
      continue;
    }
    // The same key name under a peer section does not count.
    if (!inInterface) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key =
        AsciiLower(std::string(text::Trim(line.substr(0, equals), text::Spaces::kAscii)));
    // The key alone decides: "Jc =" with no value is still a match.
    for (const char *amnezia : kAmneziaKeys) {
      if (key == amnezia) return true;
    }
  }
  return false;
}

std::string WideToUtf8(const std::u16string &text) {
  if (text.empty()) return {};
  std::string units;
  units.reserve(text.size() * 2);
  // Splits each unit into low byte, then high byte, the order DecodeUtf16Le takes: 0x20AC becomes
  // AC 20.
  for (char16_t unit : text) {
    units.push_back(static_cast<char>(unit & 0xFF));
    units.push_back(static_cast<char>(unit >> 8));
  }
  return DecodeUtf16Le(units).value_or("");
}

std::u16string Utf8ToWide(const std::string &text) {
  if (text.empty()) return {};
  const auto units = EncodeUtf16Le(text);
  if (!units) return {};
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < units->size(); i += 2) {
    // Going through unsigned char prevents sign extension. For the bytes AC 20, a signed 0xAC
    // would fill the upper bits with ones and spoil the unit instead of giving 0x20AC.
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>((*units)[i]) |
                                         (static_cast<unsigned char>((*units)[i + 1]) << 8)));
  }
  return wide;
}

bool ReadTextFile(const std::string &path, std::string &text) {
  std::error_code error;
  std::optional<std::string> head = native::ReadFileHead(path, kWireGuardReadLimitBytes + 1, error);
  if (!head) return false;
  text = std::move(*head);
  return true;
}

// Both slash kinds end the folder part, and just the last extension goes:
// "C:\vpn\home.office.conf" gives "home.office". A name without a dot is kept whole.
std::string TunnelNameFromPath(const std::string &path) {
  const auto slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int RunWireGuardTunnelService(const std::string &configPath,
                              const WireGuardHostDependencies &dependencies) {
  auto log = [&](const char *level, const std::string &text) {
    AppendRuntimeLog("WireGuard", level, text, *dependencies.environment, *dependencies.clock);
  };
  std::string text;
  // A file that cannot be read counts as a plain configuration, so the plain library is loaded and
  // receives the path.
  const bool amnezia = ReadTextFile(configPath, text) && HasAmneziaParameters(text);
  const std::string library =
      native::CombinePath(dependencies.serviceFolder, amnezia ? "awg-tunnel.dll" : "tunnel.dll");
  log("info", "Tunnel service starting: library=" + library +
                  ", amnezia=" + (amnezia ? "yes" : "no") + ", config=" + configPath);

  native::ErrorCode error = 0;
  // The library object lives until this function returns and so outlasts the call into its entry.
  auto module = dependencies.loadLibrary(library, error);
  if (!module) {
    log("error", "Could not load the tunnel library: " + native::FormatWindowsError(error));
    return 1;
  }
  void *entry = module->FindEntry(native::kTunnelServiceEntryName, error);
  if (entry == nullptr) {
    log("error", "The tunnel library has no WireGuardTunnelService entry: " +
                     native::FormatWindowsError(error));
    return 1;
  }
  std::int32_t result = 0;
  // Cleared so that an error code left by earlier calls is not logged as the result of the tunnel.
  native::ClearLastErrorCode();
  // The two entries differ in signature: the Amnezia one takes the configuration text and a tunnel
  // name, the plain one takes the file path. The cast must fit the library chosen above.
  if (amnezia) {
    const std::u16string wideText = Utf8ToWide(text);
    const std::u16string name = Utf8ToWide(TunnelNameFromPath(configPath));
    result =
        reinterpret_cast<native::AmneziaTunnelServiceEntry>(entry)(wideText.c_str(), name.c_str());
  } else {
    const std::u16string path = Utf8ToWide(configPath);
    result = reinterpret_cast<native::TunnelServiceEntry>(entry)(path.c_str());
  }
  // Read before anything else runs, since building and writing the log line may change the
  // thread's last error.
  const native::ErrorCode last = native::LastErrorCode();
  log(result != 0 ? "info" : "error", "Tunnel service returned " + std::to_string(result) +
                                          ", last error: " + native::FormatWindowsError(last));
  // The entry reports success as nonzero, whereas an exit code reports it as zero.
  return result != 0 ? 0 : 1;
}

}  // namespace corvane::service
