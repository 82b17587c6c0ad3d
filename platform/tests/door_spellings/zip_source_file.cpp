#include <zip.h>

extern "C" void* spelling(zip_t* archive, const char* path) { return zip_source_file(archive, path, 0, -1); }
