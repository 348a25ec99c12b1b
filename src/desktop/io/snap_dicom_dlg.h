#pragma once
// "Save DICOM" of a series window (CSnapDicomDlg, dialog resource 169). The object
// belongs to its view for the view's whole life and keeps the dialog's members
// (SnapDicomSettings); its modeless window is created by command 32859 (key B) and
// destroyed by Cancel or at the end of an export run.
//
// "Save" reads the controls into the members and posts the message exportMessage
// (WM_DICOM_EXPORT) to the view, which runs exportDicom; the window stays open until the
// run ends. Controls (object names are the control ids): radios 1100 and 1010, edits
// 1097, 1098, 1102 and 1157, check boxes 1104, 1099 and 1103, the status line 1101,
// buttons Save 1 and Cancel 2.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "app/dicom_export.h"
#include "app/prompts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace vorn {

class SnapDicomWindow;

class CSnapDicomDlg : public QObject {
  Q_OBJECT

 public:
  CSnapDicomDlg(QWidget* ownerView, Prompts& prompts);
  ~CSnapDicomDlg() override;

  SnapDicomSettings& model() { return model_; }
  const SnapDicomSettings& model() const { return model_; }

  QDialog* window() const;
  // Command 32859: the members as the command sets them, then the window if it does not
  // exist yet (an open window keeps showing what it shows).
  void openForCommand();
  void destroyWindow();
  // The status line (static 1101), painted at once: the run keeps the event loop busy.
  void setStatus(const QString& text);

 signals:
  void exportMessage();  // WM_DICOM_EXPORT

 private:
  friend class SnapDicomWindow;
  QWidget* ownerView_;
  Prompts& prompts_;
  SnapDicomSettings model_;
  QPointer<SnapDicomWindow> window_;
};

class SnapDicomWindow : public QDialog {
  Q_OBJECT

 public:
  SnapDicomWindow(CSnapDicomDlg& owner, QWidget* ownerView);
  void showControls();
  SnapDicomControls readControls() const;
  void setStatus(const QString& text);
  void reject() override;  // Cancel, Escape and the close button destroy the window

 private:
  void save();

  CSnapDicomDlg& owner_;
  QRadioButton* seriesRadio_;
  QRadioButton* singleRadio_;
  QLineEdit* seriesNo_;
  QLineEdit* imageNo_;
  QLineEdit* description_;
  QCheckBox* rgb_;
  QCheckBox* correct_;
  QLineEdit* dynamics_;
  QCheckBox* deleteTemp_;
  QLabel* status_;
};

}  // namespace vorn
