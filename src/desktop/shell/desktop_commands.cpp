/*
 * Calls each feature's registration function on the one registry, from shell commands first to
 * DICOM export last.
 */
#include "desktop/shell/desktop_commands.h"

namespace vorn {

void registerDesktopCommands(CommandRegistry& registry) {
  registerShellCommands(registry);
  registerColorizeCommands(registry);
  registerProcessingCommands(registry);
  registerCestCommands(registry);
  registerNiftiCommands(registry);
  registerDicomLoaderCommands(registry);
  registerDicomExportCommands(registry);
}

}  // namespace vorn
