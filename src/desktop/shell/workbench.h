#pragma once
// What the main window and the shell's open requests need of the running program: its
// documents, shell state and prompts, command routing and the main window. The program
// object (CVelmorApp) provides it; the main window depends on this interface only, so
// the window and the program object do not include each other.

#include "app/command_table.h"
#include "app/document_manager.h"
#include "app/prompts.h"

class QWidget;

namespace vorn {

class Workbench {
 public:
  virtual ~Workbench() = default;

  virtual DocumentManager& documents() = 0;
  virtual ShellState& shell() = 0;
  virtual Prompts& prompts() = 0;
  // The context of a command now: the active document, its view and every window level.
  virtual CommandContext commandContext() = 0;
  virtual bool routeCommand(int id) = 0;
  virtual void writeRecentFiles() = 0;
  // Stores the main window's place and size for the next start.
  virtual void writeWindowPlacement() {}
  // The main window once it exists, else null.
  virtual QWidget* mainWindow() const = 0;
};

}  // namespace vorn
