#pragma once
// The loader's dialog: choose a DICOM folder (remembered), index it with a progress bar
// (Stop ends the run), browse patients -> studies -> series with a thumbnail of the
// selected series' middle image, and convert the chosen series into a series file in the
// output folder the dialog shows (remembered). The file is named after patient and
// series and never replaces another series' file. Files the index left out are counted
// on a "skipped files" line whose link opens their list with the reasons. Indexing and conversion run on a
// worker thread; the dialog only shows what they report.

#include <QDialog>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "io/dicom/dicom_index.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vorn::imgfeed {

class DicomLoaderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DicomLoaderDialog(QWidget* parent = nullptr);
  ~DicomLoaderDialog() override;

  // The series file written when the dialog was accepted; empty otherwise.
  QString producedPath() const { return producedPath_; }

  // For tests and scripts: index `folder` now (as Index does) and wait until it is done.
  void indexFolderAndWait(const QString& folder);
  // The series entries in the tree, in order.
  std::vector<const DicomSeriesEntry*> listedSeries() const;
  // Selects a series by key; false when it is not listed.
  bool selectSeries(const QString& key);
  void setOutputFolder(const QString& folder);
  QTreeWidget* tree() const { return tree_; }
  QLabel* thumbnail() const { return thumbnail_; }
  QLabel* skippedLine() const { return skippedLine_; }
  // The window listing the skipped files (null until the line's link was followed).
  QDialog* skippedFilesWindow() const { return skippedWindow_; }

 public slots:
  void chooseFolder();
  void startIndexing();
  void stopWork();
  void chooseOutputFolder();
  // Converts the selected series; on success the dialog is accepted.
  void convertSelected();
  // Opens (or raises) the list of the files the index skipped, each with its reason.
  void showSkippedFiles();
  void reject() override;

 signals:
  void indexingFinished();
  void conversionFinished();

 private:
  void indexingDone(std::shared_ptr<Expected<DicomIndex>> result);
  void conversionDone(QString path, QString error);
  void fillTree();
  void selectionChanged();
  void showThumbnail(const DicomSeriesEntry* entry);
  const DicomSeriesEntry* selectedEntry() const;
  void setBusy(bool busy);
  void joinWorker();

  QLineEdit* folderEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QPushButton* indexButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QLabel* thumbnail_ = nullptr;
  QLineEdit* outputEdit_ = nullptr;
  QPushButton* outputButton_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* skippedLine_ = nullptr;
  QDialog* skippedWindow_ = nullptr;
  QPushButton* openButton_ = nullptr;

  std::optional<DicomIndex> index_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<int> lastPercent_{-1};
  bool busy_ = false;
  QString producedPath_;
};

}  // namespace vorn::imgfeed
