/*
 * Answers lookups in JSON text by walking it with positions rather than building a tree. Each
 * reader takes a start position and, on success, sets the end just past what it read, so the
 * callers chain them to move forward. ReadJsonString does all string reading, which keeps
 * brackets, commas and colons inside strings from being taken for structure. FindJsonMember steps
 * over whole values to stay in the outermost object, while ExtractJsonField walks through each
 * bracket and tracks the depth itself. No state is kept between calls.
 */
#include "plugin/config/json_scan.h"

#include <cstdint>
#include <vector>

#include "common/text/whitespace.h"

namespace corvane::plugin {
namespace {

// Wider than JSON's own four characters: vertical tab and form feed pass too, matching the set
// TrimWhitespace removes.
bool IsJsonWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns text.size() when only white space is left, so callers compare the result with the size
// before indexing.
std::size_t SkipWhitespace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsJsonWhitespace(text[pos])) ++pos;
  return pos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `pos`; -1 when they are not there.
long ReadHex4(std::string_view text, std::size_t pos) {
  // Short input is refused here, so the loop below can index without further checks.
  if (pos + 4 > text.size()) return -1;
  long unit = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Picks the length from the code's size, with six bits in each continuation byte. For example
// 0x20AC takes three bytes: E2, 82, AC. Surrogate codes don't arrive here, because
// DecodeUnicodeEscape refuses or combines them first.
void AppendUtf8(std::string &out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes the \u escape whose "u" sits at `pos` (a second escape too when the
// first is a high surrogate); `pos` ends on the last hex digit read.
bool DecodeUnicodeEscape(std::string_view text, std::size_t &pos, std::string &out) {
  const long first = ReadHex4(text, pos + 1);
  if (first < 0) return false;
  // Moves from the "u" to the last hex digit; the loop in ReadJsonString then steps past it.
  pos += 4;
  std::uint32_t code = static_cast<std::uint32_t>(first);
  // A low surrogate can't come first.
  if (code >= 0xDC00 && code <= 0xDFFF) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (pos + 2 >= text.size() || text[pos + 1] != '\\' || text[pos + 2] != 'u') return false;
    const long second = ReadHex4(text, pos + 3);
    if (second < 0xDC00 || second > 0xDFFF) return false;
    // Skips the backslash, the "u" and four digits of the second escape.
    pos += 6;
    // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
  }
  AppendUtf8(out, code);
  return true;
}

// The end of a scalar token: the first whitespace or delimiter.
std::size_t ScalarEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsJsonWhitespace(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' ||
        c == ']' || c == '"') {
      break;
    }
    ++pos;
  }
  return pos;
}

// Follows the JSON number grammar and must use up the whole token. "01" fails because nothing but
// a fraction or exponent may follow a leading zero; "1." and "1e" fail for want of a digit.
bool IsJsonNumber(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  if (i >= token.size()) return false;
  if (token[i] == '0') {
    ++i;
  } else if (IsDigit(token[i])) {
    while (i < token.size() && IsDigit(token[i])) ++i;
  } else {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (i >= token.size() || !IsDigit(token[i])) return false;
    while (i < token.size() && IsDigit(token[i])) ++i;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (i >= token.size() || !IsDigit(token[i])) return false;
    while (i < token.size() && IsDigit(token[i])) ++i;
  }
  return i == token.size();
}

// A missing value, as in {"a":}, gives an empty token, which matches none of the accepted forms
// and is refused.
bool SkipScalar(std::string_view text, std::size_t start, std::size_t &end) {
  const std::size_t stop = ScalarEnd(text, start);
  const std::string_view token = text.substr(start, stop - start);
  if (token != "true" && token != "false" && token != "null" && !IsJsonNumber(token)) {
    return false;
  }
  end = stop;
  return true;
}

// Keeps the closing brackets still expected on a stack, so {[}] fails at the brace and deep
// nesting costs no recursion. Scalars, commas and colons between the brackets are passed over
// unchecked.
bool SkipContainer(std::string_view text, std::size_t start, std::size_t &end) {
  std::vector<char> open;
  std::size_t pos = start;
  std::string ignored;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      ignored.clear();
      if (!ReadJsonString(text, pos, ignored, pos)) return false;
      // The read has already moved pos past the closing quote, so the increment below must not
      // run.
      continue;
    }
    if (c == '{' || c == '[') {
      open.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back() != c) return false;
      open.pop_back();
      if (open.empty()) {
        end = pos + 1;
        return true;
      }
    }
    ++pos;
  }
  return false;
}

}  // namespace

