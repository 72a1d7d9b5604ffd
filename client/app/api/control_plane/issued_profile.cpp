/*
 * Decides whether a failed profile issue or node preparation is worth another try, and builds the
 * readable label of a fallback candidate. The decision rethrows the stored exception and lets the
 * matching catch clause answer, going through a preparation failure to its cause.
 */
#include "client/app/api/control_plane/issued_profile.h"

#include <optional>

#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_request_cancellation.h"

namespace corvane::api {
namespace {

std::string namePart(const Json &candidate, std::string_view nameKey, std::string_view slugKey,
                     std::string_view idKey, const char *fallback) {
  // Each lookup falls through when its key yields no value: a candidate with just server_id 7 and
  // protocol_slug "wg" is labelled "7 / wg".
  if (auto name = readString(candidate, nameKey)) return *name;
  if (auto slug = readString(candidate, slugKey)) return *slug;
  if (auto id = readInt(candidate, idKey)) return std::to_string(*id);
  return fallback;
}

}  // namespace

bool isTransientConnectionProfileError(const std::exception_ptr &error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CorvaneApiException &apiError) {
    const int status = apiError.statusCode();
    return status == 408 || (status >= 500 && status <= 599);
  } catch (const CorvaneRequestCancelled &) {
    return false;
  } catch (const ConnectionProfilePreparationException &preparation) {
    // The wrapper itself says nothing about retrying, so its cause decides; a null cause ends at
    // the first check and counts as not transient.
    return isTransientConnectionProfileError(preparation.cause());
  } catch (const CorvaneTimeoutException &) {
    return true;
  } catch (const CorvaneTransportException &transport) {
    // A body that cannot be read is a format error, whichever layer found it.
    return transport.kind() != CorvaneTransportException::Kind::body;
  } catch (...) {
    return false;
  }
}

std::string label(const ConnectionFallbackCandidate &candidate) {
  const Json &raw = candidate.candidate;
  return namePart(raw, "server_name", "server_slug", "server_id", "server") + " / " +
         namePart(raw, "protocol_name", "protocol_slug", "protocol_id", "protocol");
}

}  // namespace corvane::api
