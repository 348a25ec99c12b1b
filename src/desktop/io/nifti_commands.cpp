// "Import nifti" / "Load nifti" and "Save nifti..." in the desktop program. The file
// dialogs with their check boxes come from the window's Prompts; a merge of several
// files runs behind the progress window and writes nothing when it is stopped.

#include <QWidget>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "desktop/shell/job_progress_dialog.h"
#include "app/nifti_commands.h"
#include "desktop/shell/desktop_commands.h"

namespace vorn {

namespace {

void importNifti(CommandContext& c, int) {
  if (!c.prompts || !c.documents) return;
  Prompts& prompts = *c.prompts;
  const std::optional<NiftiImportChoice> choice = chooseNiftiImportFiles(prompts);
  if (!choice) return;
  const OpenSeriesFile open = c.documents->checkedOpener(prompts);
  if (!askNiftiMerge(choice->paths, prompts)) {
    importNiftiSeparately(choice->paths, choice->disableScaling, prompts, open);
    return;
  }
  NiftiMergeRun run;
  JobProgressDialog progress("Import nifti", "Merging Nifti files...", dynamic_cast<QWidget*>(c.mainWindow));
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
