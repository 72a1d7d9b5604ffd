#pragma once

#include <optional>
#include <string>

#include "client/app/api/account/stored_credential.h"

namespace corvane::api {

// What the account flows need of the control plane's own store: the installation's name and
// its guest credential. Implemented by ControlPlaneStore.
class GuestIdentityStore {
 public:
  virtual ~GuestIdentityStore() = default;

  virtual std::string installationId() = 0;
  virtual std::optional<StoredCredential> guestCredential() = 0;
  virtual void clearGuestBootstrap() = 0;
};

}  // namespace corvane::api
