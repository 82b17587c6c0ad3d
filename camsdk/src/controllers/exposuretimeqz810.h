#pragma once
// CExposureTimeQZ810: the QZ810's grid, the same speeds as the QZ640's.

#include "controllers/exposuretimeqz640.h"

class CExposureTimeQZ810 : public CExposureTimeQZ640 {};
