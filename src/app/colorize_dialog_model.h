#pragma once
// The "Color Manager" (CColorize) without its window: the fields the dialog exchanges
// with its controls, the state those controls show, and what each control event does,
// step by step as the window runs it. The window binds its sliders, edits and radio
// buttons to this model, shows `controls` after every call and posts the returned
// messages to its view; the view reads the fields when a message arrives. The model
// belongs to the view for the view's whole life; the window exists only while open.

#include <cstdint>
#include <string>
#include <vector>

#include "series/series.h"
#include "viewer/view_state.h"

namespace vorn {

// The control ids of the window (resource 130, caption "Color Manager").
struct ColorizeControls {
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  static constexpr int kApply = 3;
  static constexpr int kGrayscaleRadio = 1009;  // 1009 ... 1013: colour tables 1 ... 5
  static constexpr int kSpectrumRadio = 1013;
  static constexpr int kLowerSlider = 1019;
  static constexpr int kLowerEdit = 1020;
  static constexpr int kUpperSlider = 1022;
  static constexpr int kUpperEdit = 1023;
};
inline constexpr int kColorizeDialogResource = 130;
inline constexpr char kColorizeCaption[] = "Color Manager";
// The radio buttons 1009 ... 1013 carry the names of the tables 1 ... 5 (kColourTableNames).

// The parameterless messages the dialog posts to its view.
enum class ColorizeMessage {
  slider,  // WM_COLORIZE_SLIDER (WM_USER + 0x05): a slider moved
  change,  // WM_COLORIZE_CHANGE (WM_USER + 0x06): a colour table was chosen or an edit was left
  apply,   // WM_COLORIZE_APPLY (WM_USER + 0x07): Apply or OK
};

// What one control event asks of the window, in this order: show `message` (the
// integer-input message), post `posted` to the view, close the window.
struct ColorizeOutcome {
  std::string message;
  std::vector<ColorizeMessage> posted;
  bool closeWindow = false;
};

class ColorizeDialogModel {
 public:
  // The dialog's fields.
  int32_t rangeMaximum = 0;    // upper end of both slider ranges
  int32_t lowerValue = 0;      // lower bound of the window
  int32_t upperValue = 0;      // upper bound of the window
  int32_t lowerEditValue = 0;  // exchanged with edit 1020
  int32_t upperEditValue = 0;  // exchanged with edit 1023
  int16_t tableChoice = 1;     // colour table 1 ... 5

  // What the controls show. Sliders run from 0 to rangeMaximum.
  struct Controls {
    int32_t lowerSliderPosition = 0;
    int32_t upperSliderPosition = 0;
    int32_t pageStep = 1;  // of both sliders
    std::string lowerEditText;
    std::string upperEditText;
    int checkedRadio = 0;  // 1009 ... 1013, or 0 for none
  };
  Controls controls;

  // Preparing, by the view before the window is created: the maximum, window and
  // colour table of the view.
  void prepare(const ViewState& view);
  // Initialising the new window: ranges, positions and page steps of the sliders,
  // both edits set to the bounds, no radio button selected.
  void initialise();

  // A slider (1019 or 1022) moved to `position`: every scroll notification, also
  // while the thumb is dragged. Posts `slider`.
  ColorizeOutcome sliderMoved(int sliderId, int32_t position);
  // The text of edit 1020 or 1023 changed by typing. Text that is not an integer
  // brings the integer-input message and changes no value; the empty text and a
  // lone sign, with which typing a new number begins, change nothing silently.
  // The view follows only when the edit loses the focus.
  ColorizeOutcome editChanged(int editId, const std::string& text);
  // Edit 1020 or 1023 lost the keyboard focus: posts `change`; both edits show the
  // exchanged values again.
  ColorizeOutcome editLeft(int editId);
  // Radio button 1009 ... 1013 clicked: that table becomes the choice; posts `change`.
  ColorizeOutcome radioClicked(int radioId);
  // Apply (3): posts `apply`; the window stays open.
  ColorizeOutcome apply();
  // OK (1): posts `apply`, takes the edits over and closes.
  ColorizeOutcome ok();
  // Cancel (2): closes. Nothing is undone: what was previewed stays in force.
  ColorizeOutcome cancel();

  // The values the view takes when a message arrives, each as 16 bits.
  int16_t windowLower() const { return int16_t(lowerValue); }
  int16_t windowUpper() const { return int16_t(upperValue); }
  int16_t colourTableIndex() const { return tableChoice; }

 private:
  // Data exchange in: both edit texts into the edit values, as a whole; the
  // integer-input message when one is not an integer (nothing is taken then).
  std::string exchangeIn();
  // Data exchange out: the edits show the edit values.
  void exchangeOut();
  // The program sets an edit's text; that runs the edit-change handling.
  void setEditText(int editId, int32_t value, ColorizeOutcome& outcome);
  void editChangeSteps(int editId, ColorizeOutcome& outcome);
};

// The view's reactions to the messages: a preview (`slider`, `change`) takes the
// dialog's bounds and table into the view and the document and renders the first tile;
// `apply` renders every tile.
ViewResponse colorizePreview(ViewState& view, Series& doc, const ColorizeDialogModel& dialog);
ViewResponse colorizeApply(ViewState& view, const Series& doc);
ViewResponse colorizeMessageArrived(ColorizeMessage message, ViewState& view, Series& doc,
                                    const ColorizeDialogModel& dialog);

}  // namespace vorn
