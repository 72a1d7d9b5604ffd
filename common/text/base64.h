#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::text {

// Base64 (RFC 4648). Every encoder here pads with "="; readers differ in what
// they accept, so each names its rule.

// Which symbols stand for 62 and 63 when writing.
enum class Base64Alphabet {
  kStandard,  // "+" and "/"
  kUrlSafe,   // "-" and "_"
};

// Which symbols a reader accepts for 62 and 63.
enum class Base64Symbols {
  kStandard,
  kUrlSafe,
  kEither,  // share links carry both
};

// What a reader accepts at the end.
enum class Base64Padding {
  // All of the "=" an encoder writes, or none of them.
  kWholeOrNone,
  // Any missing "=" is restored first, so a partly cut padding reads too.
  kRestored,
};

// Why a text did not decode.
enum class Base64Fault {
  kCharacter,  // a symbol outside the alphabet, or one after "="
  kPadding,    // "=" where no encoder writes it, or a length none produces
};

void AppendBase64(std::string &out, std::string_view bytes, Base64Alphabet alphabet);
std::string EncodeBase64(std::string_view bytes, Base64Alphabet alphabet);

// The bytes, or nullopt with the reason in `fault` (when given). Bits an
// encoder leaves zero in the last symbol are not checked.
std::optional<std::string> DecodeBase64(std::string_view text, Base64Symbols symbols,
                                        Base64Padding padding, Base64Fault *fault = nullptr);

}  // namespace corvane::text
