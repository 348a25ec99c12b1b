#pragma once
// What the loader remembers between runs (the platform's per-user settings store,
// company "vorn by Kestrovan", application "imgfeed"): the DICOM folder last indexed and
// the output folder of the series files. The database exports go into is the DICOM
// folder when it can be written, otherwise a folder in the user's data folder.

#include <QString>

namespace vorn::imgfeed {

QString rememberedDicomFolder();
void rememberDicomFolder(const QString& folder);
// The remembered output folder, or "vorn" in the user's documents folder.
QString rememberedOutputFolder();
void rememberOutputFolder(const QString& folder);
// Where OpenDB stores exported images (exported from the library, so the program can
// tell the user where an export went).
__attribute__((visibility("default"))) QString databaseFolder();

}  // namespace vorn::imgfeed
