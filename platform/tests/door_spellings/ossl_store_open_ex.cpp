#include <openssl/store.h>

extern "C" void* spelling(const char* uri) {
  return OSSL_STORE_open_ex(uri, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
