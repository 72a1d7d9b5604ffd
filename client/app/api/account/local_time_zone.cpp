/*
 * Asks Qt for the system zone's abbreviation at the current moment, so the result can change with
 * daylight saving.
 */
#include "client/app/api/account/local_time_zone.h"

#include <QDateTime>
#include <QTimeZone>

namespace corvane::api {

std::string localTimeZoneName() {
  return QTimeZone::systemTimeZone().abbreviation(QDateTime::currentDateTime()).toStdString();
}

}  // namespace corvane::api
