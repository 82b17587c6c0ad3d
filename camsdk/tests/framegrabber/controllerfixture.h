#pragma once
// Fixture of the feature-controller tests: the common-parts triple over a
// recording board, the QZ610 coordinate converter and an error converter.

#include <memory>

#include "controllers/coordinatesconverterqz610.h"
#include "entry/errorconverterqz.h"
#include "framegrabber/fgtypes.h"
#include "framegrabber/recordingboard.h"
#include "sdktest.h"

namespace fgtest {

class ControllerFixture : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    board = std::make_unique<RecordingBoard>();
    parts[kPartBoard] = board.get();
    parts[kPartConverter] = &converter;
    errors = std::make_unique<CErrorConverterQZ>(parts, nullptr);
    parts[kPartErrorConverter] = errors.get();
  }
  void TearDown() override {
    // Its memory image is written in the test's own folder.
    if (board) board->Exit();
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  // A fresh board in the triple, for a case of its own.
  void NewBoard() {
    board = std::make_unique<RecordingBoard>();
    parts[kPartBoard] = board.get();
  }

  std::unique_ptr<RecordingBoard> board;
  CCoordinatesConverterQZ610 converter;
  std::unique_ptr<CErrorConverterQZ> errors;
  void* parts[kPartCount] = {};
};

}  // namespace fgtest
