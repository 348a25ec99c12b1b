/*
 * Drives the save-as-DICOM window of a series view and runs the export that window asks for.
 * CSnapDicomDlg is a child object of the view widget, which the command handler finds or makes on
 * demand; it owns the settings model and the non-modal SnapDicomWindow. The window copies the
 * model into its controls and reads them back on Save. When that reading is valid, it emits the
 * owner's exportMessage. A queued connection on the view widget then runs exportDicom through
 * ImgfeedCalls, with hooks that read the model, write status text into the window and destroy the
 * window when finished.
 */
#include "desktop/io/snap_dicom_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/command_table.h"
#include "imgfeed/loader_settings.h"
#include "app/velmor_doc.h"
#include "desktop/shell/desktop_commands.h"
#include "imgfeed/imgfeed.h"
#include "paint/view_painter.h"

namespace vorn {

// Parented to the view widget, so it is deleted with the view and snapDicomOf finds it among the
// view's direct children.
CSnapDicomDlg::CSnapDicomDlg(QWidget* ownerView, Prompts& prompts)
    : QObject(ownerView), ownerView_(ownerView), prompts_(prompts) {}

CSnapDicomDlg::~CSnapDicomDlg() { destroyWindow(); }

QDialog* CSnapDicomDlg::window() const { return window_.data(); }

void CSnapDicomDlg::openForCommand() {
  // The model is prepared on every command, but a window that is already open keeps its controls
  // as they are and is neither refreshed nor raised.
  model_.prepareForCommand();
  if (window_) return;
  window_ = new SnapDicomWindow(*this, ownerView_);
  window_->showControls();
  window_->show();
}

void CSnapDicomDlg::destroyWindow() {
  if (!window_) return;
  SnapDicomWindow* w = window_.data();
  // The pointer is cleared before hiding, so setStatus and a second destroyWindow do nothing while
  // the deletion is still pending.
  window_.clear();
  w->hide();
  w->deleteLater();
}

void CSnapDicomDlg::setStatus(const QString& text) {
  // Repaints at once rather than waiting for the event loop, so the text shows while a long export
  // is still running in this call.
  if (window_) window_->setStatus(text);
}

SnapDicomWindow::SnapDicomWindow(CSnapDicomDlg& owner, QWidget* ownerView) : QDialog(ownerView), owner_(owner) {
  // The window and its controls take numeric ids as object names, so findChild can reach any of
  // them by id.
  setObjectName(QStringLiteral("169"));
  setWindowTitle(QString::fromUtf8(kSaveDicomCaption));
  setModal(false);
  const auto named = [](QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
  };
  auto* layout = new QVBoxLayout(this);
  seriesRadio_ = new QRadioButton(tr("Save document as DICOM series"));
  singleRadio_ = new QRadioButton(tr("Save single DICOM image [top left]"));
  named(seriesRadio_, 1100);
  named(singleRadio_, 1010);
  // The group makes the two radio buttons exclusive: checking one clears the other.
  auto* group = new QButtonGroup(this);
  group->addButton(seriesRadio_);
  group->addButton(singleRadio_);
  layout->addWidget(seriesRadio_);
  layout->addWidget(singleRadio_);

  auto* grid = new QGridLayout;
  seriesNo_ = new QLineEdit;
  imageNo_ = new QLineEdit;
  description_ = new QLineEdit;
  named(seriesNo_, 1097);
  named(imageNo_, 1098);
  named(description_, 1102);
  grid->addWidget(new QLabel(tr("New Series No.")), 0, 0);
  grid->addWidget(seriesNo_, 0, 1);
  grid->addWidget(new QLabel(tr("New Image No.")), 1, 0);
  grid->addWidget(imageNo_, 1, 1);
  grid->addWidget(new QLabel(tr("Series Description")), 2, 0);
  grid->addWidget(description_, 2, 1);
  layout->addLayout(grid);

  rgb_ = new QCheckBox(tr("RGB DICOM"));
  named(rgb_, 1104);
  layout->addWidget(rgb_);
  auto* correctRow = new QHBoxLayout;
  correct_ = new QCheckBox(tr("Correct for N dynamics"));
  dynamics_ = new QLineEdit;
  named(correct_, 1099);
  named(dynamics_, 1157);
  dynamics_->setMaximumWidth(60);
  correctRow->addWidget(correct_);
  correctRow->addWidget(dynamics_);
  correctRow->addStretch(1);
  layout->addLayout(correctRow);
  deleteTemp_ = new QCheckBox(tr("Delete files from Temp-DIR"));
  named(deleteTemp_, 1103);
  layout->addWidget(deleteTemp_);
  status_ = new QLabel;
  named(status_, 1101);
  layout->addWidget(status_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = new QPushButton(tr("Save"));
  auto* cancel = new QPushButton(tr("Cancel"));
  named(save, 1);
  named(cancel, 2);
  save->setDefault(true);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, &SnapDicomWindow::save);
  connect(cancel, &QPushButton::clicked, this, &SnapDicomWindow::reject);
}

void SnapDicomWindow::showControls() {
  // The model's values become the control states; readControls gives the reverse mapping, field
  // for field.
  const SnapDicomControls c = snapDicomControls(owner_.model_);
  seriesRadio_->setChecked(c.seriesRadio);
  singleRadio_->setChecked(c.singleRadio);
  seriesNo_->setText(QString::fromStdString(c.newSeriesNo));
  imageNo_->setText(QString::fromStdString(c.newImageNo));
  description_->setText(QString::fromStdString(c.seriesDescription));
  rgb_->setChecked(c.rgb);
  correct_->setChecked(c.correctForDynamics);
  dynamics_->setText(QString::fromStdString(c.dynamicsPerSlice));
  deleteTemp_->setChecked(c.deleteTempFiles);
}

SnapDicomControls SnapDicomWindow::readControls() const {
  SnapDicomControls c;
  c.seriesRadio = seriesRadio_->isChecked();
  c.singleRadio = singleRadio_->isChecked();
  c.newSeriesNo = seriesNo_->text().toStdString();
  c.newImageNo = imageNo_->text().toStdString();
  c.seriesDescription = description_->text().toStdString();
  c.rgb = rgb_->isChecked();
  c.correctForDynamics = correct_->isChecked();
  c.dynamicsPerSlice = dynamics_->text().toStdString();
  c.deleteTempFiles = deleteTemp_->isChecked();
  return c;
}

void SnapDicomWindow::setStatus(const QString& text) {
  status_->setText(text);
  status_->repaint();
}

void SnapDicomWindow::save() {
  // The reading goes through the model. A returned message means the input was refused: the user
  // sees it, and the window stays open with its entries for correction.
  if (auto refused = readSnapDicomControls(readControls(), owner_.model_)) {
    owner_.prompts_.message(*refused);
    return;
  }
  // The export does not run here. The signal is queued on the view widget, so the export starts
  // only after this click handler returns.
  emit owner_.exportMessage();
}

// Cancel, like Escape through QDialog::reject, destroys the window rather than hiding it. The
// owner stays, and the next command builds a new window from the model.
void SnapDicomWindow::reject() { owner_.destroyWindow(); }

// ---- Command 32859 and the view's handler of WM_DICOM_EXPORT ----

namespace {

// The loader's entry points, as the export run calls them.
class ImgfeedCalls : public DicomLoaderCalls {
 public:
  void openDB() override { OpenDB(); }
  // Each override passes its arguments straight through, and each string goes as a c_str pointer
  // that is valid only for the duration of the call.
  void get16bitHandle(const int16_t* pixels, const std::string& source, const std::string& temp, int32_t correct,
                      int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description, int32_t n,
                      int16_t centre, int16_t width) override {
    Get16bitHandle(pixels, source.c_str(), temp.c_str(), correct, ordering, imageNo, seriesNo, description.c_str(), n,
                   centre, width);
  }
  void getBitmapHandle(const uint8_t* dib, const std::string& source, const std::string& temp, int32_t correct,
                       int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description) override {
    GetBitmapHandle(dib, source.c_str(), temp.c_str(), correct, ordering, imageNo, seriesNo, description.c_str());
  }
  void closeDB() override { CloseDB(); }
};

// The top-left side x side pixels of the picture the view paints, as a packed DIB.
std::optional<std::vector<uint8_t>> viewScreenshot(const ViewState& view, const Series& series, int side) {
  // A side under one pixel gives no screenshot, as does a picture the renderer could not paint.
  if (side < 1) return std::nullopt;
  const QImage picture = renderViewImage(sceneFor(view, series));
  if (picture.isNull()) return std::nullopt;
  // The tile is converted to 24-bit RGB before packing. packDib gets the image's bytes per line,
  // because QImage rows may carry padding beyond width times three.
  const QImage tile = picture.copy(0, 0, side, side).convertToFormat(QImage::Format_RGB888);
  if (tile.isNull()) return std::nullopt;
  return packDib(tile.width(), tile.height(), tile.constBits(), std::size_t(tile.bytesPerLine()));
}

CSnapDicomDlg* snapDicomOf(const CommandContext& c) {
  auto* view = dynamic_cast<QWidget*>(c.viewWindow);
  // An empty name matches any object name, so the first direct child of type CSnapDicomDlg is
  // taken. Because the handler looks here before attaching, each view gets at most one.
  return view ? view->findChild<CSnapDicomDlg*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The view's CSnapDicomDlg, made at its first use as a child of the view widget. Its
// message runs the export on this view and its series.
CSnapDicomDlg* attachSnapDicom(QWidget* viewWidget, ViewWindow& window, ViewState& view, CVelmorDoc& doc,
                               Prompts& prompts) {
  auto* dialog = new CSnapDicomDlg(viewWidget, prompts);
  // With the view widget as context, the connection is dropped when that widget is destroyed.
  // QueuedConnection runs the export from the event loop after Save's handler has returned.
  QObject::connect(
      dialog, &CSnapDicomDlg::exportMessage, viewWidget,
      [dialog, &window, &view, &doc, &prompts] {
        ImgfeedCalls loader;
        DicomExportHooks hooks;
        hooks.loader = &loader;
        hooks.prompts = &prompts;
        hooks.tempFolder = dicomTempFolder(QCoreApplication::applicationDirPath().toStdString());
        hooks.screenshot = &viewScreenshot;
        // The hooks read the model when the export asks for a value, not when the message was
        // queued.
        hooks.dynamicsPerSlice = [dialog] { return dialog->model().dynamicsPerSlice; };
        hooks.deleteTempFiles = [dialog] { return dialog->model().deleteTempFiles != 0; };
        hooks.status = [dialog](const std::string& text) { dialog->setStatus(QString::fromStdString(text)); };
        // A finished export closes the window through destroyWindow, so the pointer is cleared and
        // any later status text is dropped.
        hooks.finished = [dialog] { dialog->destroyWindow(); };
        const DicomExportOutcome outcome = exportDicom(view, doc, DicomExportArgs::from(dialog->model()), hooks);
        // The view shows the export's refresh response whether or not the export completed.
        window.showResponse(outcome.refresh);
        // The images went into the loader's database; say where, so they can be found.
        if (outcome.completed && outcome.imagesExported > 0)
          prompts.message(dicomExportNote(outcome.imagesExported, imgfeed::databaseFolder().toStdString()));
      },
      Qt::QueuedConnection);
  return dialog;
}

CommandHandler saveDicomHandler() {
  CommandHandler h;
  h.run = [](CommandContext& c, int) {
    auto* viewWidget = dynamic_cast<QWidget*>(c.viewWindow);
    // The command does nothing without a view widget, view state, document or prompts.
    if (!viewWidget || !c.view || !c.document || !c.prompts) return;
    CSnapDicomDlg* dialog = snapDicomOf(c);
    // The first use on a view makes and wires the owner; later uses reuse it.
    if (!dialog) dialog = attachSnapDicom(viewWidget, *c.viewWindow, *c.view, *c.document, *c.prompts);
    dialog->openForCommand();
  };
  // Enabling checks only the view and the document, so the command can be enabled in a context
  // that lacks a view widget or prompts, and then do nothing when run.
  h.enabled = [](const CommandContext& c, int) { return c.view != nullptr && c.document != nullptr; };
  return h;
}
}  // namespace

void registerDicomExportCommands(CommandRegistry& r) {
  r.add(command_id::kSaveDicom, CommandLevel::view, saveDicomHandler());
}

}  // namespace vorn
