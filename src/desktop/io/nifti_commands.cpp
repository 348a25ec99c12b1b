// "Import nifti" / "Load nifti" and "Save nifti..." in the desktop program. The file
// dialogs with their check boxes come from the window's Prompts; the reading of each
// file (a volume may be hundreds of megabytes) and a merge of several files run behind
// the progress window, which keeps the program painting; a stopped import writes nothing.
// The window of a series file the import replaces closes before the file is written.

#include <QFileInfo>
#include <QWidget>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "desktop/shell/job_progress_dialog.h"
#include "app/nifti_commands.h"
#include "desktop/shell/desktop_commands.h"
#include "io/nifti/nifti_import.h"

namespace vorn {

namespace {

void importNifti(CommandContext& c, int) {
  if (!c.prompts || !c.documents) return;
  Prompts& prompts = *c.prompts;
  const std::optional<NiftiImportChoice> choice = chooseNiftiImportFiles(prompts);
  if (!choice) return;
  // A protocol file given is read first: a bad one converts nothing.
  const auto protocol = readImportProtocol(choice->offsetsPath, prompts);
  if (!protocol) return;
  const OpenSeriesFile open = openWithProtocol(*protocol, prompts, c.documents->checkedOpener(prompts));
  DocumentManager* documents = c.documents;
  const ReleaseSeriesFile release = [documents, &prompts](const std::string& path) {
    return documents->releaseFile(path, prompts);
  };
  auto* parent = dynamic_cast<QWidget*>(c.mainWindow);
  if (!askNiftiMerge(choice->paths, prompts)) {
    for (const std::string& path : choice->paths) {
      NiftiConversion conversion;
      JobProgressDialog progress("Import nifti",
                                 QStringLiteral("Reading %1...").arg(QFileInfo(QString::fromStdString(path)).fileName()),
                                 parent);
      const JobCompletion end = progress.run([&](JobContext& job) {
        job.setTotal(1);
        conversion = convertNiftiFile(path, choice->disableScaling);
        job.advance();
        return Status::success();
      });
      if (end.stopped || progress.stopPressed()) return;
      if (!finishNiftiConversion(conversion, path, prompts, open, release)) return;
    }
    return;
  }
  if (!release(niftiImportPath(choice->paths.front()))) return;
  NiftiMergeRun run;
  JobProgressDialog progress("Import nifti", "Merging Nifti files...", parent);
  progress.run([&](JobContext& job) {
    job.setTotal(int64_t(choice->paths.size()));
    run = mergeNiftiFiles(choice->paths, choice->disableScaling, [&job] { job.advance(); },
                          [&job] { return job.stopRequested(); });
    return run.stopped ? Status::failure("Stopped.") : Status::success();
  });
  if (run.stopped) return;
  finishNiftiMerge(run, prompts, open);
}

CommandHandler importHandler() {
  CommandHandler h;
  h.run = importNifti;
  return h;
}

CommandHandler saveHandler() {
  CommandHandler h;
  h.run = [](CommandContext& c, int) {
    if (c.document && c.prompts) saveNiftiCommand(*c.document, *c.prompts);
  };
  h.enabled = [](const CommandContext& c, int) { return c.document != nullptr; };
  return h;
}
}  // namespace

void registerNiftiCommands(CommandRegistry& r) {
  r.add(command_id::kImportNifti, CommandLevel::mainWindow, importHandler());
  r.add(command_id::kSaveNifti, CommandLevel::document, saveHandler());
}

}  // namespace vorn
