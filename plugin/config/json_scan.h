#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A small scanner for the engines' JSON documents. The plugin cuts members out
// of a document and pastes text together instead of building a tree, so that
// everything it copies from an import stays byte for byte as imported.
namespace corvane::plugin {

// The outcome of a lookup. A document the scanner cannot read is reported as
// such, so callers refuse it instead of acting on a half-read value.
enum class JsonScan { kFound, kAbsent, kMalformed };

// Members at any depth, for ExtractJsonField.
inline constexpr int kAnyJsonDepth = 0;

// Without leading and trailing space, tab, line feed, vertical tab, form feed
// and carriage return.
std::string TrimWhitespace(std::string_view text);

// Reads the string that starts with the double quote at `start`, decoding its
// escapes (a \u escape becomes UTF-8, surrogate pairs included). Fails on an
// unknown escape, a lone surrogate, a raw control character or a missing
// closing quote. On success `end` is just after the closing quote.
bool ReadJsonString(std::string_view text, std::size_t start, std::string &value, std::size_t &end);

// Steps over the value at `start`: a string, a container whose brackets nest
// correctly (strings inside are read as above), or one of true, false, null and
// a number. On success `end` is just after the value.
bool SkipJsonValue(std::string_view text, std::size_t start, std::size_t &end);

// Looks up a member of the outermost object. On kFound `value` holds the raw
// text of the member's value as it stands in the document (a string keeps its
// quotes and escapes). Commas between members may be missing or repeated; the
// first member of a repeated name wins. Anything that cannot be read, including
// a text that is no object, is kMalformed.
JsonScan FindJsonMember(std::string_view objectText, std::string_view name, std::string &value);

// Finds the first member named `name`, in text order, whose value is a string,
// and gives that string decoded. Members whose value is no string are passed
// over. `depth` counts the containers around the member: 1 for the members of
// the outermost object, 2 for the members of the elements of an outermost
// array; kAnyJsonDepth takes any depth.
JsonScan ExtractJsonField(std::string_view text, std::string_view name, std::string &value,
                          int depth = kAnyJsonDepth);

// The text escaped for use between the quotes of a JSON string.
std::string EscapeJsonString(std::string_view text);

}  // namespace corvane::plugin
