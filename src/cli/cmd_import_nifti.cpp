// vorn-cli import-nifti: converts NIfTI-1 / Analyze volumes into series files as the
// "Import nifti" command does, and prints the path of every series file written.

#include <cstdio>
#include <memory>
#include <optional>

#include "app/nifti_commands.h"
#include "cest/offset_list.h"
#include "cest/protocol.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "series/atomic_file.h"
#include "series/series_file.h"

namespace vorn::cli {
namespace {

// Messages go to stderr; the merge question is answered by --merge.
class CliPrompts : public Prompts {
 public:
  // The value of --merge becomes the answer to every confirmation.
  explicit CliPrompts(bool merge) : merge_(merge) {}
  // A message is printed and sets failed, so the command exits with 1 even if some series files
  // were already written.
  void message(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  }
  // The question text is not printed; the answer is fixed by --merge.
  bool confirm(const std::string& /*text*/) override { return merge_; }
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec&) override { return std::nullopt; }
  bool failed = false;

 private:
  bool merge_;
};

struct ImportNiftiOptions {
  std::vector<std::string> files;
  bool merge = false;
  bool noScaling = false;
  std::string offsetsPath;
};

// Reads the protocol before converting anything. importNiftiFiles then calls the lambda once for
// each series file it writes. The exit status is 1 if the import did not complete, any message was
// shown, or any protocol copy failed.
int runImportNifti(const ImportNiftiOptions& o) {
  const std::vector<std::string>& files = o.files;
  const bool merge = o.merge, noScaling = o.noScaling;
  const std::string& offsetsPath = o.offsetsPath;
  if (files.empty()) throw UsageError("expected at least one NIfTI or Analyze file");

  // The list is read before anything is converted, so a bad list converts nothing.
  std::optional<ProtocolCopy> offsets;
  if (!offsetsPath.empty()) {
    Expected<ProtocolCopy> read = readProtocolCopy(offsetsPath);
    if (!read) throw Failure(read.message());
    offsets = std::move(read.value());
  }

  CliPrompts prompts(merge);
  bool offsetsFailed = false;
  // Prints the series path first, then tries to copy the protocol beside it. The lambda returns
  // true in every case.
  const NiftiImportOutcome outcome = importNiftiFiles(files, noScaling, prompts, [&](const std::string& path) {
    std::printf("%s\n", path.c_str());
    if (offsets) {
      // The list goes beside the series only when it fits its dynamics.
      const Expected<std::string> beside = copyProtocolBeside(*offsets, path);
      // A copy that does not fit is reported on stderr and noted in offsetsFailed. It stops
      // nothing: the series file stays and the import goes on.
      if (beside) {
        std::printf("%s\n", beside->c_str());
      } else {
        std::fprintf(stderr, "%s\n", beside.message().c_str());
        offsetsFailed = true;
      }
    }
    // Flushing makes each path appear as soon as its file is written, even when stdout is a pipe.
    std::fflush(stdout);
    return true;
  });
  return outcome.completed && !prompts.failed && !offsetsFailed ? 0 : 1;
}

}  // namespace

// The options live in a shared_ptr so the run lambda still sees what the parser filled.
void addImportNiftiCommand(CommandTable& table) {
  Subcommand& c = table.add("import-nifti", "convert NIfTI-1 / Analyze volumes into series files",
                            "Converts NIfTI-1 (.nii) or Analyze 7.5 (.hdr/.img) volumes, gzipped or not, into\n"
                            "series files named after each input: the input path without its last four\n"
                            "characters followed by \"-vorn.img\". Datatypes: unsigned 8-bit, signed and\n"
                            "unsigned 16-bit, signed and unsigned 32-bit, 32-bit and 64-bit float; images are\n"
                            "squared and flipped vertically.\n"
                            "Prints the path of every series file written, one a line.");
  auto o = std::make_shared<ImportNiftiOptions>();
  CLI::App& app = *c.app;
  addArguments(app, "FILE", o->files);
  addFlag(app, "--merge",
          "merge all inputs into the series file of the first, as one series whose dynamics are the inputs' time "
          "points in order",
          o->merge);
  addFlag(app, "--no-scaling",
          "disable automatic scaling: integers keep their low 16 bits and floats are truncated (otherwise every type "
          "but signed 16-bit is scaled by 10000 / (max - min))",
          o->noScaling);
  addText(app, "--offsets", "FILE",
          "the CEST protocol of the volumes: an offset list (one line per dynamic, an offset in ppm or M0) or a "
          "Pulseq-CEST .seq file; checked against each series written and copied beside it as NAME-vorn.offsets or "
          "NAME-vorn.seq, where the CEST commands find it",
          o->offsetsPath, true);
  c.run = [o] { return runImportNifti(*o); };
}

}  // namespace vorn::cli
