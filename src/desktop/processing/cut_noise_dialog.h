#pragma once
// The threshold window "Global threshold" (CCutNoise, resource 135), modeless. Its
// members live in a ThresholdDialogModel owned by the view for the view's whole life,
// so the mask check box persists from one opening to the next and the view can read
// the bounds when the apply request arrives, after the window may be gone.
//
// Controls (object names are the control ids): edits 1000 (lower bound) and 1002
// (upper bound), horizontal scroll bars 1021 and 1022, check box 1110, buttons Apply
// (3), OK (1), Cancel (2).

#include <QDialog>

#include "app/prompts.h"
#include "app/threshold_dialog_model.h"

class QCheckBox;
class QLineEdit;
class QScrollBar;

namespace vorn {

class CCutNoise : public QDialog {
  Q_OBJECT

 public:
  // Creates the window for `owner` (the view that receives applyRequested) and resets
  // the bounds as every opening does. The window deletes itself when it closes.
  CCutNoise(ThresholdDialogModel& model, Prompts& prompts, QWidget* owner);

  // Apply (3): posts when lower < upper, otherwise "calculation range error!"; stays open.
  void apply();
  // OK (1): posts without a range check and closes.
  void accept() override;
  // Cancel (2): closes; nothing is applied.
  void reject() override;

 signals:
  // The apply request to the owner view. The view connects it as a queued connection
  // and reads the model's values when it arrives.
  void applyRequested();

 private:
  // Reads every control into the model; a refused edit shows its message.
  bool readControls();
  void showMembers();
  void runAction(const ThresholdDialogModel::Action& action);
  void barAction(bool upper, int action);
  void barReleased(bool upper);
  void editChanged(bool upper);

  ThresholdDialogModel& model_;
  Prompts& prompts_;
  QLineEdit* lowerEdit_;
  QLineEdit* upperEdit_;
  QScrollBar* lowerBar_;
  QScrollBar* upperBar_;
  QCheckBox* firstTimePointBox_;
};

}  // namespace vorn
