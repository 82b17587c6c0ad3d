// The level difference adjustment of the QZ420/QZ450, and its replay from a
// recorded level table (the maintenance test).
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "camsdk/camapi.h"
#include "platform/module.h"
#include "platform/regular_file.h"
#include "qz420.h"

namespace {

// The progress notices carry the step and the count in 16 bits each.
constexpr int32_t kMaxPointCount = 0xFFFF;
// A recorded table is some hundred rows of about 100 bytes: far below this.
constexpr std::size_t kLevelTableLimit = std::size_t{1} << 20;

struct Point {
  double x;
  double y;
};

struct LevelDiffState {
  std::vector<Point> points[3];  // red, green, blue
  uint32_t lut[3][4096];
};

LevelDiffState& levelState() {
  static LevelDiffState s;
  return s;
}

// The recorded measurements of the maintenance test, kept from run to run.
struct ReplayState {
  std::vector<std::array<double, 8>> rows;  // left R, Gr, Gb, B, right R, Gr, Gb, B
  int32_t aeExposure = 0;
  uint32_t index = 0;
};

ReplayState& replayState() {
  static ReplayState s;
  return s;
}

// Windows' MulDiv: a x b / c rounded to nearest, -1 for a divisor of 0.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Level of a mean over the black level 32, rounded as the adjustment keeps it.
uint32_t roundedLevel(double mean) { return static_cast<uint32_t>(static_cast<int32_t>(mean - 32.0 + 0.5)); }

double pointLevel(double mean) { return mean - 32.0 < 0.0 ? 0.0 : mean - 32.0; }

int replayCapture() {
  ReplayState& r = replayState();
  if (r.index < r.rows.size()) {
    const auto& row = r.rows[r.index];
    ImageRect left{};
    ImageRect right{};
    JIG_QZ420_GetEvalRegion(1, 0, &left);
    JIG_QZ420_GetEvalRegion(2, 0, &right);
    FillRegion(&jigStillImage(), &left, row.data());
    FillRegion(&jigStillImage(), &right, row.data() + 4);
  }
  ++r.index;
  return 1;
}

struct Failure {
  int32_t code = 0;
  std::string message;
  void set(int32_t c, std::string text) {
    code = c;
    message = std::move(text);
  }
};

// A wait that failed: the camera refused one of its calls (208), or the
// exposure did not settle in time (207).
Failure waitFailure() {
  Failure failure;
  if (qz420Refused())
    failure.set(kQZ420Failed, qz420RefusedText());
  else
    failure.set(kQZ420NotSettled, "[Error]\tJIG_QZ420_AutoExpSetting is failed. Maybe timeout occurred.");
  return failure;
}

std::string format(const char* pattern, int a, int b = 0, int c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

int run(void* camera, bool replay) {
  if (!JIG_QZ420_LiveViewCheck(camera)) return 0;
  const bool setUp = JIG_QZ420_Setup(camera) != 0;
  JIG_QZ420_Log("%s", qz420CameraKind() == 8 ? "===== QZ450_AdjustLevelDiff =====" : "===== QZ420_AdjustLevelDiff =====");
  LevelDiffState& st = levelState();
  for (int c = 0; c < 3; ++c) {
    st.points[c].clear();
    for (uint32_t i = 0; i < 4096; ++i) st.lut[c][i] = i;
  }
  auto setting = [](const char* key, uint32_t value) { return qz420Setting("LevelDiff", key, value); };
  // The count as written, sign included: a negative one must not wrap into
  // billions of steps.
  const int32_t pointSetting = qz420SignedSetting("LevelDiff", "PointCount", 300);
  const uint32_t pointCount = static_cast<uint32_t>(pointSetting);
  const uint32_t minPoints = setting("CheckMinPointCount", 150);
  const uint32_t maxTarget = setting("MaxTargetLevel", 3860);
  const uint32_t maxExpMode = setting("MaxExpTimeMode", 0);
  const uint32_t checkMaxExp = setting("CheckMaxExpTime", 1000000);
  const uint32_t checkMinExp = setting("CheckMinExpTime", 1400);
  const uint32_t maxLutDelta = setting("CheckMaxLutDelta", 1024);
  uint32_t interval = setting("ProgressInterval", 2);
  if (interval == 0) interval = 1;  // every step rather than a division by zero
  const uint32_t timeoutSearch = setting("TimeoutSearchExp", 15000);
  const uint32_t timeoutCapture = setting("TimeoutCapture", 30000);
  const uint32_t timeoutAdjust = setting("TimeoutAdjust", 5000);
  const uint32_t timeoutSave = setting("TimeoutSave", 5000);
  auto capture = [&] { return replay ? replayCapture() : JIG_QZ420_Capture(timeoutCapture); };
  CAM_HANDLE h = static_cast<CAM_HANDLE>(camera);
  Failure failure;
  if (qz420PathTooLong()) failure.set(kQZ420Failed, "[Error]\tThe settings or log path is too long.");
  // Tables measured under the camera's old settings are no adjustment.
  if (failure.code == 0 && !setUp) failure.set(kQZ420Failed, qz420RefusedText());

  if (failure.code == 0) {
    JIG_QZ420_Log("[Parameters]");
    JIG_QZ420_Log("%s\t%d", "PointCount", static_cast<int>(pointCount));
    JIG_QZ420_Log("%s\t%d", "CheckMinPointCount", static_cast<int>(minPoints));
    JIG_QZ420_Log("%s\t%d\t[LSB@12bit]", "MaxTargetLevel", static_cast<int>(maxTarget));
    JIG_QZ420_Log("%s\t%d\t", "MaxExpTimeMode", static_cast<int>(maxExpMode));
    JIG_QZ420_Log("%s\t%d\t[us]", "CheckMinExpTime", static_cast<int>(checkMinExp));
    JIG_QZ420_Log("%s\t%d\t[us]", "CheckMaxExpTime", static_cast<int>(checkMaxExp));
    JIG_QZ420_Log("%s\t%d\t[LSB@12bit]", "CheckMaxLutDelta", static_cast<int>(maxLutDelta));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutSearchExp", static_cast<int>(timeoutSearch));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutCapture", static_cast<int>(timeoutCapture));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutAdjust", static_cast<int>(timeoutAdjust));
    JIG_QZ420_Log("%s\t%d\t[ms]", "TimeoutSave", static_cast<int>(timeoutSave));
    JIG_QZ420_Log("%s", "");
    if (pointSetting < 0 || pointSetting > kMaxPointCount)
      failure.set(kQZ420Failed, format("[Error]\tPointCount is out of range (%d, 0 to %d).", pointSetting,
                                       kMaxPointCount));
  }
  if (failure.code == 0) {
    JIG_QZ420_Log("[Wait for exposure stabilization]");
    if (!replay && JIG_QZ420_AutoExpSetting(timeoutSearch, nullptr) == 0) failure = waitFailure();
  }
  int32_t aeExpTime = 0;
  if (failure.code == 0) {
    JIG_QZ420_Log("%s", "");
    JIG_QZ420_Log("[LightSource Check & Search MaxExpTime]");
    uint32_t target = 0;
    if (qz420Accepted(CAM_AE_GetTargetValueEx(h, 1, &target), "CAM_AE_GetTargetValueEx"))
      JIG_QZ420_Log("AE target\t%d\t@14bit", static_cast<int>(target));
    else
      failure.set(kQZ420Failed, qz420RefusedText());
    tagCAM_RATIONAL exposure{replayState().aeExposure, 1000000};
    if (failure.code == 0 && !replay && JIG_QZ420_AutoExpSetting(timeoutSearch, &exposure) == 0)
      failure = waitFailure();
    if (failure.code == 0) {
      aeExpTime = mulDiv(exposure.numerator, 1000000, exposure.denominator);
      JIG_QZ420_Log("AeExpTime(us,num,denom)\t%d\t%d\t%d", aeExpTime, exposure.numerator, exposure.denominator);
      if (capture() == 0) failure.set(kQZ420Failed, "[Error]\tJIG_QZ420_Capture is failed. Maybe timeout occurred.");
    }
  }
  uint32_t maxExpTime = 0;
  if (failure.code == 0) {
    ImageRect centre{};
    JIG_QZ420_GetEvalRegion(0, 0, &centre);
    double means[4] = {};
    GetBayerColorMeans(&jigStillImage(), &centre, means);
    const uint32_t levels[3] = {roundedLevel(means[0]), roundedLevel((means[1] + means[2]) / 2), roundedLevel(means[3])};
    JIG_QZ420_Log("Averages RGB\t%d\t%d\t%d", static_cast<int>(levels[0]), static_cast<int>(levels[1]),
                  static_cast<int>(levels[2]));
    uint32_t low = levels[0];
    uint32_t high = levels[0];
    for (uint32_t level : levels) {
      if (level < low) low = level;
      if (level > high) high = level;
    }
    if (low == 0) {
      failure.set(kQZ420Failed, "[Error]\tdwMinAvg is 0");
    } else if (high > maxTarget) {
      failure.set(kQZ420Failed, "[Error]\tdwMaxAvg is over");
    } else {
      maxExpTime = static_cast<uint32_t>(aeExpTime) * maxTarget / (maxExpMode == 1 ? high : low);
      JIG_QZ420_Log("MaxExpTime\t%d\t[us]", static_cast<int>(maxExpTime));
      if (maxExpTime < checkMinExp)
        failure.set(kQZ420TooBright, "[Error]\tToo bright");
      else if (maxExpTime > checkMaxExp)
        failure.set(kQZ420TooDark, "[Error]\tToo dark");
    }
  }
  if (failure.code == 0) {
    JIG_QZ420_Log("%s", "");
    JIG_QZ420_Log("[Measure Linearity]");
    ImageRect left{};
    ImageRect right{};
    JIG_QZ420_GetEvalRegion(1, 0, &left);
    JIG_QZ420_GetEvalRegion(2, 0, &right);
    JIG_QZ420_Log("EvalRegion\tx\ty\tw\th");
    JIG_QZ420_Log("Left\t%d\t%d\t%d\t%d", left.x, left.y, left.width, left.height);
    JIG_QZ420_Log("Right\t%d\t%d\t%d\t%d", right.x, right.y, right.width, right.height);
    JIG_QZ420_Log("ExpTime[us]\tLeftR\tRightR\tLeftGr\tRightGr\tLeftGb\tRightGb\tLeftB\tRightB\tx R\ty R\tx G\ty G\tx B\ty B\t");
    bool saturated[3] = {false, false, false};
    for (auto& list : st.points) list.push_back({0.0, 0.0});
    const uint32_t n = pointCount;
    if (n != 0) {
      const uint32_t f = (3 * n) / 4;
      const uint32_t d = f >= 1 ? f : 1;
      const uint32_t s = n - f;
      const uint32_t divisor = s >= 2 ? s - 1 : 1;
      const uint32_t t = maxExpTime;
      const uint32_t half = (t + 50) / 2;
      const uint32_t base = half > 50 ? half - 50 : 0;
      const uint32_t top = t > 50 ? t - 50 : 0;
      uint32_t a = 0;
      for (uint32_t i = 0; i < n && failure.code == 0; ++i) {
        // In 64 bits: the rise times the step may pass 32 bits on a long series.
        const uint32_t e = i < f ? a / d
                                 : base + static_cast<uint32_t>((static_cast<uint64_t>(top - base) * (i - f)) / divisor);
        // A point measured at the wrong exposure would bend the tables.
        tagCAM_RATIONAL shutter{static_cast<int32_t>(e + 50), 1000000};
        if (!qz420Accepted(CAM_EXP_SetManualShutterSpeedEx(h, 1, &shutter), "CAM_EXP_SetManualShutterSpeedEx")) {
          failure.set(kQZ420Failed, qz420RefusedText());
          break;
        }
        if (capture() == 0) {
          failure.set(kQZ420Failed, "[Error]\tJIG_QZ420_Capture is failed. Maybe timeout occurred.");
          break;
        }
        double l[4] = {};
        double r[4] = {};
        GetBayerColorMeans(&jigStillImage(), &left, l);
        GetBayerColorMeans(&jigStillImage(), &right, r);
        const Point p[3] = {{pointLevel(r[0]), pointLevel(l[0])},
                            {pointLevel((r[1] + r[2]) / 2), pointLevel((l[1] + l[2]) / 2)},
                            {pointLevel(r[3]), pointLevel(l[3])}};
        JIG_QZ420_Log("%d\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f", static_cast<int>(e + 50), l[0], r[0],
                      l[1], r[1], l[2], r[2], l[3], r[3], p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        for (int c = 0; c < 3; ++c) {
          if (saturated[c]) continue;
          if (static_cast<uint32_t>(p[c].x + 0.5) < maxTarget && static_cast<uint32_t>(p[c].y + 0.5) < maxTarget)
            st.points[c].push_back(p[c]);
          else
            saturated[c] = true;
        }
        const uint32_t step = i + 1;
        if (step % interval == 0 && JIG_QZ420_NotifyProgress(step, n) == 0) failure.set(kQZ420Failed, "Aborted...");
        a += base;
      }
    }
  }
  static const char* const kColour[3] = {"R", "G", "B"};
  if (failure.code == 0) {
    JIG_QZ420_Log("%s", "");
    for (int c = 0; c < 3; ++c) {
      st.points[c].push_back({4095.0, 4095.0});
      JIG_QZ420_Log("[Points %s (%d points)]", kColour[c], static_cast<int>(st.points[c].size()));
      for (const auto& p : st.points[c]) JIG_QZ420_Log("%f\t%f", p.x, p.y);
      JIG_QZ420_Log("%s", "");
    }
    for (int c = 0; c < 3 && failure.code == 0; ++c)
      if (st.points[c].size() < minPoints)
        failure.set(kQZ420Failed, format("[Error]\tSample point is less than limitation (%d < %d).",
                                         static_cast<int>(st.points[c].size()), static_cast<int>(minPoints)));
  }
  if (failure.code == 0) {
    for (int c = 0; c < 3 && failure.code == 0; ++c) {
      const auto& list = st.points[c];
      for (std::size_t k = 0; k + 1 < list.size(); ++k) {
        const Point& p = list[k];
        const Point& q = list[k + 1];
        const auto x0 = static_cast<uint32_t>(p.x);
        const auto x1 = static_cast<uint32_t>(q.x);
        const auto y0 = static_cast<uint32_t>(p.y);
        const auto y1 = static_cast<uint32_t>(q.y);
        if (x1 < x0 || y1 < y0) {
          failure.set(kQZ420Failed, format("[Error]\tSample point level is inverted.\tRGB\t%d\tx\t%d\ty\t%d", c,
                                           static_cast<int>(x0), static_cast<int>(y0)));
          break;
        }
        for (uint32_t in = x0; in < x1 && in < 4096; ++in) {
          const double slope = (q.y - p.y) / (q.x - p.x);
          const double v = in * slope - p.x * slope + p.y;
          const auto entry = static_cast<uint32_t>(v + 0.5);
          st.lut[c][in] = entry > 4095 ? 4095 : entry;
        }
      }
    }
  }
  if (failure.code == 0) {
    JIG_QZ420_Log("[LUT]");
    JIG_QZ420_Log("input\toutputR\toutputG\toutputB");
    for (int in = 0; in < 4096; ++in)
      JIG_QZ420_Log("%d\t%d\t%d\t%d", in, static_cast<int>(st.lut[0][in]), static_cast<int>(st.lut[1][in]),
                    static_cast<int>(st.lut[2][in]));
    JIG_QZ420_Log("%s", "");
    for (int in = 0; in < 4096 && failure.code == 0; ++in) {
      for (int c = 0; c < 3; ++c) {
        const int64_t entry = static_cast<int32_t>(st.lut[c][in]);
        if (entry < in - static_cast<int64_t>(maxLutDelta) || entry > in + static_cast<int64_t>(maxLutDelta)) {
          failure.set(kQZ420Failed, format("[Error]\tLUT check result is NG\t%d\t%d", c, in));
          break;
        }
      }
    }
  }
  if (failure.code == 0) {
    // Tables the camera refused are not saved: the stored ones stay.
    bool written = qz420AdjustMode(camera, 1) && qz420Write(camera, EST_PARAM_LUT_R, st.lut[0], 4096) &&
                   qz420Write(camera, EST_PARAM_LUT_G, st.lut[1], 4096) &&
                   qz420Write(camera, EST_PARAM_LUT_B, st.lut[2], 4096);
    int saved = 0;
    if (written) {
      JIG_QZ420_Log("Save RGB-LUT.");
      const uint32_t save = 1;
      written = qz420Write(camera, EST_PARAM_LUT_SAVE, &save, 1);
      if (written) saved = JIG_QZ420_WaitParam(camera, EST_PARAM_LUT_SAVE, 0, timeoutSave);
    }
    written = qz420AdjustMode(camera, 0) && written;
    if (!written)
      failure.set(kQZ420Failed, "[Error]\tThe camera refused the LUT data.");
    else if (saved == 0)
      failure.set(kQZ420Failed, "[Error]\tTimeout occurred while saving the LUT data.");
  }
  if (failure.code != 0) {
    JIG_QZ420_NotifyError(failure.code);
    JIG_QZ420_Log("%s", failure.message.c_str());
    JIG_QZ420_Log("Oops, An error occurred...");
  }
  for (auto& list : st.points) list.clear();
  JIG_QZ420_Restore();
  if (failure.code == 0) CAM_SetLastErrorEx(h, 1, kCAM_NO_ERROR, nullptr);
  return failure.code == 0 ? 1 : 0;
}

}  // namespace

int JIG_QZ420_NotifyError(int32_t code) {
  CAM_CALLBACK callback = qz420SavedCallback();
  if (callback != nullptr)
    callback(qz420Camera(), kQZ420Notice, 0, 0, static_cast<tagCAM_ERROR>(code), qz420SavedUser());
  return 1;
}

int JIG_QZ420_NotifyProgress(uint32_t step, uint32_t total) {
  CAM_CALLBACK callback = qz420SavedCallback();
  if (callback == nullptr) return 1;
  int32_t answer = 0;
  const uint64_t wParam = (static_cast<uint64_t>(step & 0xFFFF) << 16) | (total & 0xFFFF);
  callback(qz420Camera(), kQZ420Notice, wParam, reinterpret_cast<int64_t>(&answer), kCAM_NO_ERROR, qz420SavedUser());
  return answer == 0 ? 1 : 0;
}

int JIG_QZ420_AdjustLevelDiff(void* camera) { return run(camera, false); }

int JIG_QZ420_AdjustLevelDiffReplay(void* camera) { return run(camera, true); }

int JIG_QZ420_RunTest(void* camera, int32_t mode) {
  ReplayState& r = replayState();
  r.rows.clear();
  r.rows.reserve(600);
  r.index = 0;
  // A recorded table is a few hundred lines; anything but a regular file
  // within the bound (a FIFO, a device, a huge file) reads as no table.
  std::string text;
  if (platform::readRegularFile(platform::programFolder() / "RigkitQZ420Lut.txt", kLevelTableLimit, &text) ==
      platform::FileRead::Read) {
    // Line by line as a 1024-byte line buffer reads: a longer line comes in pieces.
    std::size_t at = 0;
    const auto nextLine = [&](std::string* line) {
      if (at >= text.size()) return false;
      const std::size_t end = text.find('\n', at);
      const std::size_t length = std::min<std::size_t>(end == std::string::npos ? text.size() - at : end - at + 1, 1023);
      line->assign(text, at, length);
      at += length;
      return true;
    };
    std::string line;
    if (nextLine(&line)) {
      int exposure = 0;
      if (std::sscanf(line.c_str(), "%d", &exposure) == 1) r.aeExposure = exposure;
      while (nextLine(&line)) {
        double v[8] = {};
        std::sscanf(line.c_str(), "%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &v[0], &v[4], &v[1], &v[5], &v[2], &v[6],
                    &v[3], &v[7]);
        r.rows.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
      }
    }
  }
  switch (mode) {
    case 0:
      return JIG_QZ420_AdjustLevelDiffReplay(camera);
    case 1: {
      // The exposure wait needs a prepared camera and live image: the set-up
      // and restore bracket it; a set-up the camera refused is no wait.
      int settled = 0;
      if (JIG_QZ420_Setup(camera) != 0) settled = JIG_QZ420_AutoExpSetting(3000, nullptr);
      if (qz420Refused()) JIG_QZ420_Log("%s", qz420RefusedText().c_str());
      JIG_QZ420_Restore();
      return settled;
    }
    default:
      return 0;
  }
}
