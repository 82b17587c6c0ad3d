#include <openssl/ssl.h>

extern "C" int spelling(SSL_CTX* context, const char* path) { return SSL_CTX_use_serverinfo_file(context, path); }
