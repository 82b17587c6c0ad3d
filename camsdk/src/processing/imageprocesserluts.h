#pragma once
// Built-in contrast curves of the frame-grabber image processers: what the
// default look-up table files hold when none is installed. R, G and B share
// one curve per mode; the Bayer channel has its own.

namespace imageprocesserluts {

enum class Curve {
  QZ610Normal,
  QZ610Low,
  QZ610High,
  QZ610Bayer,
  QZ620Normal,
  QZ620Low,
  QZ620High,
  QZ630High,
  QZ620Linear,
  QZ620Bayer,
  // 16384-entry development curves of the QZ640 family.
  QZ640Normal,
  QZ640Low,
  QZ640High,
  QZ640Linear,
  QZ640Bayer,
};

// Entries of a curve: 2048 for the QZ610 curves, 16384 for the QZ640 ones,
// 4096 for the others.
long CurveSize(Curve curve);
// Entry index of the curve; 0 outside it.
long CurveEntry(Curve curve, long index);

}  // namespace imageprocesserluts
