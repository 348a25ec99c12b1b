#pragma once
// The one PNG encoder of the program: every picture written as PNG (views, figures, the
// Z-spectrum chart) goes through it, so they all come out of the same writer settings.

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// The PNG file bytes of a picture; empty when it cannot be encoded (a null image).
std::vector<uint8_t> encodePng(const QImage& image);

// Encodes the picture and writes it through a temporary file, so a failed write leaves
// an earlier file as it was. Failure "Cannot encode the picture as PNG" or the write's
// message.
Status writePngFile(const std::string& path, const QImage& image);

}  // namespace vorn
