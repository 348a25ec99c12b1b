/*
 * Builds the modeless threshold window and keeps its controls and the ThresholdDialogModel in
 * step. Each bar action, thumb release or edit goes into the model through its scroll or edit
 * calls, and the controls are then repainted from the model with the bars' signals blocked, so a
 * repaint does not come back as another action. Apply and OK read the controls first; all three
 * buttons pass the model's Action to runAction, which shows its message, emits applyRequested and
 * closes the window as the action says. The constructor calls model_.open() before the first
 * showMembers, so the controls first show the model's reset bounds.
 */
#include "desktop/processing/cut_noise_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/dialog_exchange.h"
#include "app/processing_dialog_models.h"

namespace vorn {

namespace {

// Line and page steps are both 1 over the range 0 to `maximum`, and the object name carries the
// control id.
QScrollBar* makeBar(int id, int maximum, QWidget* parent) {
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(QString::number(id));
  bar->setRange(0, maximum);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  // Dragging moves the thumb only; the bound changes when the thumb is released.
  bar->setTracking(false);
  bar->setMinimumWidth(220);
  return bar;
}

QLineEdit* makeEdit(int id, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setMaximumWidth(80);
  return edit;
}

// Only the line-step actions get their own codes; page steps, jumps to either end and moves all
// become Other, and the model decides what those do.
ThresholdDialogModel::ScrollCode scrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ThresholdDialogModel::ScrollCode::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return ThresholdDialogModel::ScrollCode::LineRight;
    default: return ThresholdDialogModel::ScrollCode::Other;
  }
}

}  // namespace

CCutNoise::CCutNoise(ThresholdDialogModel& model, Prompts& prompts, QWidget* owner)
    : QDialog(owner),
      model_(model),
      prompts_(prompts),
      lowerEdit_(makeEdit(CutNoiseControls::kLowerEdit, this)),
      upperEdit_(makeEdit(CutNoiseControls::kUpperEdit, this)),
      lowerBar_(makeBar(CutNoiseControls::kLowerBar, ThresholdDialogModel::kLowerBarMax, this)),
      upperBar_(makeBar(CutNoiseControls::kUpperBar, ThresholdDialogModel::kUpperBarMax, this)),
      firstTimePointBox_(new QCheckBox(kFirstTimePointBoxText, this)) {
  // With WA_DeleteOnClose the window deletes itself once closed, so no holder owns it after
  // show().
  setObjectName("135");
  setWindowTitle("Global threshold");
  setAttribute(Qt::WA_DeleteOnClose);
  firstTimePointBox_->setObjectName(QString::number(CutNoiseControls::kFirstTimePointBox));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("lower bound", this), 0, 0);
  grid->addWidget(lowerBar_, 0, 1);
  grid->addWidget(lowerEdit_, 0, 2);
  grid->addWidget(new QLabel("upper bound", this), 1, 0);
  grid->addWidget(upperBar_, 1, 1);
  grid->addWidget(upperEdit_, 1, 2);

  auto* applyButton = new QPushButton("Apply", this);
  auto* okButton = new QPushButton("OK", this);
  auto* cancelButton = new QPushButton("Cancel", this);
  applyButton->setObjectName("3");
  okButton->setObjectName("1");
  cancelButton->setObjectName("2");
  okButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(applyButton);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(firstTimePointBox_);
  layout->addLayout(buttons);

  // The connections are made after this first display, so filling the controls here runs no
  // handler.
  model_.open();
  showMembers();

  connect(applyButton, &QPushButton::clicked, this, &CCutNoise::apply);
  connect(okButton, &QPushButton::clicked, this, &CCutNoise::accept);
  connect(cancelButton, &QPushButton::clicked, this, &CCutNoise::reject);
  // actionTriggered carries the action before the bar takes its new position, which lets barAction
  // override that position; the release is connected separately because tracking is off.
  connect(lowerBar_, &QScrollBar::actionTriggered, this, [this](int action) { barAction(false, action); });
  connect(upperBar_, &QScrollBar::actionTriggered, this, [this](int action) { barAction(true, action); });
  connect(lowerBar_, &QScrollBar::sliderReleased, this, [this] { barReleased(false); });
  connect(upperBar_, &QScrollBar::sliderReleased, this, [this] { barReleased(true); });
  connect(lowerEdit_, &QLineEdit::textEdited, this, [this] { editChanged(false); });
  connect(upperEdit_, &QLineEdit::textEdited, this, [this] { editChanged(true); });
}

