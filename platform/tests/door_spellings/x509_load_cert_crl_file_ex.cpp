#include <openssl/x509_vfy.h>

extern "C" int spelling(X509_LOOKUP* lookup, const char* path) {
  return X509_load_cert_crl_file_ex(lookup, path, X509_FILETYPE_PEM, nullptr, nullptr);
}