std::string TrimWhitespace(std::string_view text) {
  return std::string(text::Trim(text, text::Spaces::kAscii));
}

// Builds the text in a local and assigns both outputs only at the closing quote, so a failure
// leaves them as they were. The start is taken by value, which lets callers pass one variable as
// both start and end.
bool ReadJsonString(std::string_view text, std::size_t start, std::string &value,
                    std::size_t &end) {
  if (start >= text.size() || text[start] != '"') return false;
  std::string out;
  for (std::size_t pos = start + 1; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      value = std::move(out);
      end = pos + 1;
      return true;
    }
    // The cast matters where char is signed: without it UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++pos >= text.size()) return false;
    switch (text[pos]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        if (!DecodeUnicodeEscape(text, pos, out)) return false;
        break;
      default:
        return false;
    }
  }
  return false;
}

bool SkipJsonValue(std::string_view text, std::size_t start, std::size_t &end) {
  if (start >= text.size()) return false;
  const char c = text[start];
  if (c == '"') {
    std::string ignored;
    return ReadJsonString(text, start, ignored, end);
  }
  if (c == '{' || c == '[') return SkipContainer(text, start, end);
  return SkipScalar(text, start, end);
}

// Works on its own trimmed copy, so the output may be the very string the input views. The scan
// stops at the match or at the closing brace; text after that point is not examined.
JsonScan FindJsonMember(std::string_view objectText, std::string_view name, std::string &value) {
  const std::string object = TrimWhitespace(objectText);
  const std::string_view text = object;
  if (text.empty() || text.front() != '{') return JsonScan::kMalformed;
  std::size_t pos = 1;
  std::string memberName;
  while (true) {
    pos = SkipWhitespace(text, pos);
    if (pos >= text.size()) return JsonScan::kMalformed;
    if (text[pos] == ',') {
      ++pos;
      continue;
    }
    if (text[pos] == '}') return JsonScan::kAbsent;
    if (!ReadJsonString(text, pos, memberName, pos)) return JsonScan::kMalformed;
    pos = SkipWhitespace(text, pos);
    if (pos >= text.size() || text[pos] != ':') return JsonScan::kMalformed;
    pos = SkipWhitespace(text, pos + 1);
    const std::size_t valueStart = pos;
    if (!SkipJsonValue(text, valueStart, pos)) return JsonScan::kMalformed;
    // Names are compared after decoding, so an escaped spelling of the same name matches. The
    // value was stepped over first because its end is needed for the cut.
    if (memberName == name) {
      value = std::string(text.substr(valueStart, pos - valueStart));
      return JsonScan::kFound;
    }
  }
}

// Reads each string and takes it for a member name only if a colon follows. The value is set on
// kFound only, and a match returns at once, without checking that the rest of the text is well
// formed.
JsonScan ExtractJsonField(std::string_view text, std::string_view name, std::string &value,
                          int depth) {
  std::vector<char> open;
  std::string read;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '{' || c == '[') {
      open.push_back(c == '{' ? '}' : ']');
      ++pos;
      continue;
    }
    if (c == '}' || c == ']') {
      if (open.empty() || open.back() != c) return JsonScan::kMalformed;
      open.pop_back();
      ++pos;
      continue;
    }
    if (c != '"') {
      ++pos;
      continue;
    }
    if (!ReadJsonString(text, pos, read, pos)) return JsonScan::kMalformed;
    const std::size_t colon = SkipWhitespace(text, pos);
    if (colon >= text.size() || text[colon] != ':') continue;
    // Counts the brackets open at the name: in [{"tag":"a"}] two are open, so the member has depth
    // 2.
    const bool atDepth = depth == kAnyJsonDepth || static_cast<int>(open.size()) == depth;
    if (!atDepth || read != name) continue;
    const std::size_t valueStart = SkipWhitespace(text, colon + 1);
    if (valueStart < text.size() && text[valueStart] == '"') {
      if (!ReadJsonString(text, valueStart, read, pos)) return JsonScan::kMalformed;
      value = std::move(read);
      return JsonScan::kFound;
    }
    // Resumes at the value itself, so a container there is entered and its members are looked at
    // too.
    pos = valueStart;
  }
  // Brackets still open at the end mean the text was cut short, so absence can't be claimed.
  return open.empty() ? JsonScan::kAbsent : JsonScan::kMalformed;
}

std::string EscapeJsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace corvane::plugin
