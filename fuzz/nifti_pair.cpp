// Fuzz harness: a NIfTI-1 / Analyze 7.5 pair (".hdr" header, ".img" voxels, magic "ni1"
// or none) through "Import nifti". Input: one mode byte, the header file (the next 348
// bytes, or all that is left), then the image file. Mode: bit 0 disables the automatic
// scaling, bit 1 imports the pair twice merged, bit 2 gzips both files (".hdr.gz",
// ".img.gz"), bit 3 imports by the image file's name instead of the header's.

#include <algorithm>

#include "nifti_import_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const bool gz = (mode & 4) != 0;
  const std::size_t headerBytes = std::min<std::size_t>(348, size - 1);
  const uint8_t* header = data + 1;
  const uint8_t* image = header + headerBytes;
  const std::size_t imageBytes = size - 1 - headerBytes;
  vorn::fuzz::clearScratch();
  const std::string headerPath = vorn::fuzz::scratchFile(gz ? "pair.hdr.gz" : "pair.hdr");
  const std::string imagePath = vorn::fuzz::scratchFile(gz ? "pair.img.gz" : "pair.img");
  if (gz) {
    const std::vector<uint8_t> h = vorn::fuzz::gzipBytes(header, headerBytes);
    const std::vector<uint8_t> i = vorn::fuzz::gzipBytes(image, imageBytes);
    vorn::fuzz::writeFile(headerPath, h.data(), h.size());
    vorn::fuzz::writeFile(imagePath, i.data(), i.size());
  } else {
    vorn::fuzz::writeFile(headerPath, header, headerBytes);
    vorn::fuzz::writeFile(imagePath, image, imageBytes);
  }
  vorn::fuzz::importNifti((mode & 8) ? imagePath : headerPath, (mode & 1) != 0, (mode & 2) != 0);
  return 0;
}
