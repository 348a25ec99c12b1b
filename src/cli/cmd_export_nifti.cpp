// vorn-cli export-nifti: writes a series file as NIfTI-1 or Analyze 7.5, as the
// "Save nifti..." command does.

#include <cstdio>

#include "app/nifti_commands.h"
#include "cli/cli.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli export-nifti IN.img OUT.(nii|hdr) [--per-dynamic] [--float]\n\n"
    "Writes the series as one NIfTI-1 file (OUT.nii) or an Analyze 7.5 pair (OUT.hdr with\n"
    "OUT.img), rows flipped back into NIfTI order. A series imported with automatic\n"
    "scaling (name text \"scale = ...\") gets the slope 1/scale.\n\n"
    "  --per-dynamic   one file per dynamic scan: OUT_0.nii, OUT_1.nii, ...\n"
    "  --float         32-bit float voxels instead of 16-bit signed integers\n\n"
    "An Analyze export whose image file would replace a series file is refused.\n";

// Messages go to stderr; a warning that asks for confirmation is answered with Cancel
// (and printed), so nothing is overwritten without a person saying so.
class CliPrompts : public Prompts {
 public:
  void message(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  }
  bool confirm(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
    return false;
  }
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec&) override { return std::nullopt; }
  bool failed = false;
};

int run(const std::vector<std::string>& args) {
  bool perDynamic = false;
  bool asFloat = false;
  const std::vector<std::string> files = scanArgs(args, [&](const std::string& opt, ArgReader&) {
    if (opt == "--per-dynamic") {
      perDynamic = true;
    } else if (opt == "--float") {
      asFloat = true;
    } else {
      return false;
    }
    return true;
  });
  if (files.size() != 2) throw UsageError("expected a series file and an output file");

  const Series series = loadSeries(files[0]);
  CliPrompts prompts;
  const bool ok = exportNiftiFiles(series, files[1], perDynamic, asFloat, prompts);
  return ok && !prompts.failed ? 0 : 1;
}

const CliRegistration reg({"export-nifti", "write a series file as NIfTI-1 or Analyze 7.5", kUsage, run});

}  // namespace
}  // namespace vorn::cli
