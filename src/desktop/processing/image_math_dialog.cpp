/*
 * Builds the modal image-mathematics window and exchanges its texts with ImageMathDialogModel. The
 * constructor lays out the radios from kImageMathRadios and shows the model's texts and chosen
 * radio; radio clicks then go to the model at once, while the edits are read only by readControls,
 * which OK and "Select image" call. A refused text keeps the window open and focuses the edit
 * whose object name equals the failure's control id. askImageMath runs the window on a local model
 * seeded from the document and returns the request only when the window is accepted.
 */
#include "desktop/processing/image_math_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vorn {

namespace {

// The object name is the control id, which lets readControls find the edit again with findChild.
QLineEdit* makeEdit(int id, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  return edit;
}

}  // namespace

CImageMath::CImageMath(ImageMathDialogModel& model, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      model_(model),
      prompts_(prompts),
      fileEdit_(makeEdit(ImageMathDialogModel::kImageFileEdit, this)),
      factorEdit_(makeEdit(ImageMathDialogModel::kScaleFactorEdit, this)),
      scalarEdit_(makeEdit(ImageMathDialogModel::kScalarValueEdit, this)),
      firstEdit_(makeEdit(ImageMathDialogModel::kFirstImageEdit, this)),
      lastEdit_(makeEdit(ImageMathDialogModel::kLastImageEdit, this)),
      radios_(new QButtonGroup(this)) {
  setObjectName("154");
  setWindowTitle("Image Mathematics");
  fileEdit_->setMinimumWidth(360);

  auto* selectButton = new QPushButton("Select image", this);
  selectButton->setObjectName(QString::number(ImageMathDialogModel::kSelectImageButton));
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(fileEdit_, 1);
  fileRow->addWidget(selectButton);

  // One exclusive set over both groups: the last operation clicked is the one that runs,
  // and only it shows as chosen.
  auto* twoImages = new QGroupBox("image math - 2 images", this);
  auto* twoLayout = new QVBoxLayout(twoImages);
  auto* scalar = new QGroupBox("image math - scalar", this);
  auto* scalarLayout = new QVBoxLayout(scalar);
  // Each button's group id is its control id, so idClicked reports the id the model expects and
  // button(model_.selectedRadio()) finds the button again.
  for (const ImageMathRadio& radio : kImageMathRadios) {
    const bool twoImage = isTwoImageOperation(radio.operation);
    auto* button = new QRadioButton(radio.text, twoImage ? twoImages : scalar);
    button->setObjectName(QString::number(radio.controlId));
    radios_->addButton(button, radio.controlId);
    (twoImage ? twoLayout : scalarLayout)->addWidget(button);
  }
  auto* factorRow = new QHBoxLayout;
  factorRow->addWidget(new QLabel("Scale result with factor:", twoImages));
  factorRow->addWidget(factorEdit_);
  twoLayout->addLayout(factorRow);

  auto* numberRow = new QHBoxLayout;
  numberRow->addWidget(new QLabel("Calculate with number:", scalar));
  numberRow->addWidget(scalarEdit_);
  scalarLayout->addLayout(numberRow);
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(new QLabel("Image no.:", scalar));
  rangeRow->addWidget(firstEdit_);
  rangeRow->addWidget(new QLabel("--", scalar));
  rangeRow->addWidget(lastEdit_);
  scalarLayout->addLayout(rangeRow);
  scalarLayout->addStretch();

  auto* groups = new QHBoxLayout;
  groups->addWidget(twoImages);
  groups->addWidget(scalar);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  ok->setObjectName("1");
  cancel->setObjectName("2");
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("This image should be processed with the current image:", this));
  layout->addLayout(fileRow);
  layout->addLayout(groups);
  layout->addWidget(buttons);

  showMembers();

  // Radio clicks reach the model immediately, unlike the edits, so the showMembers after "Select
  // image" keeps the chosen operation.
  connect(radios_, &QButtonGroup::idClicked, this, [this](int id) { model_.selectRadio(id); });
  connect(selectButton, &QPushButton::clicked, this, &CImageMath::selectImage);
  connect(buttons, &QDialogButtonBox::accepted, this, &CImageMath::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CImageMath::reject);
}

void CImageMath::showMembers() {
  const ImageMathDialogModel::Texts texts = model_.texts();
  fileEdit_->setText(QString::fromStdString(texts.imageFileName));
  factorEdit_->setText(QString::fromStdString(texts.scaleFactor));
  scalarEdit_->setText(QString::fromStdString(texts.scalarValue));
  firstEdit_->setText(QString::fromStdString(texts.firstImageNo));
  lastEdit_->setText(QString::fromStdString(texts.lastImageNo));
  // An id the group does not hold gives a null button, and the checked radio then stays as it was.
  if (QAbstractButton* chosen = radios_->button(model_.selectedRadio())) chosen->setChecked(true);
}

bool CImageMath::readControls() {
  // The initializer follows the member order of Texts: file name, scale factor, scalar value,
  // first and last image number.
  const ImageMathDialogModel::Texts texts{fileEdit_->text().toStdString(), factorEdit_->text().toStdString(),
                                          scalarEdit_->text().toStdString(), firstEdit_->text().toStdString(),
                                          lastEdit_->text().toStdString()};
  const auto failure = model_.read(texts);
  if (!failure) return true;
  prompts_.message(failure->message);
  // A control id that no edit carries gets only the message, with no focus moved.
  if (auto* edit = findChild<QLineEdit*>(QString::number(failure->controlId))) {
    edit->setFocus();
    edit->selectAll();
  }
  return false;
}

void CImageMath::selectImage() {
  // The controls are read first so that what was typed elsewhere is not lost when the
  // members are shown again.
  if (!readControls()) return;
  // A cancelled file dialog leaves the name as read; showMembers runs either way and shows the
  // texts as the model formats them.
  if (const auto path = selectMathImage(prompts_)) model_.request.imageFileName = *path;
  showMembers();
}

void CImageMath::accept() {
  if (!readControls()) return;
  // The window is accepted only after a successful read, so model.request holds the parsed values
  // when askImageMath returns it.
  QDialog::accept();
}

// The model is declared before the dialog that refers to it, so it is destroyed after the dialog.
std::optional<ImageMathRequest> askImageMath(const CVelmorDoc& doc, Prompts& prompts, QWidget* parent) {
  ImageMathDialogModel model(initialImageMathRequest(doc));
  CImageMath dialog(model, prompts, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return model.request;
}

}  // namespace vorn
