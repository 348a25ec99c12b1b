// The DICOM commands of the desktop program: "DICOM dialog" (32856) through the loader
// library imgfeed, and the entry points the program exports for the loader.

#include "app/command_table.h"
#include "app/dicom_commands.h"
#include "app/document_manager.h"
#include "app/view_commands.h"
#include "desktop/shell/desktop_commands.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {
}  // namespace

void registerDicomLoaderCommands(CommandRegistry& r) {
  r.add(
      command_id::kDicomDialog, CommandLevel::mainWindow,
      CommandHandler{.run =
                         [](CommandContext& c, int) {
                           ImgfeedLoader loader(&OpenDicomDialogNew);
                           createFromDicomCommand(loader, *c.prompts, c.documents->checkedOpener(*c.prompts));
                         },
                     .enabled = {},
                     .checked = {}});
}
}  // namespace vorn

// The pixels and counts of the series opened last; all null when there is none (also
// after it was closed).
extern "C" __attribute__((visibility("default"))) SeriesDataRef ProvideData() {
  vorn::DocumentManager* manager = vorn::DocumentManager::application();
  return vorn::seriesDataRef(manager ? manager->lastOpenedSeries() : nullptr);
}

// "Refresh screen" on the refresh target; nothing while there is none.
extern "C" __attribute__((visibility("default"))) void RefreshScreen() {
  vorn::CVelmorView* view = vorn::CVelmorView::refreshTarget();
  if (!view || !view->document()) return;
  if (const auto response = vorn::runViewCommand(view->state(), *view->document(), vorn::view_command::kRefresh,
                                                 view->prompts())) {
    view->showResponse(*response);
  }
}
