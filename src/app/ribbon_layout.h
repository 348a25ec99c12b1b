#pragma once
// Where the commands sit on the ribbon, the application menu, the quick-access bar and
// the tool bar, in order. Labels are the command table's; an item without a label is an
// image button. Id 0 is a separator.

#include <string_view>
#include <vector>

namespace vorn {

struct RibbonItem {
  int id = 0;               // 0: separator
  std::string_view label;   // one of the command's ribbon labels; empty for an image button
};

struct RibbonPanel {
  std::string_view name;
  std::vector<RibbonItem> items;
};

inline constexpr std::string_view kRibbonCategory = "vorn - CEST analysis by Lorentz fitting";
inline constexpr std::string_view kApplicationMenuPanel = "File";
inline constexpr std::string_view kRecentFilesLabel = "Zuletzt verwendete Dokumente";
inline constexpr int kRecentFilesWidth = 500;
inline constexpr std::string_view kStyleMenuLabel = "Style";

// The category's five panels.
const std::vector<RibbonPanel>& ribbonPanels();
// The application button's "File" panel and its bottom button.
const std::vector<RibbonItem>& applicationMenuButtons();
RibbonItem applicationMenuBottomButton();
const std::vector<int>& quickAccessButtons();
const std::vector<int>& styleMenuCommands();
// The tool bar, 0 for a separator.
const std::vector<int>& toolbarButtons();

}  // namespace vorn
