#pragma once

#include <string>
#include <string_view>

namespace corvane::native::win32 {

// The UTF-16 the wide Win32 calls take, from our UTF-8; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-8 from a wide Win32 text; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace corvane::native::win32
