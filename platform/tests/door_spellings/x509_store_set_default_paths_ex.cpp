#include <openssl/x509_vfy.h>

extern "C" int spelling(X509_STORE* store) { return X509_STORE_set_default_paths_ex(store, nullptr, nullptr); }
