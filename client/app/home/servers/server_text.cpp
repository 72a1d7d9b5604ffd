/*
 * Converts the case of UTF-8 text, on request after trimming it. Text made up only of ASCII bytes
 * is changed byte by byte in a copy; anything else is converted to a QString, changed by Unicode
 * rules and turned back into UTF-8.
 */
#include "client/app/home/servers/server_text.h"

#include <QString>

#include <algorithm>

#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isAscii(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII letters have one-letter cases in Unicode too: most names and codes need no trip
// through UTF-16.
std::string asciiCased(std::string_view text, int (*cased)(int)) {
  std::string result(text);
  for (char &c : result) c = static_cast<char>(cased(static_cast<unsigned char>(c)));
  return result;
}

// Unlike std::tolower, this does not depend on the C locale.
int asciiLower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int asciiUpper(int c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

std::string lowerText(std::string_view text) {
  if (isAscii(text)) return asciiCased(text, asciiLower);
  return qText(text).toLower().toStdString();
}

std::string trimmedUpperText(std::string_view text) {
  const std::string_view trimmed = domain::trimWhitespace(text);
  if (isAscii(trimmed)) return asciiCased(trimmed, asciiUpper);
  // The result can differ in length from the input: "ß" becomes "SS".
  return qText(trimmed).toUpper().toStdString();
}

std::string trimmedLowerText(std::string_view text) {
  return lowerText(domain::trimWhitespace(text));
}

}  // namespace corvane::home
