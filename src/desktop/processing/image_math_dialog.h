#pragma once
// The "Image Mathematics" window (CImageMath, resource 154), modal and created afresh
// for every command. Its members live in an ImageMathDialogModel; the object names of
// the controls are their ids (edits 1075, 1076, 1081, 1086, 1087, button 1070 "Select
// image", the radio buttons of kImageMathRadios, OK 1 and Cancel 2).

#include <QDialog>
#include <optional>

#include "app/processing_dialog_models.h"
#include "app/prompts.h"

class QButtonGroup;
class QLineEdit;

namespace vorn {

class CImageMath : public QDialog {
  Q_OBJECT

 public:
  CImageMath(ImageMathDialogModel& model, Prompts& prompts, QWidget* parent = nullptr);

  // OK: reads every control; a refused text shows its message and the window stays open.
  void accept() override;
  // "Select image": the file-open dialog; the chosen path goes into the file name and
  // the controls show the members again.
  void selectImage();

 private:
  bool readControls();
  void showMembers();

  ImageMathDialogModel& model_;
  Prompts& prompts_;
  QLineEdit* fileEdit_;
  QLineEdit* factorEdit_;
  QLineEdit* scalarEdit_;
  QLineEdit* firstEdit_;
  QLineEdit* lastEdit_;
  QButtonGroup* radios_;
};

// Shows the window for `doc` with its initial values; the request on OK, no value on Cancel.
std::optional<ImageMathRequest> askImageMath(const CVelmorDoc& doc, Prompts& prompts, QWidget* parent);

}  // namespace vorn