// Only the bars need blocking: setText does not emit textEdited, and the check box has no
// connection.
void CCutNoise::showMembers() {
  const QSignalBlocker blockLower(lowerBar_);
  const QSignalBlocker blockUpper(upperBar_);
  lowerBar_->setValue(model_.lowerBarPosition());
  upperBar_->setValue(model_.upperBarPosition());
  lowerEdit_->setText(QString::fromStdString(formatIntField(model_.lowerBound)));
  upperEdit_->setText(QString::fromStdString(formatIntField(model_.upperBound)));
  firstTimePointBox_->setChecked(model_.useFirstTimePoint != 0);
}

// readThresholdControls names the refused control; any id other than the lower edit's puts the
// focus on the upper edit.
bool CCutNoise::readControls() {
  const auto failure = readThresholdControls(model_, lowerEdit_->text().toStdString(),
                                             upperEdit_->text().toStdString(), firstTimePointBox_->isChecked());
  if (!failure) return true;
  prompts_.message(failure->message);
  QLineEdit* edit = failure->controlId == CutNoiseControls::kLowerEdit ? lowerEdit_ : upperEdit_;
  edit->setFocus();
  edit->selectAll();
  return false;
}

// The three steps follow the action's independent flags, and the message is shown before the
// window may close.
void CCutNoise::runAction(const ThresholdDialogModel::Action& action) {
  if (!action.message.empty()) prompts_.message(action.message);
  if (action.postApply) emit applyRequested();
  if (action.closeWindow) QDialog::reject();  // hides the window, which then deletes itself
}

void CCutNoise::apply() {
  if (!readControls()) return;
  runAction(model_.apply());
}

void CCutNoise::accept() {
  if (!readControls()) return;
  runAction(model_.ok());
}

void CCutNoise::reject() { runAction(model_.cancel()); }

void CCutNoise::barAction(bool upper, int action) {
  // While the thumb is dragged only the thumb moves; the release takes the position.
  QScrollBar* bar = upper ? upperBar_ : lowerBar_;
  // A move while the thumb is held is a drag; a move without it, such as a wheel turn, is taken at
  // once as a thumb position.
  if (action == QAbstractSlider::SliderMove && bar->isSliderDown()) return;
  if (action == QAbstractSlider::SliderMove) {
    barReleased(upper);
    return;
  }
  if (upper) {
    model_.scrollUpper(scrollCode(action));
  } else {
    model_.scrollLower(scrollCode(action));
  }
  // The bar goes where the model says (a line step may be capped, a page click stays).
  bar->setSliderPosition(upper ? model_.upperBarPosition() : model_.lowerBarPosition());
  showMembers();
}

// The thumb position goes to the model as ThumbPosition; the bar then snaps to where the model
// puts it, and showMembers shows the resulting bound in the edits.
void CCutNoise::barReleased(bool upper) {
  QScrollBar* bar = upper ? upperBar_ : lowerBar_;
  if (upper) {
    model_.scrollUpper(ThresholdDialogModel::ScrollCode::ThumbPosition, bar->sliderPosition());
  } else {
    model_.scrollLower(ThresholdDialogModel::ScrollCode::ThumbPosition, bar->sliderPosition());
  }
  bar->setSliderPosition(upper ? model_.upperBarPosition() : model_.lowerBarPosition());
  showMembers();
}

// Both edits must parse as 16-bit integers. The other bound is written straight into the model,
// then the edited one goes through lowerEdited or upperEdited, so the model sees both. For
// example, typing "12" into the lower edit calls lowerEdited(1), then lowerEdited(12).
void CCutNoise::editChanged(bool upper) {
  // Half-typed text ("", "-") is left alone here; Apply and OK refuse it with a message.
  const auto lower = parseInt16Field(lowerEdit_->text().toStdString());
  const auto upperValue = parseInt16Field(upperEdit_->text().toStdString());
  if (!lower || !upperValue) return;
  model_.useFirstTimePoint = firstTimePointBox_->isChecked() ? 1 : 0;
  if (upper) {
    model_.lowerBound = *lower;
    model_.upperEdited(*upperValue);
  } else {
    model_.upperBound = *upperValue;
    model_.lowerEdited(*lower);
  }
  // Only the bars are repainted; the edits are left alone so the text being typed and its cursor
  // stay put.
  const QSignalBlocker blockLower(lowerBar_);
  const QSignalBlocker blockUpper(upperBar_);
  lowerBar_->setValue(model_.lowerBarPosition());
  upperBar_->setValue(model_.upperBarPosition());
}

}  // namespace vorn
