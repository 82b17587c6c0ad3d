#include "controllers/coordinatesconverterqz630.h"

CCoordinatesConverterQZ630::CCoordinatesConverterQZ630() = default;
CCoordinatesConverterQZ630::~CCoordinatesConverterQZ630() = default;

int CCoordinatesConverterQZ630::ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX* live, tagCAM_RECTANGLE_EX* still,
                                                      int preCapture) {
  const tagCAM_SIA_IMAGE_SIZE size = TrimmingStillSize(preCapture);
  long left = 0, top = 0;
  double scale = 0;
  TrimmingOrigin(live, size, &left, &top, &scale);
  // The two largest still images start at a shifted origin of the sensor.
  long dx = 0, dy = 0;
  if (size == 4) {
    dx = 30;
    dy = 12;
  } else if (size == 3) {
    dx = 15;
    dy = 6;
  }
  left += (m_eOrientation == 2 || m_eOrientation == 3) ? -dx : dx;
  top += (m_eOrientation == 1 || m_eOrientation == 3) ? -dy : dy;
  TrimmingExtent(live, scale, left, top, still);
  return 1;
}
