#pragma once
// The rules of the threshold window ("Global threshold") as a model the window binds to:
// scroll steps and caps, the range check of Apply.

#include <cstdint>
#include <string>

#include "processing/threshold.h"

namespace vorn {

// The state and rules of the threshold window (CCutNoise). The window shows the two
// bounds in edits and on two horizontal scroll bars and holds the mask check box.
class ThresholdDialogModel {
 public:
  enum class ScrollCode { LineLeft, LineRight, ThumbPosition, Other };
  // What a button asks of the window and its view.
  struct Action {
    bool postApply = false;   // post the apply message to the owner view
    bool closeWindow = false; // destroy the window
    std::string message;      // message box text, empty for none
  };

  static constexpr int kLowerBarMax = 1000;
  static constexpr int kUpperBarMax = 32767;
  static constexpr int kLowerLineStep = 2;
  static constexpr int kUpperLineStep = 50;
  static constexpr int kUpperLineRightCap = 4096;

  int16_t lowerBound = 0;
  int16_t upperBound = 32767;
  int useFirstTimePoint = 0;  // kept from one opening of the window to the next

  int lowerBarPosition() const { return lowerBar_; }
  int upperBarPosition() const { return upperBar_; }

  // The window was created: bounds 0 and 32767, bars at 0 and 32767; the check box
  // keeps its state.
  void open();
  // Horizontal scrolling on the lower bar (range 0 ... 1000, line steps of 2) or the
  // upper bar (range 0 ... 32767, line steps of 50, the right arrow capped at 4096).
  // `thumb` is the position for ThumbPosition; other codes leave the bar where it is.
  void scrollLower(ScrollCode code, int thumb = 0);
  void scrollUpper(ScrollCode code, int thumb = 0);
  // An edit changed (its text already parsed as a signed 16-bit integer): the member
  // takes the value and the bar follows as far as its range allows.
  void lowerEdited(int16_t value);
  void upperEdited(int16_t value);
  // Apply: post only when lowerBound < upperBound, else the range message; stays open.
  Action apply() const;
  // OK: post without a check and close. Cancel: close only.
  Action ok() const;
  Action cancel() const;

 private:
  int lowerBar_ = 0;
  int upperBar_ = kUpperBarMax;
};

}  // namespace vorn
