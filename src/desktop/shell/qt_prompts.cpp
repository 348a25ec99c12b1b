/*
 * Shows the shell's prompts with Qt: warning, confirmation and yes/no/cancel message boxes, and
 * non-native file dialogs built from a FileDialogSpec, with extra check boxes and path rows placed
 * below the dialog's own widgets. runFileDialog has createFileDialog build the dialog and runs it
 * modally. It then finds the extra widgets again by their object names ("checkBox<i>",
 * "fileField<i>") to read their values, so those names bind the two methods together. Status text
 * and recent files are passed on only through the optional onStatus and onRecentFile callbacks.
 */
#include "desktop/shell/qt_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorn {

namespace {

// Converts using the byte count, so the text need not be read up to a terminator.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Every box is titled "vorn"; the value exec returns is the pressed standard button, cast back to
// its type.
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, QStringLiteral("vorn"), fromUtf8(text), buttons, parent);
  box.setDefaultButton(defaultButton);
  return QMessageBox::StandardButton(box.exec());
}

}  // namespace

// Example: "Images|*.img;*.dcm|All|*.*" gives "Images (*.img *.dcm)" and "All (*.*)". A final
// unpaired part is ignored.
QStringList qtNameFilters(const std::string& filter) {
  QStringList parts = fromUtf8(filter).split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
    // An entirely empty pair ends the list, so "A|*.a||" yields only "A (*.a)".
    if (description.isEmpty() && patterns.isEmpty()) break;
    // "vorn files (*.img)" already names its pattern; otherwise it is added.
    if (description.contains(QLatin1Char('(')) && description.endsWith(QLatin1Char(')')))
      result << description;
    else
      result << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  return result;
}

void QtPrompts::message(const std::string& text) {
  ask(parent_, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompts::confirm(const std::string& text) {
  // Anything other than Ok, including closing the box, counts as not confirmed.
  return ask(parent_, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
         QMessageBox::Ok;
}

Answer QtPrompts::askYesNoCancel(const std::string& text) {
  switch (ask(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
              QMessageBox::Yes)) {
    case QMessageBox::Yes: return Answer::yes;
    case QMessageBox::No: return Answer::no;
    // Any other result, such as closing the box, is treated as cancel.
    default: return Answer::cancel;
  }
}

// The caller owns the returned dialog. The dialog is forced non-native because only Qt's own
// dialog has the layout that the extra widgets are inserted into below.
QFileDialog* QtPrompts::createFileDialog(const FileDialogSpec& request, bool save, QWidget* parent) {
  auto* dialog = new QFileDialog(parent, fromUtf8(request.title));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dialog->setFileMode(QFileDialog::AnyFile);
    // Overwrite confirmation stays on unless the spec turns it off.
    if (!request.overwritePrompt) dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  } else {
    dialog->setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  const QStringList filters = qtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (!request.defaultExtension.empty()) dialog->setDefaultSuffix(fromUtf8(request.defaultExtension));
  if (!request.fileName.empty()) {
    const QFileInfo name(fromUtf8(request.fileName));
    // A folder is set only for absolute names or names containing '/'; a bare name keeps the
    // dialog's default folder.
    if (name.isAbsolute() || fromUtf8(request.fileName).contains(QLatin1Char('/')))
      dialog->setDirectory(name.absolutePath());
    // A pattern such as "*.img" proposes no name.
    if (!name.fileName().contains(QLatin1Char('*'))) dialog->selectFile(name.fileName());
  }
  if (!request.checkBoxes.empty()) {
    auto* boxes = new QWidget(dialog);
    boxes->setObjectName(QStringLiteral("checkBoxes"));
    auto* column = new QVBoxLayout(boxes);
    column->setContentsMargins(0, 4, 0, 0);
    for (std::size_t i = 0; i < request.checkBoxes.size(); ++i) {
      auto* box = new QCheckBox(fromUtf8(request.checkBoxes[i].first), boxes);
      // These object names must match the lookups in runFileDialog, or the box reads as unchecked.
      box->setObjectName(QStringLiteral("checkBox%1").arg(i));
      box->setChecked(request.checkBoxes[i].second);
      column->addWidget(box);
    }
    // The non-native dialog lays itself out on a grid; the boxes go below everything.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
      grid->addWidget(boxes, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout())
      dialog->layout()->addWidget(boxes);
  }
  for (std::size_t i = 0; i < request.fileFields.size(); ++i) {
    // A label, the path as typed and a button that browses for an existing file.
    auto* row = new QWidget(dialog);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 0);
    const QString label = fromUtf8(request.fileFields[i].first);
    line->addWidget(new QLabel(label, row));
    auto* edit = new QLineEdit(fromUtf8(request.fileFields[i].second), row);
    edit->setObjectName(QStringLiteral("fileField%1").arg(i));
    line->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), row);
    browse->setObjectName(QStringLiteral("fileFieldBrowse%1").arg(i));
    line->addWidget(browse);
    // Browsing starts in the folder of the path typed so far; a cancelled browse leaves the field
    // unchanged.
    QObject::connect(browse, &QPushButton::clicked, dialog, [dialog, edit, label] {
      const QString chosen = QFileDialog::getOpenFileName(dialog, label, QFileInfo(edit->text()).absolutePath(),
                                                          QString(), nullptr, QFileDialog::DontUseNativeDialog);
      if (!chosen.isEmpty()) edit->setText(chosen);
    });
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
      grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout())
      dialog->layout()->addWidget(row);
  }
  return dialog;
}

// Yields nullopt when the dialog is cancelled and also when it is accepted with no selected path.
std::optional<FileDialogAnswer> QtPrompts::runFileDialog(const FileDialogSpec& request, bool save) {
  QFileDialog* dialog = createFileDialog(request, save, parent_);
  const int result = dialog->exec();
  std::optional<FileDialogAnswer> answer;
  if (result == QDialog::Accepted) {
    FileDialogAnswer a;
    for (const QString& path : dialog->selectedFiles()) a.paths.push_back(path.toStdString());
    for (std::size_t i = 0; i < request.checkBoxes.size(); ++i) {
      auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("checkBox%1").arg(i));
      // A box that cannot be found reads as unchecked; the answer keeps one entry per requested
      // box, in order.
      a.checkBoxes.push_back(box && box->isChecked());
    }
    for (std::size_t i = 0; i < request.fileFields.size(); ++i) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileField%1").arg(i));
      // A missing field reads as an empty string, so fileFields always matches the request's
      // count.
      a.fileFields.push_back(edit ? edit->text().toStdString() : std::string());
    }
    if (!a.paths.empty()) answer = std::move(a);
  }
  // The dialog is deleted here whatever the result, but only after its widgets have been read.
  delete dialog;
  return answer;
}

std::optional<FileDialogAnswer> QtPrompts::openFile(const FileDialogSpec& dialog) {
  return runFileDialog(dialog, false);
}

std::optional<FileDialogAnswer> QtPrompts::saveFile(const FileDialogSpec& dialog) {
  return runFileDialog(dialog, true);
}

// Qt stacks override cursors, so each begin must be matched by one end to restore the normal
// cursor.
void QtPrompts::beginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtPrompts::endWaitCursor() { QApplication::restoreOverrideCursor(); }

void QtPrompts::status(const std::string& text) {
  // Without a callback the status text is dropped.
  if (onStatus) onStatus(fromUtf8(text));
}

void QtPrompts::beep() { QApplication::beep(); }

void QtPrompts::addRecentFile(const std::string& path) {
  // Without a callback the path is not recorded anywhere.
  if (onRecentFile) onRecentFile(path);
}

}  // namespace vorn
