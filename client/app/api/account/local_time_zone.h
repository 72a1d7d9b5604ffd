#pragma once

#include <functional>
#include <string>

namespace corvane::api {

// The local time zone's name for the current moment, as the operating system reports it;
// sent with guest bootstrap, registration and device registration.
using TimeZoneName = std::function<std::string()>;

std::string localTimeZoneName();

}  // namespace corvane::api
