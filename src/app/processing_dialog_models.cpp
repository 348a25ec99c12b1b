/*
 * Implements the exchange rules of the processing windows. Each edit's text is formatted from a
 * model member, and typed text is parsed back field by field. The first field that cannot be read
 * comes back as an ExchangeFailure naming its control and message. Every read parses all fields
 * before assigning any, so a refused exchange leaves the model exactly as it was. Radio selection
 * maps control ids to operations, and operations back to ids, through kImageMathRadios.
 */
#include "app/processing_dialog_models.h"

#include "app/dialog_exchange.h"

namespace vorn {

std::string NlmFilterDialogModel::strengthText() const { return formatFloatField(strength); }

std::optional<ExchangeFailure> NlmFilterDialogModel::read(const std::string& text) {
  const std::optional<float> value = parseFloatField(text);
  if (!value) return ExchangeFailure{kStrengthEdit, kEnterNumberMessage};
  strength = *value;
  return std::nullopt;
}

// Lower is parsed before upper, so when both texts are bad the failure names the lower edit. The
// check box becomes 1 or 0 in the model's int member.
std::optional<ExchangeFailure> readThresholdControls(ThresholdDialogModel& model, const std::string& lowerText,
                                                     const std::string& upperText, bool firstTimePointChecked) {
  const std::optional<int16_t> lower = parseInt16Field(lowerText);
  if (!lower) return ExchangeFailure{CutNoiseControls::kLowerEdit, kEnterIntegerMessage};
  const std::optional<int16_t> upper = parseInt16Field(upperText);
  if (!upper) return ExchangeFailure{CutNoiseControls::kUpperEdit, kEnterIntegerMessage};
  model.lowerBound = *lower;
  model.upperBound = *upper;
  model.useFirstTimePoint = firstTimePointChecked ? 1 : 0;
  return std::nullopt;
}

ImageMathDialogModel::Texts ImageMathDialogModel::texts() const {
  return {request.imageFileName, formatFloatField(request.scaleFactor), formatFloatField(request.scalarValue),
          formatIntField(request.firstImageNo), formatIntField(request.lastImageNo)};
}

// Fields are checked in edit order: scale factor, scalar value, first image, last image. The file
// name is never parsed and is taken over as typed. Example: "2.5", "x", "1", "4" fails at
// kScalarValueEdit and keeps every earlier member.
std::optional<ExchangeFailure> ImageMathDialogModel::read(const Texts& t) {
  const std::optional<float> factor = parseFloatField(t.scaleFactor);
  if (!factor) return ExchangeFailure{kScaleFactorEdit, kEnterNumberMessage};
  const std::optional<float> scalar = parseFloatField(t.scalarValue);
  if (!scalar) return ExchangeFailure{kScalarValueEdit, kEnterNumberMessage};
  const std::optional<int32_t> first = parseIntField(t.firstImageNo);
  if (!first) return ExchangeFailure{kFirstImageEdit, kEnterIntegerMessage};
  const std::optional<int32_t> last = parseIntField(t.lastImageNo);
  if (!last) return ExchangeFailure{kLastImageEdit, kEnterIntegerMessage};
  request.imageFileName = t.imageFileName;
  request.scaleFactor = *factor;
  request.scalarValue = *scalar;
  request.firstImageNo = *first;
  request.lastImageNo = *last;
  return std::nullopt;
}

// An id matching no radio leaves the selection unchanged. Ids in the table are distinct, so for
// example 1110 selects Mtr.
void ImageMathDialogModel::selectRadio(int controlId) {
  for (const ImageMathRadio& radio : kImageMathRadios) {
    if (radio.controlId == controlId) request.selectedOperation = radio.operation;
  }
}

// Returns the first table entry holding the selected operation. It returns 0 both when nothing is
// selected and when no entry holds the operation.
int ImageMathDialogModel::selectedRadio() const {
  if (!request.selectedOperation) return 0;
  for (const ImageMathRadio& radio : kImageMathRadios) {
    if (radio.operation == *request.selectedOperation) return radio.controlId;
  }
  return 0;
}

}  // namespace vorn
