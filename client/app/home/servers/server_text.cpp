#include "client/app/home/servers/server_text.h"

#include <QString>

#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string lowerText(std::string_view text) {
  return qText(text).toLower().toStdString();
}

std::string trimmedUpperText(std::string_view text) {
  return qText(domain::trimWhitespace(text)).toUpper().toStdString();
}

std::string trimmedLowerText(std::string_view text) {
  return lowerText(domain::trimWhitespace(text));
}

}  // namespace corvane::home
