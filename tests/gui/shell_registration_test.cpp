// The shell registration of series files as `make install` puts it under a prefix: the
// desktop entry starts the installed program for the series file type, and the type
// recognises a series file by its signature, not by its extension alone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr char kSeriesType[] = "application/x-vorn-series";

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of `key` in the desktop entry's main group.
std::string entryValue(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// In a process without a MIME database yet: the type the installed prefix gives a series
// file, by its extension and, under a foreign extension, by its signature. Returns 0,
// or failure bits: 1 series type, 2 its comment, 4 series file by content, 8 a file
// under another extension without the signature.
int checkFileTypes(const fs::path& share, const fs::path& prefix) {
  setenv("XDG_DATA_DIRS", (share.string() + ":/usr/share").c_str(), 1);
  setenv("XDG_DATA_HOME", (prefix / "no-user-data").c_str(), 1);
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  test::TempDir files;
  Series series = test::makeSeries(8, 1, 2);
  if (!writeSeriesFile(files.file("scan.img"), series).ok) return 16;
  fs::copy_file(files.file("scan.img"), files.file("scan.dat"));
  std::vector<uint8_t> withoutSignature = test::readBytes(files.file("scan.img"));
  withoutSignature[0] = 'V';
  test::writeBytes(files.file("other.dat"), withoutSignature);
  const QMimeDatabase db;
  const QMimeType scan = db.mimeTypeForFile(QString::fromStdString(files.file("scan.img")));
  const QMimeType renamed = db.mimeTypeForFile(QString::fromStdString(files.file("scan.dat")));
  const QMimeType other = db.mimeTypeForFile(QString::fromStdString(files.file("other.dat")));
  int failures = 0;
  if (scan.name() != kSeriesType) failures |= 1;
  if (scan.comment() != "vorn Document") failures |= 2;
  if (renamed.name() != kSeriesType) failures |= 4;
  if (other.name() == kSeriesType) failures |= 8;
  return failures;
}

TEST(ShellRegistration, InstalledEntryAndTypeOpenSeriesFilesWithTheInstalledProgram) {
  // The file type is checked in a child process that starts this program afresh, since
  // the MIME database reads its folders once; the child inherits the environment,
  // which names the installed prefix.
  constexpr char kPrefixVariable[] = "VORN_SHELL_REGISTRATION_PREFIX";
  std::optional<test::TempDir> dir;
  if (std::getenv(kPrefixVariable) == nullptr) {
    dir.emplace();
    const fs::path prefix = dir->path() / "prefix with space";
    const std::string command = "\"" VORN_CMAKE_COMMAND "\" --install \"" VORN_BUILD_DIR "\" --prefix \"" +
                                prefix.string() + "\" --component desktop >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    setenv(kPrefixVariable, prefix.string().c_str(), 1);
  }
  const fs::path prefix = std::getenv(kPrefixVariable);
  const fs::path share = prefix / "share";

  const std::string entry = readText(share / "applications" / "vorn.desktop");
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(entryValue(entry, "Type"), "Application");
  EXPECT_EQ(entryValue(entry, "MimeType"), std::string(kSeriesType) + ";");
  EXPECT_EQ(entryValue(entry, "Exec"), "\"" + (prefix / "bin" / "vorn").string() + "\" --shell-open %F");
  EXPECT_EQ(entryValue(entry, "Icon"), "vorn");
  EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/apps/vorn.svg"));
  EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/mimetypes/application-x-vorn-series.svg"));
  ASSERT_TRUE(fs::exists(share / "mime/packages/vorn.xml"));

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(checkFileTypes(share, prefix)), testing::ExitedWithCode(0), "");
  unsetenv(kPrefixVariable);
}

}  // namespace
}  // namespace vorn
