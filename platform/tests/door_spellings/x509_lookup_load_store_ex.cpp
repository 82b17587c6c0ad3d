#include <openssl/x509_vfy.h>

extern "C" int spelling(X509_LOOKUP* lookup, const char* uri) {
  return X509_LOOKUP_load_store_ex(lookup, uri, nullptr, nullptr);
}
