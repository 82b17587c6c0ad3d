#include <fcntl.h>
#include <semaphore.h>

extern "C" void* spelling(const char* name) { return sem_open(name, O_CREAT, 0600, 0); }
