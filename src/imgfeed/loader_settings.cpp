/*
 * Keeps the loader's remembered DICOM and output folders in the per-user settings store, and works
 * out fallback folders when nothing usable is stored.
 */
#include "imgfeed/loader_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace vorn::imgfeed {

namespace {
QSettings settings() { return QSettings(QStringLiteral("vorn by Kestrovan"), QStringLiteral("imgfeed")); }
}  // namespace

QString rememberedDicomFolder() { return settings().value(QStringLiteral("dicomFolder")).toString(); }

void rememberDicomFolder(const QString& folder) { settings().setValue(QStringLiteral("dicomFolder"), folder); }

QString rememberedOutputFolder() {
  const QString stored = settings().value(QStringLiteral("outputFolder")).toString();
  // An empty stored value counts as unset; the fallback, such as <documents>/vorn, is returned but
  // not written back to the store.
  if (!stored.isEmpty()) return stored;
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return QDir(documents).filePath(QStringLiteral("vorn"));
}

void rememberOutputFolder(const QString& folder) { settings().setValue(QStringLiteral("outputFolder"), folder); }

QString databaseFolder() {
  const QString dicom = rememberedDicomFolder();
  const QFileInfo info(dicom);
  // A remembered folder that was deleted or is read-only falls through to
  // <data>/vorn/dicom-database, with the home folder standing in when no data location is known.
  if (!dicom.isEmpty() && info.isDir() && info.isWritable()) return dicom;
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) data = QDir::homePath();
  return QDir(data).filePath(QStringLiteral("vorn/dicom-database"));
}

}  // namespace vorn::imgfeed
