// The painter's Qt application object takes the process locale from the environment; the
// numeric part must stay "C", or the texts that series files and settings files carry
// ("scale = 1.000") would be written with a decimal comma on a German desktop.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "io/nifti/nifti_import.h"
#include "paint/view_painter.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

constexpr char kGerman[] = "de_DE.UTF-8";

bool germanNumbersWork() {
  const bool ok = std::setlocale(LC_NUMERIC, kGerman) != nullptr;
  char text[16];
  std::snprintf(text, sizeof text, "%5.3f", 1.0);
  std::setlocale(LC_NUMERIC, "C");
  return ok && std::string(text) == "1,000";
}

// Makes de_DE.UTF-8 available to this process and its children: the installed one, or
// one compiled from the system's locale sources into a folder named by LOCPATH.
std::string provideGermanLocale(const std::filesystem::path& folder) {
  if (germanNumbersWork()) return "";
  const std::string target = (folder / kGerman).string();
  const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  setenv("LOCPATH", folder.string().c_str(), 1);
  if (germanNumbersWork()) return "";
  return "cannot provide the locale " + std::string(kGerman) + " (localedef exit " + std::to_string(rc) +
         "; install the Debian package 'locales')";
}

TEST(NumericLocale, HeaderWrittenAfterPaintingUnderAGermanLocaleKeepsTheDecimalPoint) {
  // The application object must be created under the German environment in a process
  // that has none yet, so painting and writing run in a child process that starts this
  // program afresh; it inherits the environment, which names the folder to write into.
  constexpr char kFolderVariable[] = "VORN_NUMERIC_LOCALE_TEST_DIR";
  std::optional<test::TempDir> dir;
  if (std::getenv(kFolderVariable) == nullptr) {
    dir.emplace();
    const std::string problem = provideGermanLocale(dir->path());
    ASSERT_EQ(problem, "");  // without the locale this test would prove nothing
    setenv(kFolderVariable, dir->path().string().c_str(), 1);
  }
  const std::string path = (std::filesystem::path(std::getenv(kFolderVariable)) / "scaled.img").string();

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LC_ALL", kGerman, 1);
        setenv("LANG", kGerman, 1);
        Series doc = test::makeSeries(16, 1, 2);
        ViewState view;
        view.initialUpdate(doc);
        const QImage picture = renderViewImage(sceneFor(view, doc));  // creates the application object
        doc.patientName = niftiScaleText(1.0f);
        const bool written = writeSeriesFile(path, doc).ok;
        std::_Exit(written && !picture.isNull() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  unsetenv(kFolderVariable);

  const Expected<Series> back = readSeriesHeader(path);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(fieldText(back.value().patientName), "scale = 1.000");
}

}  // namespace
}  // namespace vorn
