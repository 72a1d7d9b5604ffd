#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace corvane::api::testing {

// A fresh P-256 key and a one-day certificate for 127.0.0.1 signed by itself, made in
// memory so no key material is kept anywhere.
struct SelfSignedCertificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};

  static SelfSignedCertificate create();
};

}  // namespace corvane::api::testing
