#include <openssl/ssl.h>

extern "C" void* spelling(const char* path) { return SSL_load_client_CA_file_ex(path, nullptr, nullptr); }
