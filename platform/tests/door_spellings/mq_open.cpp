#include <fcntl.h>
#include <mqueue.h>

extern "C" int spelling(const char* name) { return mq_open(name, O_CREAT | O_RDWR, 0600, nullptr); }
