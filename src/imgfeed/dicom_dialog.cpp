/*
 * Dialog that indexes a DICOM folder, lists its patients, studies and series in a tree, previews
 * the selected series and converts it into a file in an output folder. On success it accepts,
 * leaving the written path in producedPath_. Indexing and conversion each run on worker_, one at a
 * time: busy_ blocks new starts, and joinWorker runs before worker_ is reassigned or the dialog
 * goes. Workers touch no widget; they post progress and their result to the GUI thread with queued
 * invokeMethod calls. They share stop_ for stopping and lastPercent_ for dropping repeated
 * progress values.
 */
#include "imgfeed/dicom_dialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "imgfeed/loader_settings.h"
#include "io/dicom/dicom_convert.h"

namespace vorn::imgfeed {

namespace {

// Set only on series rows; patient and study rows carry no key, so selecting them selects no
// series.
constexpr int kEntryRole = Qt::UserRole + 1;
constexpr int kThumbnailSide = 160;

QString q(const std::string& s) { return QString::fromStdString(s); }

// "20241224" -> "2024-12-24"; other texts as they are.
QString dicomDate(const std::string& d) {
  if (d.size() == 8 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return q(d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2));
  }
  return q(d);
}

}  // namespace

DicomLoaderDialog::DicomLoaderDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Select patient"));
  setObjectName(QStringLiteral("imgfeedDialog"));
  auto* layout = new QVBoxLayout(this);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(new QLabel(tr("DICOM folder:")));
  // Both folder fields start with the folders remembered after the last successful run.
  folderEdit_ = new QLineEdit(rememberedDicomFolder());
  folderEdit_->setObjectName(QStringLiteral("dicomFolder"));
  folderRow->addWidget(folderEdit_, 1);
  browseButton_ = new QPushButton(tr("Browse..."));
  folderRow->addWidget(browseButton_);
  indexButton_ = new QPushButton(tr("Index"));
  indexButton_->setObjectName(QStringLiteral("index"));
  folderRow->addWidget(indexButton_);
  layout->addLayout(folderRow);

  auto* progressRow = new QHBoxLayout;
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progressRow->addWidget(progress_, 1);
  stopButton_ = new QPushButton(tr("Stop"));
  stopButton_->setObjectName(QStringLiteral("stop"));
  // Stop and Open start disabled; setBusy and selectionChanged enable them when a run is going or
  // a series row is selected.
  stopButton_->setEnabled(false);
  progressRow->addWidget(stopButton_);
  layout->addLayout(progressRow);

  auto* middle = new QHBoxLayout;
  tree_ = new QTreeWidget;
  tree_->setObjectName(QStringLiteral("series"));
  tree_->setHeaderLabels({tr("Patient"), tr("Birth date"), tr("Study date"), tr("Study description"), tr("Series"),
                          tr("Series description"), tr("Modality"), tr("Images"), tr("Matrix")});
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setMinimumSize(720, 320);
  middle->addWidget(tree_, 1);
  thumbnail_ = new QLabel;
  thumbnail_->setObjectName(QStringLiteral("thumbnail"));
  thumbnail_->setFixedSize(kThumbnailSide, kThumbnailSide);
  thumbnail_->setAlignment(Qt::AlignCenter);
  thumbnail_->setWordWrap(true);
  thumbnail_->setStyleSheet(QStringLiteral("background: black; color: white;"));
  middle->addWidget(thumbnail_, 0, Qt::AlignTop);
  layout->addLayout(middle, 1);

  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel(tr("Output folder:")));
  outputEdit_ = new QLineEdit(rememberedOutputFolder());
  outputEdit_->setObjectName(QStringLiteral("outputFolder"));
  outputRow->addWidget(outputEdit_, 1);
  outputButton_ = new QPushButton(tr("Browse..."));
  outputRow->addWidget(outputButton_);
  layout->addLayout(outputRow);

  auto* statusRow = new QHBoxLayout;
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  statusRow->addWidget(status_, 1);
  skippedLine_ = new QLabel;
  skippedLine_->setObjectName(QStringLiteral("skippedFiles"));
  // Rich text so that the skipped-file count can be a link; activating it opens the list.
  skippedLine_->setTextFormat(Qt::RichText);
  skippedLine_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  skippedLine_->hide();
  statusRow->addWidget(skippedLine_);
  layout->addLayout(statusRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  openButton_ = new QPushButton(tr("Open series"));
  openButton_->setObjectName(QStringLiteral("open"));
  openButton_->setDefault(true);
  openButton_->setEnabled(false);
  buttons->addWidget(openButton_);
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("cancel"));
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(browseButton_, &QPushButton::clicked, this, &DicomLoaderDialog::chooseFolder);
  connect(indexButton_, &QPushButton::clicked, this, &DicomLoaderDialog::startIndexing);
  connect(folderEdit_, &QLineEdit::returnPressed, this, &DicomLoaderDialog::startIndexing);
  connect(stopButton_, &QPushButton::clicked, this, &DicomLoaderDialog::stopWork);
  connect(outputButton_, &QPushButton::clicked, this, &DicomLoaderDialog::chooseOutputFolder);
  connect(openButton_, &QPushButton::clicked, this, &DicomLoaderDialog::convertSelected);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(skippedLine_, &QLabel::linkActivated, this, &DicomLoaderDialog::showSkippedFiles);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &DicomLoaderDialog::selectionChanged);
  // Double-clicking a patient or study row does nothing; only series rows convert.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (selectedEntry()) convertSelected();
  });
}

