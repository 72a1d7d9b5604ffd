/*
 * Fills in an X.509 certificate with OpenSSL and signs it with its own new key; signing comes last
 * because the signature covers the fields set before it.
 */
#include "client/app/api/testing/self_signed_certificate.h"

#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace corvane::api::testing {

SelfSignedCertificate SelfSignedCertificate::create() {
  SelfSignedCertificate result;
  result.key.reset(EVP_EC_gen("P-256"));
  result.certificate.reset(X509_new());
  if (!result.key || !result.certificate) throw std::runtime_error("cannot create a test key");
  X509 *cert = result.certificate.get();
  // Versions count from zero, so 2 means v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting a minute in the past tolerates a clock that is slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
  X509_set_pubkey(cert, result.key.get());
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject marks it as self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  if (X509_EXTENSION *san =
          X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, san, -1);
    // X509_add_ext stores a copy, so this one must be freed here.
    X509_EXTENSION_free(san);
  }
  if (X509_sign(cert, result.key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the test certificate");
  }
  return result;
}

}  // namespace corvane::api::testing
