#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "embedder/encodable_value.h"
#include "plugin/config/connect_profile.h"
#include "plugin/config/json_scan.h"

namespace corvane::plugin {

using embedder::EncodableMap;
using embedder::EncodableValue;

// The text under `key`, or `fallback` when it is missing or no text.
std::string ReadStringArgument(const EncodableMap &arguments, std::string_view key,
                               const std::string &fallback);

// The trimmed, non-empty text elements of the list under `key`; other
// elements are skipped, and a value that is no list gives an empty list.
std::vector<std::string> ReadStringListArgument(const EncodableMap &arguments,
                                                std::string_view key);

void SetMapEntry(EncodableMap &map, std::string key, EncodableValue value);

// True only when the arguments are a map whose "killSwitch" is the boolean true.
bool ReadKillSwitchArgument(const EncodableValue &arguments);
// True only when the arguments are a map whose "keepKillSwitch" is the boolean
// true: a disconnect inside a switch, a fallback or a protocol test.
bool ReadKeepKillSwitchArgument(const EncodableValue &arguments);

// The text elements of the list under "urls", in order, empty ones kept;
// anything else gives an empty list.
std::vector<std::string> ReadUrlListArgument(const EncodableValue &arguments);

// The profile of a connect call, or false with the message of the
// "invalid_profile" answer.
bool ParseConnectArguments(const EncodableValue &arguments, ConnectProfile &profile,
                           std::string &message);

enum class EngineFamily { None, WireGuard, OpenVpn, Xray, SingBox };

// By the protocol name, compared after lower-casing its ASCII letters.
EngineFamily ClassifyProtocol(std::string_view protocol);
bool IsOpenVpnProtocol(std::string_view protocol);
bool IsSingBoxFamilyProtocol(std::string_view protocol);

}  // namespace corvane::plugin
