#pragma once
// The desktop program's command handlers, one registration function per feature. Each
// adds the handlers of its feature's windows to the registry (replacing the application
// layer's handler for the same id and level); registerDesktopCommands calls them all and
// runs when the program object starts.

#include "app/command_table.h"

namespace vorn {

void registerShellCommands(CommandRegistry& registry);         // looks, bars, windows, help, about, exit
void registerColorizeCommands(CommandRegistry& registry);      // the Color Manager
void registerProcessingCommands(CommandRegistry& registry);    // filters, threshold, image maths, derived series
void registerCestCommands(CommandRegistry& registry);          // the CEST analysis window
void registerNiftiCommands(CommandRegistry& registry);         // Load nifti, Save nifti
void registerDicomLoaderCommands(CommandRegistry& registry);   // the DICOM dialog through the loader library
void registerDicomExportCommands(CommandRegistry& registry);   // Save DICOM

void registerDesktopCommands(CommandRegistry& registry);

}  // namespace vorn
