// The one PNG encoder: what it writes reads back pixel for pixel, and a picture it
// cannot encode is reported and leaves the earlier file as it was.

#include "paint/png.h"

#include <gtest/gtest.h>

#include <QImage>

#include "paint/view_painter.h"
#include "support/test_support.h"

namespace vorn {
namespace {

TEST(Png, WritesWhatReadsBackAndRefusesANullPicture) {
  ensureGuiApplication();
  test::TempDir dir;
  QImage picture(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.setPixel(x, y, qRgb(40 * x, 80 * y, 7));
  const std::string path = dir.file("p.png");
  ASSERT_TRUE(writePngFile(path, picture)) << writePngFile(path, picture).message;
  const std::vector<uint8_t> bytes = test::readBytes(path);
  EXPECT_EQ(bytes, encodePng(picture));
  QImage back;
  ASSERT_TRUE(back.loadFromData(bytes.data(), int(bytes.size()), "PNG"));
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);

  const Status refused = writePngFile(path, QImage());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message, "Cannot encode the picture as PNG");
  EXPECT_EQ(test::readBytes(path), bytes);
}

}  // namespace
}  // namespace vorn
