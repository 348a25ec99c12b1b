/*
 * Encodes a QImage as PNG into memory through a QBuffer, then writes those bytes atomically. An
 * empty byte vector is the only failure signal between the two functions.
 */
#include "paint/png.h"

#include <QBuffer>
#include <QByteArray>

#include "series/atomic_file.h"

namespace vorn {

std::vector<uint8_t> encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed save returns empty instead of partial buffer contents.
  if (!image.save(&buffer, "PNG")) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

Status writePngFile(const std::string& path, const QImage& image) {
  const std::vector<uint8_t> bytes = encodePng(image);
  if (bytes.empty()) return Status::failure("Cannot encode the picture as PNG");
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace vorn
