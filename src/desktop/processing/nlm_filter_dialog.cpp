/*
 * Builds the modal strength window of the NLM filter and checks its one edit on OK. The edit
 * starts from model_.strengthText(), so the strength set before construction is the value
 * proposed; accept reads the text back through model_.read, and askNlmStrength returns
 * model.strength only when the window was accepted.
 */
#include "desktop/processing/nlm_filter_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "processing/nlm_filter.h"

namespace vorn {

CNlmFilterDialog::CNlmFilterDialog(NlmFilterDialogModel& model, Prompts& prompts, QWidget* parent)
    : QDialog(parent), model_(model), prompts_(prompts), strengthEdit_(new QLineEdit(this)) {
  setObjectName("199");
  setWindowTitle("nlm filter");
  strengthEdit_->setObjectName(QString::number(NlmFilterDialogModel::kStrengthEdit));
  // The text is taken once, here, so the strength has to be in the model before the window is
  // built, as askNlmStrength does.
  strengthEdit_->setText(QString::fromStdString(model_.strengthText()));

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("nlm filter strength:", this));
  row->addWidget(strengthEdit_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  ok->setObjectName("1");
  cancel->setObjectName("2");
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNlmFilterDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNlmFilterDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

void CNlmFilterDialog::accept() {
  // On a refused text the whole edit is selected, so retyping replaces it.
  if (const auto failure = model_.read(strengthEdit_->text().toStdString())) {
    prompts_.message(failure->message);
    strengthEdit_->setFocus();
    strengthEdit_->selectAll();
    return;
  }
  QDialog::accept();
}

std::optional<float> askNlmStrength(Prompts& prompts, QWidget* parent) {
  NlmFilterDialogModel model;
  // The proposed value is set before the window is built, because the constructor shows it.
  model.strength = kNlmDefaultStrength;
  CNlmFilterDialog dialog(model, prompts, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return model.strength;
}

}  // namespace vorn