DicomLoaderDialog::~DicomLoaderDialog() {
  // The worker polls stop_, so setting it first lets the join return early; the join must finish
  // before members the thread reads through `this` are destroyed.
  stop_ = true;
  joinWorker();
}

void DicomLoaderDialog::reject() {
  // Cancel names no file: a run still going is stopped first.
  stop_ = true;
  joinWorker();
  // Cleared so a caller reading producedPath_ after Cancel finds no file.
  producedPath_.clear();
  QDialog::reject();
}

void DicomLoaderDialog::joinWorker() {
  // Does nothing when no thread was started or it has been joined already.
  if (worker_.joinable()) worker_.join();
}

void DicomLoaderDialog::setBusy(bool busy) {
  busy_ = busy;
  stopButton_->setEnabled(busy);
  indexButton_->setEnabled(!busy);
  browseButton_->setEnabled(!busy);
  // Open also needs a selected series row, not just an idle dialog.
  openButton_->setEnabled(!busy && selectedEntry() != nullptr);
}

void DicomLoaderDialog::chooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("DICOM folder"), folderEdit_->text());
  // A cancelled folder chooser returns an empty string and changes nothing; a chosen folder starts
  // indexing at once.
  if (folder.isEmpty()) return;
  folderEdit_->setText(folder);
  startIndexing();
}

void DicomLoaderDialog::chooseOutputFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Output folder"), outputEdit_->text());
  if (!folder.isEmpty()) setOutputFolder(folder);
}

void DicomLoaderDialog::setOutputFolder(const QString& folder) { outputEdit_->setText(folder); }

void DicomLoaderDialog::stopWork() { stop_ = true; }

void DicomLoaderDialog::startIndexing() {
  if (busy_) return;
  // A finished worker may still be joinable, and assigning a new thread to a joinable std::thread
  // terminates the program.
  joinWorker();
  const QString folder = folderEdit_->text().trimmed();
  // An empty folder starts nothing and emits no indexingFinished.
  if (folder.isEmpty()) return;
  index_.reset();
  tree_->clear();
  thumbnail_->clear();
  skippedLine_->hide();
  if (skippedWindow_) skippedWindow_->hide();
  stop_ = false;
  // -1 matches no percentage, so the first report, even 0, is posted.
  lastPercent_ = -1;
  progress_->setValue(0);
  status_->setText(tr("Indexing %1 ...").arg(folder));
  setBusy(true);
  // Copied into a std::string because the worker must not read the line edit.
  const std::string path = folder.toStdString();
  worker_ = std::thread([this, path] {
    auto result = std::make_shared<Expected<DicomIndex>>(indexDicomFolder(
        path,
        [this](int64_t done, int64_t total) {
          // Computed in 64 bits: 37 files done of 150 gives 3700 / 150 = 24. A total of 0 counts
          // as done.
          const int percent = total > 0 ? int(done * 100 / total) : 100;
          // exchange stores the new value and returns the old one, so a report with an unchanged
          // percentage posts nothing; a run posts at most 101 progress updates.
          if (percent == lastPercent_.exchange(percent)) return;
          QMetaObject::invokeMethod(this, [this, percent] { progress_->setValue(percent); }, Qt::QueuedConnection);
        },
        &stop_));
    // The last thing the worker does, so the join in indexingDone waits at most for the thread to
    // return.
    QMetaObject::invokeMethod(this, [this, result] { indexingDone(result); }, Qt::QueuedConnection);
  });
}

