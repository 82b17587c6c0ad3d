#include <openssl/x509_vfy.h>

extern "C" int spelling(X509_STORE* store, const char* path) {
  return X509_STORE_load_locations_ex(store, path, nullptr, nullptr, nullptr);
}
