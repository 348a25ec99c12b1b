// Fuzz harness: a single-file NIfTI-1 volume (".nii", whatever magic its header carries)
// through "Import nifti": the header checks, nifticlib, the conversion to 16 bits,
// squaring and flipping, the series file written and opened. The input is the whole
// file; its length chooses the options: odd disables the automatic scaling, and
// length % 4 >= 2 imports the file twice merged into one series.

#include "nifti_import_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vorn::fuzz::clearScratch();
  const std::string path = vorn::fuzz::scratchFile("volume.nii");
  vorn::fuzz::writeFile(path, data, size);
  vorn::fuzz::importNifti(path, (size & 1) != 0, (size & 2) != 0);
  return 0;
}
