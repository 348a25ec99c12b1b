/*
 * Keeps the threshold window's bounds and scroll-bar positions in step. Scrolling moves a bar and
 * copies its position into the bound; an edit sets the bound and drags the bar as far as its range
 * allows. Apply, OK and Cancel only return an Action; posting and closing are left to the window.
 */
#include "app/threshold_dialog_model.h"

#include <algorithm>

namespace vorn {

void ThresholdDialogModel::open() {
  upperBound = 32767;
  lowerBound = 0;
  lowerBar_ = 0;
  upperBar_ = kUpperBarMax;
}

// Line steps move by 2 within 0 to 1000. A thumb position is taken as given and then clamped, so a
// thumb of 1500 ends at 1000 with lowerBound 1000.
void ThresholdDialogModel::scrollLower(ScrollCode code, int thumb) {
  int p = lowerBar_;
  switch (code) {
    case ScrollCode::LineLeft: p = std::max(p - kLowerLineStep, 0); break;
    case ScrollCode::LineRight: p = std::min(p + kLowerLineStep, kLowerBarMax); break;
    case ScrollCode::ThumbPosition: p = thumb; break;
    case ScrollCode::Other: break;
  }
  lowerBar_ = std::clamp(p, 0, kLowerBarMax);
  lowerBound = int16_t(lowerBar_);
}

void ThresholdDialogModel::scrollUpper(ScrollCode code, int thumb) {
  int p = upperBar_;
  switch (code) {
    case ScrollCode::LineLeft: p = std::max(p - kUpperLineStep, 0); break;
    // The right arrow stops at 4096 although the bar reaches 32767. From 4090 one step gives 4096,
    // and from a thumb at 10000 a right arrow drops back to 4096.
    case ScrollCode::LineRight: p = std::min(p + kUpperLineStep, kUpperLineRightCap); break;
    case ScrollCode::ThumbPosition: p = thumb; break;
    case ScrollCode::Other: break;
  }
  upperBar_ = std::clamp(p, 0, kUpperBarMax);
  upperBound = int16_t(upperBar_);
}

// A negative edit such as -20 keeps lowerBound at -20 while the bar rests at 0, so bar and bound
// can differ.
void ThresholdDialogModel::lowerEdited(int16_t value) {
  lowerBound = value;
  lowerBar_ = std::clamp(int(value), 0, kLowerBarMax);
}

void ThresholdDialogModel::upperEdited(int16_t value) {
  upperBound = value;
  upperBar_ = std::clamp(int(value), 0, kUpperBarMax);
}

ThresholdDialogModel::Action ThresholdDialogModel::apply() const {
  // The comparison is strict, so equal bounds such as 100 and 100 get the range message.
  if (lowerBound < upperBound) return {true, false, {}};
  return {false, false, kThresholdRangeError};
}

ThresholdDialogModel::Action ThresholdDialogModel::ok() const { return {true, true, {}}; }

ThresholdDialogModel::Action ThresholdDialogModel::cancel() const { return {false, true, {}}; }

}  // namespace vorn
