#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::text {

// What becomes of text that is not well-formed UTF-8 (an overlong form, a
// surrogate, a code point past U+10FFFF, a stray or missing continuation
// byte). Each caller keeps the rule its readers were always given, so the
// choice is named at the call.
enum class Utf8Policy {
  // Refused: the text is not taken at all.
  kStrict,
  // Each maximal ill-formed subpart becomes one U+FFFD, as Unicode recommends
  // and as the JSON library writes it: a truncated sequence is one
  // replacement.
  kRepair,
  // Each byte that does not start a well-formed sequence becomes one U+FFFD:
  // a truncated three-byte sequence is two replacements.
  kRepairEachByte,
};

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// The length of the well-formed sequence that starts at `pos` (1 for ASCII),
// or 0 when the bytes there are ill-formed; `replaced` is then how many bytes
// one U+FFFD stands for under `policy` (kStrict counts as kRepair).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, Utf8Policy policy,
                           std::size_t &replaced);

// `text` under `policy`: unchanged when well-formed; otherwise nullopt for
// kStrict and the repaired text for the others.
std::optional<std::string> ToUtf8(std::string_view text, Utf8Policy policy);

// ToUtf8 for the repairing policies, which always answer.
std::string RepairUtf8(std::string_view text, Utf8Policy policy = Utf8Policy::kRepair);

}  // namespace corvane::text
