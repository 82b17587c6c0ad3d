#pragma once
// Coordinates converter of the QZ630: the QZ610 tables, with the largest still
// sizes trimmed at a shifted origin.

#include "controllers/coordinatesconverterqz610.h"

class CCoordinatesConverterQZ630 : public CCoordinatesConverterQZ610 {
 public:
  CCoordinatesConverterQZ630();
  ~CCoordinatesConverterQZ630() override;
  int ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX* live, tagCAM_RECTANGLE_EX* still, int preCapture) override;
};
