#pragma once
// The exchange rules of the processing windows, free of any toolkit: what each edit
// shows, how the typed text is read back into the members, and which radio button
// selects which operation. The desktop windows bind their controls to these models.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/processing_commands.h"
#include "processing/image_math.h"
#include "app/threshold_dialog_model.h"

namespace vorn {

// A refused exchange: the control whose text could not be read and the message shown.
struct ExchangeFailure {
  int controlId = 0;
  std::string message;
};

// The strength window "nlm filter" (CNlmFilterDialog): one float in edit 1000.
class NlmFilterDialogModel {
 public:
  static constexpr int kStrengthEdit = 1000;

  // The member starts at 0; the filter command sets kNlmDefaultStrength before showing.
  float strength = 0.0f;

  std::string strengthText() const;
  // OK: reads the edit into the member, or refuses the text (the member is kept and
  // the window stays open).
  std::optional<ExchangeFailure> read(const std::string& strengthText);
};

// The control ids of the threshold window (CCutNoise).
struct CutNoiseControls {
  static constexpr int kLowerEdit = 1000;
  static constexpr int kUpperEdit = 1002;
  static constexpr int kLowerBar = 1021;
  static constexpr int kUpperBar = 1022;
  static constexpr int kFirstTimePointBox = 1110;
};
inline constexpr char kFirstTimePointBoxText[] = "Use first time point images and assign to all";

// Reads the threshold window's controls into the model as a whole: both edits must
// hold integers from -32768 to 32767, otherwise nothing is taken over.
std::optional<ExchangeFailure> readThresholdControls(ThresholdDialogModel& model, const std::string& lowerText,
                                                     const std::string& upperText, bool firstTimePointChecked);

// One radio button of the "Image Mathematics" window.
struct ImageMathRadio {
  int controlId;
  const char* text;
  MathOperation operation;
};
// In the order the window shows them: the two-image group, then the scalar group.
inline constexpr std::array<ImageMathRadio, 15> kImageMathRadios{{
    {1071, "Multiply *", MathOperation::Multiply},
    {1072, "Divide /", MathOperation::Divide},
    {1073, "Add +", MathOperation::Add},
    {1074, "Subtract -", MathOperation::Subtract},
    {1082, "Standard Deviation", MathOperation::StandardDeviation},
    {1109, "T2' Calculation (T2 = active document)", MathOperation::T2Prime},
    {1110, "MTR Calculation (M0 = active document)", MathOperation::Mtr},
    {1111, "Calculate real image (mag. = active document)", MathOperation::RealImage},
    {1112, "Calculate imag. image (mag. = active document)", MathOperation::ImaginaryImage},
    {1077, "Multiply *", MathOperation::ScalarMultiply},
    {1078, "Divide /", MathOperation::ScalarDivide},
    {1079, "Add +", MathOperation::ScalarAdd},
    {1080, "Subtract -", MathOperation::ScalarSubtract},
    {1083, "Square root", MathOperation::SquareRoot},
    {1084, "Standard Deviation", MathOperation::TimeStandardDeviation},
}};

// The "Image Mathematics" window (CImageMath), created afresh for every command.
class ImageMathDialogModel {
 public:
  static constexpr int kImageFileEdit = 1075;
  static constexpr int kScaleFactorEdit = 1076;
  static constexpr int kScalarValueEdit = 1081;
  static constexpr int kFirstImageEdit = 1086;
  static constexpr int kLastImageEdit = 1087;
  static constexpr int kSelectImageButton = 1070;

  // The texts of the five edits.
  struct Texts {
    std::string imageFileName;
    std::string scaleFactor;
    std::string scalarValue;
    std::string firstImageNo;
    std::string lastImageNo;
  };

  explicit ImageMathDialogModel(ImageMathRequest initial) : request(std::move(initial)) {}

  // The members, handed to imageMathCommand after OK.
  ImageMathRequest request;

  Texts texts() const;
  // Reads every edit into the members as a whole; a refused text leaves all of them.
  std::optional<ExchangeFailure> read(const Texts& texts);
  // A radio button was clicked: its operation is the selected one (the last click counts).
  void selectRadio(int controlId);
  // The radio button of the selected operation, 0 when none.
  int selectedRadio() const;
};

}  // namespace vorn
