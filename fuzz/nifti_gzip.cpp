// Fuzz harness: a gzipped single-file NIfTI-1 volume (".nii.gz") through "Import nifti".
// Input: one mode byte, then the uncompressed file, which the harness compresses (so the
// fuzzer works on the NIfTI content, not on deflate). Mode: bit 0 disables the automatic
// scaling, bit 1 imports the file twice merged, bit 7 cuts the compressed file to
// (bits 0-6) / 128 of its length (a truncated download).

#include "nifti_import_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> gz = vorn::fuzz::gzipBytes(data + 1, size - 1);
  if (mode & 0x80) gz.resize(gz.size() * (mode & 0x7f) / 128);
  vorn::fuzz::clearScratch();
  const std::string path = vorn::fuzz::scratchFile("volume.nii.gz");
  vorn::fuzz::writeFile(path, gz.data(), gz.size());
  vorn::fuzz::importNifti(path, (mode & 1) != 0, (mode & 2) != 0);
  return 0;
}
