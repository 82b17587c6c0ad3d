#include <openssl/conf.h>

extern "C" int spelling(const char* path) { return CONF_modules_load_file_ex(nullptr, path, nullptr, 0); }
