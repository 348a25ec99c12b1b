// Every button that the ribbon, the quick-access bar and the toolbar show with a picture
// has an icon of its own that draws something at the sizes the bars use.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <set>

#include "desktop/shell/command_icon.h"
#include "gui/widget_application.h"

namespace vorn {
namespace {

// The ids of the toolbar, the quick-access bar, the application menu and the ribbon panels.
const int kPictureButtons[] = {
    32856, 32886, 57601, 57603, 32776, 32775, 32772, 32771, 32824, 32777, 32778, 32779, 32780,
    32787, 32796, 32797, 32798, 32826, 32811, 32795, 32828, 32839, 32929, 57667,   // toolbar
    57665, 57602, 57604, 32888,                                                     // file, quick access
    32781, 32933, 32967, 32905, 59393, 59392,                                       // view panel
    32964, 32960, 32932, 32791, 57650, 57651, 57664};                               // other panels

// Fraction of pixels that the icon covers at `size` pixels.
double coverage(const QIcon& icon, int size) {
  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.width() != size || image.height() != size) return 0.0;
  int covered = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) covered += qAlpha(image.pixel(x, y)) > 64;
  return double(covered) / (size * size);
}

TEST(CommandIcons, EveryPictureButtonHasAnIconThatDrawsAt16And32Pixels) {
  test::widgetApplication();
  for (const int id : kPictureButtons) {
    SCOPED_TRACE(id);
    const QIcon icon = commandIcon(id);
    ASSERT_FALSE(icon.isNull()) << commandIconPath(id).toStdString() << " is missing";
    for (const int size : {16, 32}) {
      const double c = coverage(icon, size);
      EXPECT_GT(c, 0.05) << size << " px: almost nothing drawn";
      EXPECT_LT(c, 0.95) << size << " px: a solid block";
    }
  }
  EXPECT_GT(coverage(programIcon(), 32), 0.5);
}

TEST(CommandIcons, CommandsWithoutAPictureHaveNone) {
  test::widgetApplication();
  EXPECT_TRUE(commandIcon(32881).isNull());  // Ctrl+X only
  EXPECT_TRUE(commandIcon(12345).isNull());
}

TEST(CommandIcons, EveryIconFileIsCompiledIn) {
  test::widgetApplication();
  const QDir source(QStringLiteral(VORN_SOURCE_DIR "/data/icons"));
  const QStringList files = source.entryList({QStringLiteral("*.svg")}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  commandIcon(0);  // registers the resources
  for (const QString& file : files) EXPECT_TRUE(QFile::exists(":/icons/" + file)) << file.toStdString();
}

}  // namespace
}  // namespace vorn
