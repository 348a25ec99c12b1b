#pragma once
// The strength window of the non-local-means filter, "nlm filter" (CNlmFilterDialog,
// resource 199): one edit (1000) exchanged with NlmFilterDialogModel, OK (1), Cancel (2).

#include <QDialog>
#include <optional>

#include "app/processing_dialog_models.h"
#include "app/prompts.h"

class QLineEdit;

namespace vorn {

class CNlmFilterDialog : public QDialog {
  Q_OBJECT

 public:
  CNlmFilterDialog(NlmFilterDialogModel& model, Prompts& prompts, QWidget* parent = nullptr);

  // OK: the edit is read into the model; text that is not a number is refused with
  // the standard message and the window stays open.
  void accept() override;

 private:
  NlmFilterDialogModel& model_;
  Prompts& prompts_;
  QLineEdit* strengthEdit_;
};

// Shows the window modally proposing kNlmDefaultStrength; the strength on OK, no value
// on Cancel.
std::optional<float> askNlmStrength(Prompts& prompts, QWidget* parent);

}  // namespace vorn
