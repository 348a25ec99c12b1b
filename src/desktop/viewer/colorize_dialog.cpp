#include "desktop/viewer/colorize_dialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "app/command_table.h"
#include "app/velmor_doc.h"
#include "desktop/shell/desktop_commands.h"

namespace vorn {

namespace {

// Dialog units of a font: a quarter of the average character width across, an eighth
// of the character height down.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    across_ = metrics.horizontalAdvance(letters) / letters.size() / 4.0;
    down_ = metrics.height() / 8.0;
  }
  int x(int units) const { return int(std::lround(units * across_)); }
  int y(int units) const { return int(std::lround(units * down_)); }
  QRect rect(int x0, int y0, int width, int height) const { return QRect(x(x0), y(y0), x(width), y(height)); }

 private:
  double across_ = 1.5;
  double down_ = 1.625;
};

// Places a control in its rectangle. A label or radio button whose text needs more room
// than the resource gives it keeps its centre line and grows to the right, or to the
// left with `growLeft` (text left of the button).
void place(QWidget* control, QRect r) { control->setGeometry(r); }
void placeText(QWidget* control, QRect r, bool growLeft = false) {
  const QSize hint = control->sizeHint();
  if (hint.height() > r.height()) r.adjust(0, -(hint.height() - r.height()) / 2, 0, (hint.height() - r.height() + 1) / 2);
  if (hint.width() > r.width()) {
    if (growLeft) r.setLeft(r.right() + 1 - hint.width());
    else r.setWidth(hint.width());
  }
  control->setGeometry(r);
}

int radioIdOf(int index) { return ColorizeControls::kGrayscaleRadio + index; }
}  // namespace

// ---- CColorize ----

CColorize::CColorize(QWidget* ownerView, Prompts& prompts)
    : QObject(ownerView), ownerView_(ownerView), prompts_(prompts) {}

CColorize::~CColorize() { delete window_.data(); }

QDialog* CColorize::window() const { return window_.data(); }

void CColorize::toggle(const ViewState& view) {
  if (windowExists()) {
    destroyWindow();
  } else {
    create(view);
  }
}

void CColorize::create(const ViewState& view) {
  if (windowExists()) return;
  model_.prepare(view);
  window_ = new ColorizeWindow(*this, ownerView_);
  window_->show();
  emit windowExistsChanged(true);
}

void CColorize::destroyWindow() {
  if (!window_) return;
  ColorizeWindow* w = window_.data();
  window_ = nullptr;
  w->markClosing();
  w->hide();
  w->deleteLater();
  emit windowExistsChanged(false);
}

void CColorize::run(const ColorizeOutcome& outcome) {
  if (!outcome.message.empty()) prompts_.message(outcome.message);
  for (const ColorizeMessage m : outcome.posted) {
    switch (m) {
      case ColorizeMessage::slider: emit sliderMessage(); break;
      case ColorizeMessage::change: emit changeMessage(); break;
      case ColorizeMessage::apply: emit applyMessage(); break;
    }
  }
  if (outcome.closeWindow) {
    destroyWindow();
  } else if (window_) {
    window_->showControls();
  }
}

void connectColorizeToView(CColorize& dialog, QObject* view, const std::function<void(ColorizeMessage)>& handle) {
  QObject::connect(&dialog, &CColorize::sliderMessage, view, [handle] { handle(ColorizeMessage::slider); },
                   Qt::QueuedConnection);
  QObject::connect(&dialog, &CColorize::changeMessage, view, [handle] { handle(ColorizeMessage::change); },
                   Qt::QueuedConnection);
  QObject::connect(&dialog, &CColorize::applyMessage, view, [handle] { handle(ColorizeMessage::apply); },
                   Qt::QueuedConnection);
}

// ---- ColorizeWindow ----

