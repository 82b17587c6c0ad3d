/* The C interface as a C program sees it. */
#include <string.h>

#include "kesa/kesa_api.h"

/* With one QZ430 present: 1 when creation, initialisation and the live size
   queries work from C and every refusal answers as documented. */
int kesa_c_round_trip(void) {
  char first[16];
  char* identifiers[1] = {first};
  KesaCameraHandle camera;
  int width = 0, height = 0, code = 0, ok = 1;
  memset(first, 0, sizeof first);
  if (KESA_InitializeSDK() != 1) return 0;
  if (KESA_EnumCameraEx(1, identifiers, 1, (int)sizeof first) != 1 || strcmp(first, "QZ430:1") != 0) ok = 0;
  camera = KESA_CreateCameraEx(first, 1);
  if (!camera || KESA_InitCameraEx(camera, 1) != 1) ok = 0;
  if (camera) {
    if (KESA_LV_GetImageSizeEx(camera, 1, &width, &height) != 1 || width != 3088 || height != 2076) ok = 0;
    if (KESA_LV_GetImageSizeEx(camera, 1, NULL, &height) != 0) ok = 0;
    if (KESA_GetLastErrorEx(camera, 1, &code) != 1 || code != 2) ok = 0;
    if (KESA_DeleteCameraEx(camera, 1) != 1 || KESA_IsCameraObjectValidEx(camera) != 0) ok = 0;
  }
  KESA_TerminateSDK();
  return ok;
}
