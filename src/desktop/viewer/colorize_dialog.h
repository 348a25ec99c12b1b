#pragma once
// The "Color Manager" of a series window (CColorize). The object belongs to its view for
// the view's whole life and keeps the dialog's fields (ColorizeDialogModel); its window
// (resource 130) is created by the view's toggle commands 32781 and 32787 and destroyed
// by them or by OK and Cancel. The window binds its controls to the model: each control
// event runs the model's step and shows the controls as the model says.
//
// Messages to the view are the signals sliderMessage, changeMessage and applyMessage
// (WM_COLORIZE_SLIDER, _CHANGE, _APPLY). They carry nothing: the view reads model()
// when one arrives. connectColorizeToView connects them as queued connections, so they
// are handled in posting order after the dialog's handler has finished.
//
// Controls (object names are the control ids): Apply 3, OK 1, Cancel 2, edits 1020
// (lower) and 1023 (upper), vertical sliders 1019 (lower) and 1022 (upper), radio
// buttons 1009 ... 1013 ("grayscale", "NIH", "hotiron", "bluered", "spectrum").

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/colorize_dialog_model.h"
#include "app/prompts.h"

class QLineEdit;
class QRadioButton;
class QSlider;

namespace vorn {

class ColorizeWindow;

class CColorize : public QObject {
  Q_OBJECT

 public:
  // `ownerView` receives the messages and owns the window; `prompts` shows the
  // integer-input message.
  CColorize(QWidget* ownerView, Prompts& prompts);
  ~CColorize() override;

  ColorizeDialogModel& model() { return model_; }
  const ColorizeDialogModel& model() const { return model_; }

  // The window while it exists (the check mark of 32781 and 32787), else null.
  QDialog* window() const;
  bool windowExists() const { return window() != nullptr; }

  // 32781 / 32787: destroys an open window; otherwise prepares the fields from the
  // view and creates the window, modeless, owned by the view.
  void toggle(const ViewState& view);
  void create(const ViewState& view);
  void destroyWindow();

 signals:
  void sliderMessage();  // WM_COLORIZE_SLIDER
  void changeMessage();  // WM_COLORIZE_CHANGE
  void applyMessage();   // WM_COLORIZE_APPLY
  // The window was created or destroyed (for the check mark of the toggle commands).
  void windowExistsChanged(bool exists);

 private:
  friend class ColorizeWindow;
  // Shows the outcome's message, posts its messages and closes the window if asked.
  void run(const ColorizeOutcome& outcome);

  QWidget* ownerView_;
  Prompts& prompts_;
  ColorizeDialogModel model_;
  QPointer<ColorizeWindow> window_;
};

// Connects the three messages to `handle`, queued and in the context of `view`.
void connectColorizeToView(CColorize& dialog, QObject* view, const std::function<void(ColorizeMessage)>& handle);

// The window of CColorize: the controls, laid out in dialog units of its font as
// resource 130 places them.
class ColorizeWindow : public QDialog {
  Q_OBJECT

 public:
  ColorizeWindow(CColorize& owner, QWidget* ownerView);

  // Shows what the model says the controls show; no control event results.
  void showControls();
  void reject() override;  // Cancel, Escape and the close button
  // The window is being destroyed: focus changes no longer count as leaving an edit.
  void markClosing() { closing_ = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sliderMoved(int sliderId, int position);
  void editTyped(int editId, const QString& text);
  void editLeft(int editId);
  void buttonClicked(int buttonId);

  CColorize& owner_;
  ColorizeDialogModel& model_;
  QSlider* lowerSlider_;
  QSlider* upperSlider_;
  QLineEdit* lowerEdit_;
  QLineEdit* upperEdit_;
  QRadioButton* radios_[5];
  bool closing_ = false;
};

}  // namespace vorn