void DicomLoaderDialog::indexingDone(std::shared_ptr<Expected<DicomIndex>> result) {
  joinWorker();
  setBusy(false);
  // Three outcomes: an error shows its message, a stopped run shows that, and only a full index is
  // kept, fills the tree and remembers the folder.
  if (!*result) {
    status_->setText(q(result->message()));
  } else if (result->value().cancelled) {
    status_->setText(tr("Indexing stopped."));
  } else {
    index_ = std::move(result->value());
    progress_->setValue(100);
    rememberDicomFolder(folderEdit_->text().trimmed());
    status_->setText(tr("%1 files, %2 series").arg(index_->filesSeen).arg(index_->allSeries().size()));
    if (!index_->skipped.empty()) {
      const QString count =
          index_->skipped.size() == 1 ? tr("1 skipped file") : tr("%1 skipped files").arg(index_->skipped.size());
      // The count is escaped because it is placed into rich text.
      skippedLine_->setText(QStringLiteral("<a href=\"skipped\">%1</a>").arg(count.toHtmlEscaped()));
      skippedLine_->show();
    }
    fillTree();
  }
  // Emitted on every outcome, which ends the wait in indexFolderAndWait.
  emit indexingFinished();
}

void DicomLoaderDialog::fillTree() {
  tree_->clear();
  if (!index_) return;
  for (const DicomPatientEntry& p : index_->patients) {
    auto* patient = new QTreeWidgetItem(tree_);
    // Patient rows fill columns 0 and 1, study rows 2 and 3, and series rows 4 to 8.
    patient->setText(0, q(dicomPersonName(p.name)));
    patient->setText(1, dicomDate(p.birthDate));
    for (const DicomStudyEntry& st : p.studies) {
      auto* study = new QTreeWidgetItem(patient);
      study->setText(2, dicomDate(st.date));
      study->setText(3, q(st.description));
      for (const DicomSeriesEntry& se : st.series) {
        auto* series = new QTreeWidgetItem(study);
        series->setText(4, q(se.seriesNumber));
        QString description = q(se.description);
        // A series with a part label and mosaic images reads as "description [label] [mosaic]".
        if (!se.partLabel.empty()) description += QStringLiteral(" [%1]").arg(q(se.partLabel));
        if (se.mosaic) description += tr(" [mosaic]");
        series->setText(5, description);
        series->setText(6, q(se.modality));
        series->setText(7, QString::number(se.imageCount()));
        series->setText(8, QStringLiteral("%1 x %2").arg(se.columns).arg(se.rows));
        series->setData(0, kEntryRole, q(se.key));
      }
    }
  }
  tree_->expandAll();
  // Sized after expandAll so that the nested rows count toward each column's width.
  for (int c = 0; c < tree_->columnCount(); ++c) tree_->resizeColumnToContents(c);
}

std::vector<const DicomSeriesEntry*> DicomLoaderDialog::listedSeries() const {
  // Empty before any successful index.
  return index_ ? index_->allSeries() : std::vector<const DicomSeriesEntry*>{};
}

const DicomSeriesEntry* DicomLoaderDialog::selectedEntry() const {
  if (!index_) return nullptr;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  // Single selection, so the first selected item is the only one.
  const QString key = selected.front()->data(0, kEntryRole).toString();
  if (key.isEmpty()) return nullptr;
  // The lookup goes through the index, so the returned pointer points into index_ and is valid
  // only while index_ holds that index.
  return index_->findSeries(key.toStdString());
}

bool DicomLoaderDialog::selectSeries(const QString& key) {
  // Walks every row at any depth and stops at the first with the key; returns false when nothing
  // is listed, for example before indexing.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    if ((*it)->data(0, kEntryRole).toString() == key) {
      // Changing the selection raises itemSelectionChanged, so Open and the thumbnail update as
      // for a click.
      tree_->setCurrentItem(*it);
      (*it)->setSelected(true);
      return true;
    }
  }
  return false;
}

void DicomLoaderDialog::selectionChanged() {
  const DicomSeriesEntry* entry = selectedEntry();
  openButton_->setEnabled(!busy_ && entry != nullptr);
  showThumbnail(entry);
}

