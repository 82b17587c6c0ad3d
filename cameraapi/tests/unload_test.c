/* The library loaded at run time and unloaded with one initialisation still
   open and an observer with a callback registered: the unload releases the
   observer, the library really goes, and the process carries on, loads it
   again and exits normally. AddressSanitizer watches every step. */

#include <dlfcn.h>
#include <stdio.h>

#include "qel_vision_api/vision_api.h"

typedef VISION_RETURN_CODE (*InitializeFn)(void);
typedef VISION_RETURN_CODE (*ConstructFn)(VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER**);
typedef VISION_RETURN_CODE (*RegisterFinishedFn)(VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER*,
                                                 VISION_FIRMWARE_UPDATE_FINISHED_CALLBACK, void*,
                                                 VISION_CALLBACK_HANDLE*);
typedef VISION_RETURN_CODE (*IsInitializedFn)(int8_t*);

static void OnFinished(void* context) { (void)context; }

/* One life of the library; 0 when every step did what it should. */
static int OneLife(const char* path, int round) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    printf("round %d: dlopen failed: %s\n", round, dlerror());
    return 1;
  }
  InitializeFn initialize = (InitializeFn)dlsym(library, "VISION_Library_Initialize");
  ConstructFn construct = (ConstructFn)dlsym(library, "VISION_FirmwareUpdateProgressObserver_Construct");
  RegisterFinishedFn registerFinished =
      (RegisterFinishedFn)dlsym(library, "VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback");
  IsInitializedFn isInitialized = (IsInitializedFn)dlsym(library, "VISION_Library_IsInitialized");
  if (!initialize || !construct || !registerFinished || !isInitialized) {
    printf("round %d: missing exports\n", round);
    return 1;
  }
  int8_t initialized = 1;
  if (isInitialized(&initialized) != 0 || initialized != 0) {
    printf("round %d: a fresh load is initialised already\n", round);
    return 1;
  }
  VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* observer = NULL;
  VISION_CALLBACK_HANDLE callback = NULL;
  if (initialize() != 0 || construct(&observer) != 0 || registerFinished(observer, OnFinished, NULL, &callback) != 0) {
    printf("round %d: the observer could not be made\n", round);
    return 1;
  }
  if (dlclose(library) != 0) {
    printf("round %d: dlclose failed: %s\n", round, dlerror());
    return 1;
  }
  /* Still mapped would mean its teardown never ran. */
  void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (still != NULL) {
    printf("round %d: the library stayed loaded after dlclose\n", round);
    dlclose(still);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: vision_unload_test <library>\n");
    return 2;
  }
  if (OneLife(argv[1], 1) != 0 || OneLife(argv[1], 2) != 0) return 1;
  printf("unloaded twice\n");
  return 0;
}
