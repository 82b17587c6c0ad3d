#include "certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/regular_file.h"

namespace cloudendpoint {
namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// The PEM text of a certificate or a private key.
template <class Object>
bool pemOf(Object* object, std::string* text) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio) return false;
  int written = 0;
  if constexpr (std::is_same_v<Object, X509>)
    written = PEM_write_bio_X509(bio.get(), object);
  else
    written = PEM_write_bio_PrivateKey(bio.get(), object, nullptr, nullptr, 0, nullptr, nullptr);
  if (written != 1) return false;
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || data == nullptr) return false;
  text->assign(data, static_cast<std::size_t>(size));
  return true;
}

bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

bool writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& name, std::string* certPem,
                                std::string* keyPem, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) return fail("key generation failed");
  Owned<X509> cert(X509_new());
  if (!cert) return fail("out of memory");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  const std::string commonName = name.empty() ? "localhost" : name;
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  const std::string san = name.empty() ? "DNS:localhost,IP:127.0.0.1,IP:::1" : "DNS:" + name;
  if (!addExtension(cert.get(), NID_subject_alt_name, san.c_str()) ||
      !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")) {
    return fail("cannot add certificate extensions");
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail("signing failed");

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Written through the platform's writer: a FIFO or a device in their place is refused, not waited on.
  if (!pemOf(cert.get(), certPem)) return fail("cannot write cert.pem");
  if (!pemOf(key.get(), keyPem)) return fail("cannot write key.pem");
  if (!platform::writeRegularFile(folder / "cert.pem", *certPem)) return fail("cannot write cert.pem");
  const mode_t old = ::umask(077);
  const bool keyWritten = platform::writeRegularFile(folder / "key.pem", *keyPem);
  ::umask(old);
  if (!keyWritten) return fail("cannot write key.pem");
  return true;
}

}  // namespace cloudendpoint
