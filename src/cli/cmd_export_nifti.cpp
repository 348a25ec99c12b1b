// vorn-cli export-nifti: writes a series file as NIfTI-1 or Analyze 7.5, as the
// "Save nifti..." command does.

#include <cstdio>
#include <memory>

#include "app/nifti_commands.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// Messages go to stderr; a warning that asks for confirmation is answered with Cancel
// (and printed), so nothing is overwritten without a person saying so.
class CliPrompts : public Prompts {
 public:
  // Every message, whatever its text, is printed and sets failed. As a result runExportNifti
  // returns 1 even when exportNiftiFiles reports success.
  void message(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  }
  // A confirmation is printed and answered with false, so nothing gets overwritten. It also sets
  // failed, so the command exits with 1.
  bool confirm(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
    return false;
  }
  // A command-line run has no file dialogs, so both dialogs return no answer.
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec&) override { return std::nullopt; }
  bool failed = false;
};

struct ExportNiftiOptions {
  std::string input, output;
  bool perDynamic = false;
  bool asFloat = false;
};

// Exits with 0 only when exportNiftiFiles returns true and no prompt was raised along the way.
int runExportNifti(const ExportNiftiOptions& o) {
  if (o.input.empty() || o.output.empty()) throw UsageError("expected a series file and an output file");
  const std::vector<std::string> files = {o.input, o.output};
  const bool perDynamic = o.perDynamic, asFloat = o.asFloat;

  const Series series = loadSeries(files[0]);
  CliPrompts prompts;
  // files[1] is the OUT path as typed. Its ending is left to exportNiftiFiles to interpret.
  const bool ok = exportNiftiFiles(series, files[1], perDynamic, asFloat, prompts);
  return ok && !prompts.failed ? 0 : 1;
}

}  // namespace

void addExportNiftiCommand(CommandTable& table) {
  Subcommand& c = table.add("export-nifti", "write a series file as NIfTI-1 or Analyze 7.5",
                            "Writes the series as one NIfTI-1 file (OUT.nii) or an Analyze 7.5 pair (OUT.hdr with\n"
                            "OUT.img), rows flipped back into NIfTI order. A series imported with automatic\n"
                            "scaling (name text \"scale = ...\") gets the slope 1/scale.");
  c.notes = "An Analyze export whose image file would replace a series file is refused.";
  auto o = std::make_shared<ExportNiftiOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "IN.img", o->input);
  addArgument(app, "OUT.(nii|hdr)", o->output);
  addFlag(app, "--per-dynamic", "one file per dynamic scan: OUT_0.nii, OUT_1.nii, ...", o->perDynamic);
  addFlag(app, "--float", "32-bit float voxels instead of 16-bit signed integers", o->asFloat);
  c.run = [o] { return runExportNifti(*o); };
}

}  // namespace vorn::cli
