// The GUI tests route commands without starting the program object, so the desktop
// program's handlers are registered once for the whole test program, as the program
// does at start.
#include <gtest/gtest.h>

#include "desktop/shell/desktop_commands.h"

namespace {

class DesktopCommands : public ::testing::Environment {
 public:
  void SetUp() override { vorn::registerDesktopCommands(vorn::commandRegistry()); }
};

const ::testing::Environment* const kDesktopCommands = ::testing::AddGlobalTestEnvironment(new DesktopCommands);

}  // namespace