void DicomLoaderDialog::showThumbnail(const DicomSeriesEntry* entry) {
  thumbnail_->clear();
  if (!entry || !index_ || entry->images.empty()) return;
  // The middle image of the series (in instance-number order) on its own.
  DicomSeriesEntry middle = *entry;
  // Index size / 2: 5 images give index 2, the middle one; 4 images give index 2, the upper of the
  // two middle ones.
  middle.images = {entry->images[entry->images.size() / 2]};
  // Converts synchronously on the GUI thread, but only one image, through a copy of the entry so
  // the index itself is untouched.
  Expected<DicomConversion> preview = convertDicomSeries(*index_, middle);
  if (!preview) {
    thumbnail_->setText(q(preview.message()));
    return;
  }
  const Series& s = preview->series;
  const int n = s.matrixSize;
  int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
  // Minimum and maximum over the converted image's pixels, which the loop below reads as n rows of
  // n values.
  for (int64_t i = 0; i < s.pixelsPerImage(); ++i) {
    lo = std::min<int>(lo, s.pixels[std::size_t(i)]);
    hi = std::max<int>(hi, s.pixels[std::size_t(i)]);
  }
  QImage image(n, n, QImage::Format_Grayscale8);
  for (int r = 0; r < n; ++r) {
    uchar* line = image.scanLine(r);
    for (int c = 0; c < n; ++c) {
      const int v = s.pixels[std::size_t(r * n + c)];
      // A linear stretch onto 0..255: with lo 100 and hi 1100, a value of 600 becomes 500 * 255 /
      // 1000 = 127. A flat image (hi equal to lo) shows black.
      line[c] = uchar(hi > lo ? (v - lo) * 255 / (hi - lo) : 0);
    }
  }
  thumbnail_->setPixmap(QPixmap::fromImage(
      image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void DicomLoaderDialog::convertSelected() {
  const DicomSeriesEntry* entry = selectedEntry();
  if (busy_ || !entry || !index_) return;
  joinWorker();
  const QString outputFolder = outputEdit_->text().trimmed();
  // mkpath also creates missing parent folders and succeeds when the folder already exists.
  if (outputFolder.isEmpty() || !QDir().mkpath(outputFolder)) {
    status_->setText(tr("Cannot create the output folder %1.").arg(outputFolder));
    return;
  }
  const std::string path = dicomSeriesOutputPath(outputFolder.toStdString(), *index_->patientOf(*entry), *entry);
  stop_ = false;
  lastPercent_ = -1;
  progress_->setValue(0);
  status_->setText(tr("Converting into %1 ...").arg(q(path)));
  setBusy(true);
  // The worker reads index_ through this pointer. index_ is not replaced while busy_ is set,
  // because startIndexing returns early then.
  const DicomIndex* index = &*index_;
  worker_ = std::thread([this, index, entry, path] {
    Expected<DicomConversion> converted = convertDicomSeries(
        *index, *entry,
        [this](int64_t done, int64_t total) {
          const int percent = total > 0 ? int(done * 100 / total) : 100;
          if (percent == lastPercent_.exchange(percent)) return;
          QMetaObject::invokeMethod(this, [this, percent] { progress_->setValue(percent); }, Qt::QueuedConnection);
        },
        &stop_);
    QString error;
    // An empty error means both conversion and writing succeeded; a failure in either leaves its
    // message.
    if (!converted) {
      error = q(converted.message());
    } else if (Status st = writeDicomConversion(path, *converted); !st) {
      error = q(st.message);
    }
    QMetaObject::invokeMethod(this, [this, path, error] { conversionDone(q(path), error); }, Qt::QueuedConnection);
  });
}

void DicomLoaderDialog::conversionDone(QString path, QString error) {
  joinWorker();
  setBusy(false);
  // Emitted before either outcome is handled, so it fires on success and on failure alike.
  emit conversionFinished();
  if (!error.isEmpty()) {
    // On failure the dialog stays open for another try.
    status_->setText(error);
    return;
  }
  rememberOutputFolder(outputEdit_->text().trimmed());
  producedPath_ = path;
  // Ends the dialog with producedPath_ set to the written file.
  accept();
}

void DicomLoaderDialog::showSkippedFiles() {
  if (!index_ || index_->skipped.empty()) return;
  // Created once and reused; Close only hides it.
  if (!skippedWindow_) {
    skippedWindow_ = new QDialog(this);
    skippedWindow_->setObjectName(QStringLiteral("skippedFilesWindow"));
    skippedWindow_->setWindowTitle(tr("Skipped files"));
    auto* layout = new QVBoxLayout(skippedWindow_);
    auto* list = new QPlainTextEdit;
    list->setObjectName(QStringLiteral("skippedList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setMinimumSize(720, 240);
    layout->addWidget(list);
    auto* close = new QPushButton(tr("Close"));
    connect(close, &QPushButton::clicked, skippedWindow_, &QDialog::hide);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
  }
  // Paths inside the indexed folder, so that the reasons stay in view.
  const QDir folder(q(index_->folder));
  QStringList lines;
  for (const DicomSkippedFile& f : index_->skipped) {
    lines << QStringLiteral("%1: %2").arg(folder.relativeFilePath(q(f.path)), q(f.reason));
  }
  // Refilled on every showing, because a new index may have different skipped files.
  skippedWindow_->findChild<QPlainTextEdit*>(QStringLiteral("skippedList"))->setPlainText(lines.join('\n'));
  skippedWindow_->show();
  skippedWindow_->raise();
}

void DicomLoaderDialog::indexFolderAndWait(const QString& folder) {
  folderEdit_->setText(folder);
  QEventLoop loop;
  // Connected before startIndexing, so the finish signal cannot arrive before anyone listens.
  connect(this, &DicomLoaderDialog::indexingFinished, &loop, &QEventLoop::quit);
  startIndexing();
  // Waits only if a run is going: that is either the one just started or one already under way
  // when called. An empty folder returns at once.
  if (busy_) loop.exec();
}

}  // namespace vorn::imgfeed