ColorizeWindow::ColorizeWindow(CColorize& owner, QWidget* ownerView)
    : QDialog(ownerView), owner_(owner), model_(owner.model()) {
  setObjectName(QString::number(kColorizeDialogResource));
  setWindowTitle(kColorizeCaption);
  setModal(false);
  const DialogUnits du(font());
  setFixedSize(du.x(161), du.y(202));
  if (ownerView) move(ownerView->mapToGlobal(QPoint(du.x(350), du.y(100))));

  auto makeSlider = [this](int id) {
    auto* slider = new QSlider(Qt::Vertical, this);
    slider->setObjectName(QString::number(id));
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setSingleStep(1);
    return slider;
  };
  auto makeEdit = [this](int id) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setAlignment(Qt::AlignCenter);
    edit->installEventFilter(this);
    return edit;
  };
  lowerSlider_ = makeSlider(ColorizeControls::kLowerSlider);
  upperSlider_ = makeSlider(ColorizeControls::kUpperSlider);
  lowerEdit_ = makeEdit(ColorizeControls::kLowerEdit);
  upperEdit_ = makeEdit(ColorizeControls::kUpperEdit);
  place(lowerEdit_, du.rect(19, 39, 36, 13));
  place(upperEdit_, du.rect(55, 39, 36, 13));
  place(lowerSlider_, du.rect(24, 52, 27, 126));
  place(upperSlider_, du.rect(60, 52, 27, 126));

  for (const auto& [text, x] : {std::pair{"lower", 23}, std::pair{"upper", 59}}) {
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    placeText(label, du.rect(x, 30, 28, 8));
  }

  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(kColourTableNames[i], this);
    radio->setObjectName(QString::number(radioIdOf(i)));
    radio->setLayoutDirection(Qt::RightToLeft);  // the text left of the button
    group->addButton(radio, radioIdOf(i));
    placeText(radio, du.rect(101, 41 + 17 * i, 42, 8), true);
    radios_[i] = radio;
    connect(radio, &QRadioButton::clicked, this, [this, i] { owner_.run(model_.radioClicked(radioIdOf(i))); });
  }

  const struct {
    int id;
    const char* text;
    int y;
  } buttons[] = {{ColorizeControls::kApply, "Apply", 127}, {ColorizeControls::kOk, "OK", 162},
                 {ColorizeControls::kCancel, "Cancel", 180}};
  for (const auto& b : buttons) {
    auto* button = new QPushButton(b.text, this);
    button->setObjectName(QString::number(b.id));
    place(button, du.rect(104, b.y, 50, 14));
    if (b.id == ColorizeControls::kOk) button->setDefault(true);
    const int id = b.id;
    connect(button, &QPushButton::clicked, this, [this, id] { buttonClicked(id); });
  }

  connect(lowerSlider_, &QSlider::valueChanged, this,
          [this](int v) { sliderMoved(ColorizeControls::kLowerSlider, v); });
  connect(upperSlider_, &QSlider::valueChanged, this,
          [this](int v) { sliderMoved(ColorizeControls::kUpperSlider, v); });
  connect(lowerEdit_, &QLineEdit::textEdited, this,
          [this](const QString& t) { editTyped(ColorizeControls::kLowerEdit, t); });
  connect(upperEdit_, &QLineEdit::textEdited, this,
          [this](const QString& t) { editTyped(ColorizeControls::kUpperEdit, t); });

  // Both sliders run from 0 to the series maximum, with ticks at tenths of it.
  for (QSlider* slider : {lowerSlider_, upperSlider_}) {
    const QSignalBlocker block(slider);
    slider->setRange(0, std::max(model_.rangeMaximum, 0));
    slider->setTickInterval(std::max(model_.rangeMaximum / 10, 1));
  }
  model_.initialise();
  showControls();
}

void ColorizeWindow::showControls() {
  const QSignalBlocker blockLowerSlider(lowerSlider_);
  const QSignalBlocker blockUpperSlider(upperSlider_);
  const ColorizeDialogModel::Controls& c = model_.controls;
  // A bound outside the range leaves the slider at its end.
  lowerSlider_->setValue(c.lowerSliderPosition);
  upperSlider_->setValue(c.upperSliderPosition);
  lowerSlider_->setPageStep(c.pageStep);
  upperSlider_->setPageStep(c.pageStep);
  // Texts are replaced only when they differ, so typing keeps its cursor.
  if (lowerEdit_->text().toStdString() != c.lowerEditText) lowerEdit_->setText(QString::fromStdString(c.lowerEditText));
  if (upperEdit_->text().toStdString() != c.upperEditText) upperEdit_->setText(QString::fromStdString(c.upperEditText));
  for (int i = 0; i < 5; ++i) {
    const bool checked = c.checkedRadio == radioIdOf(i);
    if (radios_[i]->isChecked() == checked) continue;
    // An exclusive group does not uncheck its last button on request.
    radios_[i]->setAutoExclusive(false);
    radios_[i]->group()->setExclusive(false);
    radios_[i]->setChecked(checked);
    radios_[i]->group()->setExclusive(true);
  }
}

