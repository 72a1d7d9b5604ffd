/*
 * Hands the warm-up request to native::SendHeadRequest, turning the 5-second limit into 5000
 * milliseconds.
 */
#include "native/head_request.h"
#include "plugin/certificate_warm_up.h"

namespace corvane::plugin {

void SendWarmUpRequest(const std::string &url) {
  native::SendHeadRequest(url, kWarmUpUserAgent, kWarmUpTimeoutSeconds * 1000);
}

}  // namespace corvane::plugin
