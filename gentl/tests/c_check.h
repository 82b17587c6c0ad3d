/* What the C test programs share: a requirement that ends the program with a
 * message naming the line. */
#pragma once
#include <stdio.h>

#define REQUIRE(cond)                                                  \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                        \
    }                                                                  \
  } while (0)
