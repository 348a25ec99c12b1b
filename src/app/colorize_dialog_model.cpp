/*
 * Runs the Color Manager's control events as step lists on the model's fields. Edits and sliders
 * write their own bound, and the data exchange moves both edit texts into the edit values as a
 * whole or not at all. Edit texts set by the program go through the same edit-change steps as
 * typed ones, so sliders and bounds follow the edits. Each event returns an outcome with at most
 * one refused-input message and the messages to post. The free functions then turn a posted
 * message into the view's preview or apply.
 */
#include "app/colorize_dialog_model.h"

#include "app/dialog_exchange.h"

namespace vorn {

namespace {

// The texts with which typing a new number begins.
bool isNumberBeginning(const std::string& text) { return text.empty() || text == "-" || text == "+"; }

}  // namespace

void ColorizeDialogModel::prepare(const ViewState& view) {
  // Only lowerEditValue takes its bound here; initialise later sets the upper edit's text from
  // upperValue, and the exchange inside reads it back into upperEditValue.
  rangeMaximum = view.seriesMaximum;
  lowerValue = lowerEditValue = view.windowLower;
  upperValue = view.windowUpper;
  tableChoice = view.colourTableIndex;
}

void ColorizeDialogModel::initialise() {
  // 1. The initial data exchange; its text changes run no edit-change handling.
  exchangeOut();
  controls.checkedRadio = 0;
  // 2., 3. Both sliders: range 0 ... rangeMaximum, page step upperValue / 10.
  controls.lowerSliderPosition = lowerValue;
  controls.upperSliderPosition = upperValue;
  // Integer division: an upper bound of 255 gives a page step of 25, and any bound below 10 gives
  // 0.
  controls.pageStep = upperValue / 10;
  // 4. The edits get the bounds; each change runs the edit-change handling, which
  // brings edit values and sliders into line with the bounds.
  ColorizeOutcome ignored;
  // Each call runs a full exchange in, so the lower edit's exchange already reads the upper text
  // set just before.
  setEditText(ColorizeControls::kUpperEdit, upperValue, ignored);
  setEditText(ColorizeControls::kLowerEdit, lowerValue, ignored);
  // 5. Data exchange out.
  exchangeOut();
}

std::string ColorizeDialogModel::exchangeIn() {
  const auto lower = parseIntField(controls.lowerEditText);
  const auto upper = parseIntField(controls.upperEditText);
  // Both texts must parse before either value changes, so one bad edit leaves both edit values as
  // they were.
  if (!lower || !upper) return kEnterIntegerMessage;
  lowerEditValue = *lower;
  upperEditValue = *upper;
  return "";
}

void ColorizeDialogModel::exchangeOut() {
  controls.lowerEditText = formatIntField(lowerEditValue);
  controls.upperEditText = formatIntField(upperEditValue);
}

void ColorizeDialogModel::setEditText(int editId, int32_t value, ColorizeOutcome& outcome) {
  (editId == ColorizeControls::kLowerEdit ? controls.lowerEditText : controls.upperEditText) = formatIntField(value);
  editChangeSteps(editId, outcome);
}

void ColorizeDialogModel::editChangeSteps(int editId, ColorizeOutcome& outcome) {
  // 1. Data exchange in.
  const std::string refused = exchangeIn();
  const std::string& text = editId == ColorizeControls::kLowerEdit ? controls.lowerEditText : controls.upperEditText;
  // A refusal is reported only for text that is not the start of a number, and only when no
  // earlier message is held. Even after a refusal, the edit's slider and bound still move, to its
  // unchanged edit value.
  if (!refused.empty() && !isNumberBeginning(text) && outcome.message.empty()) outcome.message = refused;
  // 2. The edit's slider and bound follow its value.
  if (editId == ColorizeControls::kLowerEdit) {
    controls.lowerSliderPosition = lowerEditValue;
    lowerValue = lowerEditValue;
  } else {
    controls.upperSliderPosition = upperEditValue;
    upperValue = upperEditValue;
  }
}

ColorizeOutcome ColorizeDialogModel::sliderMoved(int sliderId, int32_t position) {
  ColorizeOutcome outcome;
  // 1. The position becomes the bound.
  if (sliderId == ColorizeControls::kLowerSlider) {
    controls.lowerSliderPosition = position;
    lowerValue = position;
  } else {
    controls.upperSliderPosition = position;
    upperValue = position;
  }
  // 2. Both edits show the bounds.
  lowerEditValue = lowerValue;
  upperEditValue = upperValue;
  setEditText(ColorizeControls::kLowerEdit, lowerValue, outcome);
  setEditText(ColorizeControls::kUpperEdit, upperValue, outcome);
  // 3. Data exchange in; the preview message; data exchange out.
  const std::string refused = exchangeIn();
  if (outcome.message.empty()) outcome.message = refused;
  // Posted on every scroll notification, including while dragging, so the view previews
  // continuously.
  outcome.posted.push_back(ColorizeMessage::slider);
  exchangeOut();
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::editChanged(int editId, const std::string& text) {
  ColorizeOutcome outcome;
  (editId == ColorizeControls::kLowerEdit ? controls.lowerEditText : controls.upperEditText) = text;
  editChangeSteps(editId, outcome);
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::editLeft(int /*editId*/) {
  ColorizeOutcome outcome;
  // The edit id is not used: exchangeOut rewrites both texts from the accepted values, so a
  // half-typed "-" is replaced by the last accepted number.
  outcome.posted.push_back(ColorizeMessage::change);
  exchangeOut();
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::radioClicked(int radioId) {
  ColorizeOutcome outcome;
  // Ids outside 1009 ... 1013 return an empty outcome and change nothing; 1011, for example,
  // chooses table 3.
  if (radioId < ColorizeControls::kGrayscaleRadio || radioId > ColorizeControls::kSpectrumRadio) return outcome;
  controls.checkedRadio = radioId;
  tableChoice = int16_t(radioId - ColorizeControls::kGrayscaleRadio + 1);
  outcome.message = exchangeIn();
  outcome.posted.push_back(ColorizeMessage::change);
  exchangeOut();
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::apply() {
  ColorizeOutcome outcome;
  outcome.posted.push_back(ColorizeMessage::apply);
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::ok() {
  ColorizeOutcome outcome;
  outcome.posted.push_back(ColorizeMessage::apply);
  // apply is posted and the window closes even when an edit is refused; the view then reads the
  // bounds that typing had already set.
  outcome.message = exchangeIn();
  outcome.closeWindow = true;
  return outcome;
}

ColorizeOutcome ColorizeDialogModel::cancel() {
  ColorizeOutcome outcome;
  outcome.closeWindow = true;
  return outcome;
}

ViewResponse colorizePreview(ViewState& view, Series& doc, const ColorizeDialogModel& dialog) {
  return view.previewWindow(doc, dialog.windowLower(), dialog.windowUpper(), dialog.colourTableIndex());
}

ViewResponse colorizeApply(ViewState& view, const Series& doc) { return view.applyWindow(doc); }

ViewResponse colorizeMessageArrived(ColorizeMessage message, ViewState& view, Series& doc,
                                    const ColorizeDialogModel& dialog) {
  // Every message other than apply, that is slider and change, leads to a preview.
  return message == ColorizeMessage::apply ? colorizeApply(view, doc) : colorizePreview(view, doc, dialog);
}

}  // namespace vorn