void ColorizeWindow::sliderMoved(int sliderId, int position) { owner_.run(model_.sliderMoved(sliderId, position)); }

void ColorizeWindow::editTyped(int editId, const QString& text) {
  owner_.run(model_.editChanged(editId, text.toStdString()));
}

void ColorizeWindow::editLeft(int editId) { owner_.run(model_.editLeft(editId)); }

void ColorizeWindow::buttonClicked(int buttonId) {
  // Enter in an edit presses OK without moving the focus: the edit is left first, as a
  // click on the button leaves it.
  if (lowerEdit_->hasFocus()) editLeft(ColorizeControls::kLowerEdit);
  if (upperEdit_->hasFocus()) editLeft(ColorizeControls::kUpperEdit);
  if (!owner_.windowExists()) return;
  switch (buttonId) {
    case ColorizeControls::kApply: owner_.run(model_.apply()); break;
    case ColorizeControls::kOk: owner_.run(model_.ok()); break;
    default: owner_.run(model_.cancel()); break;
  }
}

void ColorizeWindow::reject() {
  if (closing_) return;
  owner_.run(model_.cancel());
}

bool ColorizeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !closing_ && (watched == lowerEdit_ || watched == upperEdit_)) {
    // A context menu of the edit does not take the focus away.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
      editLeft(watched == lowerEdit_ ? ColorizeControls::kLowerEdit : ColorizeControls::kUpperEdit);
  }
  return QDialog::eventFilter(watched, event);
}

// ---- The toggle commands 32781 and 32787 of the series window ----

namespace {

CColorize* colorizeOf(const CommandContext& c) {
  auto* view = dynamic_cast<QWidget*>(c.viewWindow);
  return view ? view->findChild<CColorize*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The view's CColorize, made at its first opening as a child of the view widget, so it
// lives exactly as long as the view. Its messages act on this view's state and series,
// whichever window is active when they arrive.
CColorize* attachColorize(QWidget* viewWidget, ViewWindow& window, ViewState& view, CVelmorDoc& doc,
                          Prompts& prompts) {
  auto* dialog = new CColorize(viewWidget, prompts);
  connectColorizeToView(*dialog, viewWidget, [viewWidget, &window, &view, &doc, dialog](ColorizeMessage m) {
    const ViewResponse response = colorizeMessageArrived(m, view, doc.series, dialog->model());
    // A preview stores the window and table in the document; this view is up to date.
    if (m != ColorizeMessage::apply) doc.changed(document_change::kDisplay, &view);
    window.showResponse(response);
    viewWidget->setFocus();
  });
  return dialog;
}

CommandHandler colorizeHandler() {
  CommandHandler h;
  h.run = [](CommandContext& c, int) {
    auto* viewWidget = dynamic_cast<QWidget*>(c.viewWindow);
    if (!viewWidget || !c.view || !c.document || !c.prompts) return;
    CColorize* dialog = colorizeOf(c);
    if (!dialog) dialog = attachColorize(viewWidget, *c.viewWindow, *c.view, *c.document, *c.prompts);
    dialog->toggle(*c.view);
  };
  h.enabled = [](const CommandContext& c, int) { return c.view != nullptr && c.document != nullptr; };
  h.checked = [](const CommandContext& c, int) {
    const CColorize* dialog = colorizeOf(c);
    return dialog != nullptr && dialog->windowExists();
  };
  return h;
}
}  // namespace

void registerColorizeCommands(CommandRegistry& r) {
  r.add({command_id::kColorize, command_id::kColorManager}, CommandLevel::view,
        colorizeHandler());
}

}  // namespace vorn
