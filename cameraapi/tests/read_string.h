#ifndef VISION_TEST_READ_STRING_H
#define VISION_TEST_READ_STRING_H
/* A string export read the two-call way into memory of the size it asks for
   (keys and paths hold the producer's path, of any length). `out` is a
   malloc'ed text to free, or NULL when a call fails. */

#include <stdlib.h>

#define VISION_READ_STRING(get, handle, out)                                   \
  do {                                                                         \
    size_t size_ = 0;                                                          \
    (out) = NULL;                                                              \
    if ((get)((handle), NULL, &size_) == 0 && ((out) = malloc(size_)) != NULL && \
        (get)((handle), (out), &size_) != 0) {                                 \
      free(out);                                                               \
      (out) = NULL;                                                            \
    }                                                                          \
  } while (0)

#endif
