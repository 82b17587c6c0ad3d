/* Before VISION_Library_Initialize, in a fresh process: every flag-0 export
   returns 2 without touching an argument (they all point at unmapped memory),
   then the library's own life cycle from C. */

#include <stdio.h>
#include <string.h>

#include "qel_vision_api/vision_api.h"

static int failures = 0;
static int checks = 0;

#define CHECK(cond, ...)                 \
  do {                                   \
    ++checks;                            \
    if (!(cond)) {                       \
      ++failures;                        \
      printf("FAILED %s: ", #cond);      \
      printf(__VA_ARGS__);               \
      printf("\n");                      \
    }                                    \
  } while (0)

static const char kNotInitialized[] =
    "TAVREN Vision genericC++ library not initialized. Call vision::Library::Initialize() / "
    "VISION_InitializeLibrary() before anything else.";

static int LastErrorIs(int32_t code, const char* text) {
  int32_t got = -1;
  char buffer[512];
  size_t size = sizeof buffer;
  if (VISION_Library_GetLastError(&got, buffer, &size) != 0) return 0;
  return got == code && size == strlen(text) + 1 && strcmp(buffer, text) == 0;
}

/* One member per parameter, so every argument gets a value of its own type. */
#define VISION_MEMBERS(...) VISION_FOR_EACH(VISION_MEMBER, __VA_ARGS__)
#define VISION_MEMBER(p) p;
#define VISION_FOR_EACH(m, ...) VISION_PICK(_0, ##__VA_ARGS__, VISION_FE8, VISION_FE7, VISION_FE6, VISION_FE5, VISION_FE4, \
                                            VISION_FE3, VISION_FE2, VISION_FE1, VISION_FE0)(m, ##__VA_ARGS__)
/* The comma before an empty argument list goes (GNU C), so no parameters picks 0. */
#define VISION_PICK(_0, _1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define VISION_FE0(m, ...)
#define VISION_FE1(m, a) m(a)
#define VISION_FE2(m, a, ...) m(a) VISION_FE1(m, __VA_ARGS__)
#define VISION_FE3(m, a, ...) m(a) VISION_FE2(m, __VA_ARGS__)
#define VISION_FE4(m, a, ...) m(a) VISION_FE3(m, __VA_ARGS__)
#define VISION_FE5(m, a, ...) m(a) VISION_FE4(m, __VA_ARGS__)
#define VISION_FE6(m, a, ...) m(a) VISION_FE5(m, __VA_ARGS__)
#define VISION_FE7(m, a, ...) m(a) VISION_FE6(m, __VA_ARGS__)
#define VISION_FE8(m, a, ...) m(a) VISION_FE7(m, __VA_ARGS__)
#define VISION_FIELDS(...) VISION_FOR_EACH_COMMA(__VA_ARGS__)
#define VISION_FOR_EACH_COMMA(...) VISION_PICK(_0, ##__VA_ARGS__, VISION_FC8, VISION_FC7, VISION_FC6, VISION_FC5, VISION_FC4, \
                                               VISION_FC3, VISION_FC2, VISION_FC1, VISION_FC0)(__VA_ARGS__)
#define VISION_FC0(...)
#define VISION_FC1(a) s.a
#define VISION_FC2(a, ...) s.a, VISION_FC1(__VA_ARGS__)
#define VISION_FC3(a, ...) s.a, VISION_FC2(__VA_ARGS__)
#define VISION_FC4(a, ...) s.a, VISION_FC3(__VA_ARGS__)
#define VISION_FC5(a, ...) s.a, VISION_FC4(__VA_ARGS__)
#define VISION_FC6(a, ...) s.a, VISION_FC5(__VA_ARGS__)
#define VISION_FC7(a, ...) s.a, VISION_FC6(__VA_ARGS__)
#define VISION_FC8(a, ...) s.a, VISION_FC7(__VA_ARGS__)
#define VISION_STRIP(...) __VA_ARGS__

/* Each call gets arguments filled with 0xA5 bytes: any pointer among them
   points at unmapped memory, so an export that touched one would crash. */
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  static int32_t Call_##name(void) {                                              \
    struct {                                                                      \
      char pad;                                                                   \
      VISION_MEMBERS(VISION_STRIP params)                                         \
    } s;                                                                          \
    memset(&s, 0xA5, sizeof s);                                                   \
    (void)s;                                                                      \
    return name(VISION_FIELDS(VISION_STRIP args));                                \
  }
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT

struct Row {
  const char* name;
  int32_t flag;
  int32_t (*call)(void);
};

#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) {#name, flag, Call_##name},
static const struct Row kRows[] = {
#include "qel_vision_api/vision_exports.inc"
};
#undef VISION_EXPORT

int main(void) {
  int refused = 0;
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    if (kRows[i].flag != 0) continue;
    /* A different failure in between, so each check sees this call's store. */
    VISION_Library_GetLastError(NULL, NULL, NULL);
    const int32_t code = kRows[i].call();
    CHECK(code == 2, "%s returned %d", kRows[i].name, (int)code);
    CHECK(LastErrorIs(2, kNotInitialized), "%s left another last error", kRows[i].name);
    ++refused;
  }
  CHECK(refused == 401, "%d flag-0 exports", refused);

  uint32_t major = 77;
  CHECK(VISION_Library_GetVersionMajor(&major) == 2 && major == 77, "version before initialisation");
  CHECK(LastErrorIs(2, kNotInitialized), "not-initialised text");
  int8_t initialized = 5;
  CHECK(VISION_Library_IsInitialized(&initialized) == 0 && initialized == 0, "IsInitialized before");

  CHECK(VISION_Library_Initialize() == 0, "Initialize");
  uint32_t minor = 0, subminor = 0;
  CHECK(VISION_Library_GetVersionMajor(&major) == 0 && major == 1, "major %u", major);
  CHECK(VISION_Library_GetVersionMinor(&minor) == 0 && minor == 4, "minor %u", minor);
  CHECK(VISION_Library_GetVersionSubminor(&subminor) == 0 && subminor == 2, "subminor %u", subminor);
  CHECK(VISION_Library_IsInitialized(&initialized) == 0 && initialized == 1, "IsInitialized after");
  /* A success keeps the last failure. */
  CHECK(LastErrorIs(2, kNotInitialized), "success cleared the last error");

  CHECK(VISION_Library_Initialize() == 0, "second Initialize");
  CHECK(VISION_Library_Close() == 0, "first Close");
  CHECK(VISION_Library_GetVersionMajor(&major) == 0, "still initialised after one of two closes");
  CHECK(VISION_Library_Close() == 0, "second Close");
  major = 77;
  CHECK(VISION_Library_GetVersionMajor(&major) == 2 && major == 77, "refused again after the last close");
  CHECK(VISION_Library_IsInitialized(&initialized) == 0 && initialized == 0, "IsInitialized after close");
  CHECK(VISION_Library_Close() == 0, "Close at count 0");
  CHECK(VISION_Library_GetVersionMajor(&major) == 2, "Close at count 0 initialised nothing");

  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
