#pragma once

#include "client/app/api/account/stored_credential.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The reading of a guest-bootstrap answer. The credential is not judged here.
struct GuestBootstrap {
  StoredCredential credential;
  Json payload = Json::object();  // the answer's data object, which may carry API endpoints

  static GuestBootstrap fromAnswer(const Json &answer);
};

}  // namespace corvane::api
