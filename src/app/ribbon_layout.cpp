/*
 * Fixes where command ids sit on the ribbon category, the application menu, the quick-access bar,
 * the style menu and the tool bar. Each list accessor builds its list once into a function-local
 * static and returns a reference to that same object on every call. Id 0 marks a separator, and an
 * empty label marks an image button.
 */
#include "app/ribbon_layout.h"

namespace vorn {

const std::vector<RibbonPanel>& ribbonPanels() {
  // Five panels in display order. The View panel ends with two separators in a row before the
  // status bar and toolbar items. Items 32779, 32780, 32826, 32777, 32778 and 32796 to 32798 have
  // no label, so they show as image buttons.
  static const std::vector<RibbonPanel> panels = {
      {"File",
       {{32856, "DICOM dialog"},
        {32886, "Load nifti"},
        {57601, "Open..."},
        {57602, "Close..."},
        {57603, "Save..."},
        {57604, "Save as..."},
        {32888, "Save nifti..."}}},
      {"View",
       {{32781, "brightness / contrast"},
        {0, {}},
        {32771, "slice +"},
        {32772, "slice -"},
        {32824, "1st slice"},
        {32933, "measure +"},
        {32967, "measure -"},
        {0, {}},
        {32779, {}},
        {32780, {}},
        {32826, {}},
        {32777, {}},
        {32778, {}},
        {0, {}},
        {32796, {}},
        {32797, {}},
        {32798, {}},
        {0, {}},
        {32811, "Image Info"},
        {32905, "Image No."},
        {32795, "Refresh screen"},
        {0, {}},
        {0, {}},
        {59393, "Status bar"},
        {59392, "Toolbar"}}},
      {"ROI", {{32828, "irregular"}, {32839, "erase inner"}, {32964, "erase outer"}}},
      {"Processing",
       {{32960, "Gauss filter"},
        {32932, "NLM filter"},
        {32791, "Threshold"},
        {32929, "CEST analysis"},
        // Image mathematics has neither a key nor a button of its own in the table; this
        // button is its way in.
        {32836, "Image mathematics"}}},
      {"Other", {{57650, "Cascade"}, {57651, "Tile"}, {57664, "About vorn"}, {57667, "Help"}}},
  };
  return panels;
}

const std::vector<RibbonItem>& applicationMenuButtons() {
  static const std::vector<RibbonItem> buttons = {
      {32856, "Select patient"}, {57601, "Open..."}, {32886, "Import nifti"}, {57665, "Exit"}};
  return buttons;
}

// Built anew on each call, unlike the lists. It has the same id, 57665, as the last
// application-menu button, but its label carries an ampersand.
RibbonItem applicationMenuBottomButton() { return {57665, "&Exit"}; }

const std::vector<int>& quickAccessButtons() {
  static const std::vector<int> ids = {32856, 57601, 32886, 57665};
  return ids;
}

const std::vector<int>& styleMenuCommands() {
  static const std::vector<int> ids = {32956, 32957, 32958, 32959};
  return ids;
}

const std::vector<int>& toolbarButtons() {
  // Thirty entries, six of them separators (0). Ids 32776, 32775 and 32787 appear only here, on no
  // ribbon panel or menu list.
  static const std::vector<int> ids = {32856, 32886, 57601, 57603, 0,     32776, 32775, 32772, 32771, 32824,
                                       0,     32777, 32778, 32779, 32780, 0,     32787, 32796, 32797, 32798,
                                       32826, 32811, 32795, 0,     32828, 32839, 0,     32929, 0,     57667};
  return ids;
}

}  // namespace vorn
