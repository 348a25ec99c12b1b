/*
 * Builds the program's one command table and fills the program's registry with the application
 * layer's default handlers for its rows. buildTable puts the rows in ascending id order and
 * generates the sixteen recent-file rows between the file commands and the window commands.
 * commandTable caches that vector in a function-local static, and the lookup functions scan it
 * linearly. addDefaults reads the table, so the table is built before the registry gets its
 * handlers; commandRegistry triggers both on first use. route, isEnabled and isChecked all ask the
 * single handler that resolve picks by walking kRoutingOrder through the levels the context has.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/document_manager.h"
#include "app/velmor_doc.h"
#include "app/view_commands.h"
#include "viewer/view_state.h"

namespace vorn {

namespace {

using L = CommandLevel;
using M = CommandMark;

// Positional shorthand so that each table entry fits one call. The defaults serve rows that have
// no mark and whose feature is already built.
CommandRow row(int id, std::string_view ribbonId, std::vector<std::string_view> labels, std::string_view prompt,
               std::string_view tooltip, std::vector<std::string_view> keys, L level, M mark = M::none,
               bool comesLater = false) {
  // The string_views point at string literals, which have static storage. The rows therefore stay
  // valid inside the static table for the whole program.
  return CommandRow{id, ribbonId, std::move(labels), prompt, tooltip, std::move(keys), level, mark, comesLater};
}

// Keeps ascending id order by appending the generated recent rows after 57604 and before 57650.
// findCommand returns the first match, so an id listed twice would hide its later row.
std::vector<CommandRow> buildTable() {
  // Names the comesLater argument at each call site, so the boolean reads as intent rather than a
  // bare true.
  const bool later = true;
  std::vector<CommandRow> t = {
      // Navigation, layout and zoom of the view. The tooltips of 32771/32772 and
      // 32775/32776 name the opposite keys; the keys below are the ones that act.
      row(32771, "ID_BUTTON_FORW", {"slice +"}, "Image + ", "Image + <key up>", {"Down"}, L::view),
      row(32772, "ID_BUTTON_BACK", {"slice -"}, "Image - ", "Image - <key down>", {"Up"}, L::view),
      row(32775, "", {}, "Image ++ ", "Image ++ <page up>", {"PgDown"}, L::view),
      row(32776, "", {}, "Image -- ", "Image -- <page down>", {"PgUp"}, L::view),
      row(32777, "ID_BUTTON_ROW_PLUS", {}, "Row + ", "Row + <R>", {"R"}, L::view),
      row(32778, "ID_BUTTON_ROW_MINUS", {}, "Row - ", "Row - <shift R>", {"Shift+R"}, L::view),
      row(32779, "ID_BUTTON_COLUMN_PLUS", {}, "Column + ", "Column + <C>", {"C"}, L::view),
      row(32780, "ID_BUTTON_COLUMN_MINUS", {}, "Column - ", "Column - <shift C>", {"Shift+C"}, L::view),
      row(32781, "ID_COLORIZE", {"brightness / contrast"}, "Change brightness and contrast ",
          "Change brightness and contrast", {}, L::view, M::check, later),
      row(32787, "", {}, "Color manager ", "Color manager <Alt+C>", {"Alt+C"}, L::view, M::check, later),
      row(32791, "ID_CUT_NOISE", {"Threshold"}, "Cut noise...", "", {}, L::view, M::check, later),
      row(32792, "", {}, "", "", {"Ctrl+J"}, L::view),
      row(32795, "ID_BUTTON_REFRESH", {"Refresh screen"}, "Refresh display ", "Refresh display", {}, L::view),
      row(32796, "ID_BUTTON_ZOOMP", {}, "Zoom + ", "Zoom + <+>", {"+"}, L::view),
      row(32797, "ID_BUTTON_ZOOMM", {}, "Zoom - ", "Zoom - <->", {"-"}, L::view),
      row(32798, "ID_BUTTON_NO_ZOOM", {}, "Zoom 1:1 ", "Zoom 1:1 <#>", {"#"}, L::view),
      row(32811, "ID_DISPLAY_TEXT", {"Image Info"}, "Display image info ", "Display image info", {}, L::view),
      row(32824, "ID_BUTTON_FIRST", {"1st slice"}, "Set first slice to the upper left corner", "Search first slice",
          {}, L::view),
      row(32826, "ID_BUTTON_COLORBAR", {}, "Display colorbar ", "Display colorbar", {}, L::view),
      row(32828, "ID_ROI_IRREGULAR", {"irregular"}, "Region of Interest: elliptical / irregular ",
          "ROI: elliptical/irregular <I>", {"I"}, L::view, M::check),
      row(32836, "", {"Image mathematics"}, "", "", {}, L::view, M::none, later),
      row(32839, "ID_ROI_ERASE", {"erase inner"}, "Set ROI-Pixels to 0 ", "Set ROI-Pixels to 0", {}, L::view,
          M::check),
      row(32847, "", {}, "", "", {"Alt+S"}, L::document, M::none, later),
      row(32856, "ID_CREATE_FROM_DICOM", {"Select patient", "DICOM dialog"}, "Select Patient ", "Select Patient", {},
          L::mainWindow, M::none, later),
      row(32858, "", {}, "", "", {"Alt+D"}, L::document, M::none, later),
      row(32859, "", {}, "", "", {"B"}, L::view, M::none, later),
      row(32876, "", {}, "", "", {"Ctrl+Alt+M"}, L::view, M::none, later),
      row(32881, "", {}, "", "", {"Ctrl+X"}, L::view),
      row(32886, "ID_IMPORTNIFTI", {"Import nifti", "Load nifti"}, "Import Nifti/Analyze ", "Import Nifti/Analyze",
          {}, L::mainWindow, M::none, later),
      row(32888, "ID_SAVENIFTI", {"Save nifti..."}, "Save active document as nifti ",
          "Save active document as nifti", {}, L::document, M::none, later),
      row(32905, "ID_DRAW_IMANUMS", {"Image No."}, "Show image number ", "Show image number", {"Alt+N"}, L::view),
      row(32926, "", {}, "", "", {"Shift+P"}, L::view),
      row(32929, "ID_CESTANALYSIS", {"CEST analysis"}, "CEST analysis ", "CEST analysis", {}, L::view, M::none,
          later),
      row(32932, "ID_NLM", {"NLM filter"}, "", "", {}, L::view, M::none, later),
      row(32933, "ID_MEASURE_FORW", {"measure +"}, "", "", {"Right"}, L::view),
      row(32956, "ID_VIEW_APPLOOK_OFF_2007_BLUE", {"blue"}, "", "", {}, L::mainWindow, M::radio),
      row(32957, "ID_VIEW_APPLOOK_OFF_2007_BLACK", {"black"}, "", "", {}, L::mainWindow, M::radio),
      row(32958, "ID_VIEW_APPLOOK_OFF_2007_SILVER", {"silver"}, "", "", {}, L::mainWindow, M::radio),
      row(32959, "ID_VIEW_APPLOOK_OFF_2007_AQUA", {"aqua"}, "", "", {}, L::mainWindow, M::radio),
      row(32960, "ID_SMOOTHGAUSS", {"Gauss filter"}, "", "", {}, L::view, M::none, later),
      row(32964, "ID_ROI_ERASE_OUT", {"erase outer"}, "Set not ROI-Pixels to 0 ", "Set not ROI-Pixels to 0", {},
          L::view, M::check),
      row(32967, "ID_MEASURE_BACK", {"measure -"}, "", "", {"Left"}, L::view),
      row(57601, "ID_FILE_OPEN", {"Open..."}, "Open an existing document", "Open", {"Ctrl+O"}, L::application),
      row(57602, "ID_FILE_CLOSE", {"Close..."}, "Close the active document", "Close", {}, L::document),
      row(57603, "ID_FILE_SAVE", {"Save..."}, "Save the active document", "Save", {"Ctrl+S"}, L::document),
      row(57604, "ID_FILE_SAVE_AS", {"Save as..."}, "Save the active document with a new name", "Save As", {},
          L::document),
  };
  // Adds one row per slot from kRecentFirst to kRecentLast inclusive (57616 ... 57631, 16 rows).
  // Each row has the same prompt and no label; the slot index is later derived as id -
  // kRecentFirst.
  for (int id = command_id::kRecentFirst; id <= command_id::kRecentLast; ++id)
    t.push_back(row(id, "", {}, "Open this document", "", {}, L::application));
  // Held in a separate list so it can be appended after the generated rows, which keeps the whole
  // vector sorted by id.
  const std::vector<CommandRow> rest = {
      row(57650, "ID_WINDOW_CASCADE", {"Cascade"}, "Arrange windows so they overlap", "Cascade Windows", {},
          L::mainWindow),
      row(57651, "ID_WINDOW_TILE_HORZ", {"Tile"}, "Arrange windows as non-overlapping tiles", "Tile Windows", {},
          L::mainWindow),
      row(57664, "ID_APP_ABOUT", {"About vorn"}, "", "", {}, L::application),
      row(57665, "ID_APP_EXIT", {"Exit", "&Exit"}, "Quit the application; prompts to save documents", "Exit", {},
          L::application),
      row(57667, "ID_HELP_FINDER", {"Help"}, "Help Topics ", "Help topics", {}, L::mainWindow),
      row(57669, "", {}, "", "", {}, L::mainWindow),
      row(57670, "", {}, "", "", {}, L::mainWindow),
      row(57671, "", {}, "", "", {}, L::mainWindow),
      row(57680, "", {}, "Switch to the next window pane", "Next Pane", {"F6"}, L::view),
      row(57681, "", {}, "Switch back to the previous window pane", "Previous Pane", {"Shift+F6"}, L::view),
      row(59392, "ID_VIEW_TOOLBAR", {"Toolbar"}, "Show or hide the toolbar", "Toggle ToolBar", {}, L::mainWindow,
          M::check),
      row(59393, "ID_VIEW_STATUS_BAR", {"Status bar"}, "Show or hide the status bar", "Toggle StatusBar", {},
          L::mainWindow, M::check),
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

// A key is a character key only when it is one character that is not an uppercase letter. "+", "-"
// and "#" qualify; "R", "C", "I" and "B" are matched by name, as are longer names such as "Down"
// or "Shift+R". This split decides whether commandForKey or commandForCharacter finds a row.
bool isCharacterKey(std::string_view key) { return key.size() == 1 && !(key[0] >= 'A' && key[0] <= 'Z'); }

// ---------------------------------------------------------------------------
// The application layer's own handlers.

bool haveView(const CommandContext& c) { return c.view && c.document; }

// Forwards the id to runViewCommand, which tells the view commands apart, and hands any response
// to the view window. The command is enabled only while both a view state and its document exist.
CommandHandler viewCommandHandler() {
  CommandHandler h;
  h.run = [](CommandContext& c, int id) {
    // runViewCommand takes the prompts by reference, so without them the run does nothing,
    // although enabled still reports true when a view and a document exist.
    if (!haveView(c) || !c.prompts) return;
    const auto response = runViewCommand(*c.view, *c.document, id, *c.prompts);
    if (response && c.viewWindow) c.viewWindow->showResponse(*response);
    // Deleting the shown image changes the document's counts and pixels; the view has
    // brought itself up to date, other listeners learn it here. It does not count as a
    // modification.
    if (id == 32881) c.document->changed(document_change::kPixels | document_change::kHeader, c.view);
  };
  h.enabled = [](const CommandContext& c, int) { return haveView(c); };
  return h;
}

// Keeps the run and enabled tests of a plain view command and adds a mark read through the
// pointer-to-member. Any non-zero value counts as checked, and a context without a view reads as
// unchecked.
CommandHandler viewToggleHandler(int ViewState::*flag) {
  CommandHandler h = viewCommandHandler();
  h.checked = [flag](const CommandContext& c, int) { return c.view && (c.view->*flag) != 0; };
  return h;
}

// Enabled whenever a document is active. The action itself also needs the document manager and
// prompts, and it is skipped without them.
CommandHandler documentHandler(std::function<void(CommandContext&)> run) {
  CommandHandler h;
  h.run = [run = std::move(run)](CommandContext& c, int) {
    if (c.document && c.documents && c.prompts) run(c);
  };
  h.enabled = [](const CommandContext& c, int) { return c.document != nullptr; };
  return h;
}

// Passes the id through, so one pair of lambdas can serve several ids; the four looks store it as
// the look value. No enabled test is set. Without a shell, the run does nothing and the mark reads
// false.
CommandHandler shellHandler(std::function<void(ShellState&, int)> change,
                            std::function<bool(const ShellState&, int)> checked) {
  CommandHandler h;
  h.run = [change = std::move(change)](CommandContext& c, int id) {
    if (c.shell) change(*c.shell, id);
  };
  h.checked = [checked = std::move(checked)](const CommandContext& c, int id) {
    return c.shell && checked(*c.shell, id);
  };
  return h;
}

// Commands of the windows themselves (arranging, About, Help, panes): the window
// registers the handler that acts; without a window there is nothing to do.
CommandHandler windowOnlyHandler() {
  CommandHandler h;
  // An empty run still counts as a handler at its level. route therefore returns true, and
  // isEnabled reports enabled, until a window registers its own handler for the same id and level.
  h.run = [](CommandContext&, int) {};
  return h;
}

// Later add calls for the same id and level replace earlier ones. None of the comesLater ids is
// registered again below, so those commands keep the not-available handler until a feature
// replaces it.
void addDefaults(CommandRegistry& r) {
  for (const CommandRow& row : commandTable()) {
    if (row.comesLater) r.add(row.id, row.level, notAvailableHandler());
  }
  for (int id : {32771, 32772, 32775, 32776, 32777, 32778, 32779, 32780, 32795, 32796, 32797, 32798, 32811, 32824,
                 32826, 32881, 32905, 32926, 32933, 32967})
    r.add(id, L::view, viewCommandHandler());
  // These three commands show a check mark, so their handlers also read the matching ViewState
  // flag. For example, 32828 follows irregularRoiMode.
  r.add(32828, L::view, viewToggleHandler(&ViewState::irregularRoiMode));
  r.add(32839, L::view, viewToggleHandler(&ViewState::eraseInside));
  r.add(32964, L::view, viewToggleHandler(&ViewState::eraseOutside));
  {
    // 32792 draws straight on the window instead of going through runViewCommand. Its run
    // therefore needs only the view window, while enabled still asks for both a view and a
    // document.
    CommandHandler h;
    h.run = [](CommandContext& c, int) {
      if (c.viewWindow) c.viewWindow->invertOutline();
    };
    h.enabled = [](const CommandContext& c, int) { return haveView(c); };
    r.add(32792, L::view, h);
  }
  // Registered at view level, so a view window replaces them by adding its own handler for the
  // same id at view level.
  r.add(command_id::kNextPane, L::view, windowOnlyHandler());
  r.add(command_id::kPreviousPane, L::view, windowOnlyHandler());

  // Close receives the document pointer, while save and saveAs receive the document itself. All
  // three act through the document manager.
  r.add(command_id::kFileClose, L::document,
        documentHandler([](CommandContext& c) { c.documents->close(c.document, *c.prompts); }));
  r.add(command_id::kFileSave, L::document,
        documentHandler([](CommandContext& c) { c.documents->save(*c.document, *c.prompts); }));
  r.add(command_id::kFileSaveAs, L::document,
        documentHandler([](CommandContext& c) { c.documents->saveAs(*c.document, *c.prompts); }));

  {
    // Open, the recent entries and Exit sit at application level. They resolve even with no
    // document or view, and neither open nor exit has an enabled test.
    CommandHandler open;
    open.run = [](CommandContext& c, int) {
      if (c.documents && c.prompts) c.documents->openWithDialog(*c.prompts);
    };
    r.add(command_id::kFileOpen, L::application, open);
    CommandHandler recent;
    recent.run = [](CommandContext& c, int id) {
      // The slot index is id - kRecentFirst, so 57618 opens entry 2.
      if (c.documents && c.prompts) c.documents->openRecent(std::size_t(id - command_id::kRecentFirst), *c.prompts);
    };
    // A slot is enabled only while the list has an entry at its index. With 3 entries, 57616 ...
    // 57618 are enabled and 57619 onward are not.
    recent.enabled = [](const CommandContext& c, int id) {
      return c.documents && std::size_t(id - command_id::kRecentFirst) < c.documents->recentFiles().entries().size();
    };
    for (int id = command_id::kRecentFirst; id <= command_id::kRecentLast; ++id) r.add(id, L::application, recent);
    CommandHandler exit;
    // The run only closes documents through closeAll; nothing in this handler ends the program.
    exit.run = [](CommandContext& c, int) {
      if (c.documents && c.prompts) c.documents->closeAll(*c.prompts);
    };
    r.add(command_id::kAppExit, L::application, exit);
  }
  r.add(command_id::kAppAbout, L::application, windowOnlyHandler());

  // The looks are the consecutive ids 32956 ... 32959, and the id itself is stored as
  // applicationLook. The radio mark is on for the id equal to the stored value, which ShellState
  // starts at 32957.
  for (int id = command_id::kLookBlue; id <= command_id::kLookAqua; ++id)
    r.add(id, L::mainWindow,
          shellHandler([](ShellState& s, int look) { s.applicationLook = look; },
                       [](const ShellState& s, int look) { return s.applicationLook == look; }));
  // Each run flips the flag, and the check shows while the flag is true.
  r.add(command_id::kViewStatusBar, L::mainWindow,
        shellHandler([](ShellState& s, int) { s.statusBarVisible = !s.statusBarVisible; },
                     [](const ShellState& s, int) { return s.statusBarVisible; }));
  r.add(command_id::kViewToolbar, L::mainWindow,
        shellHandler([](ShellState& s, int) { s.toolbarVisible = !s.toolbarVisible; },
                     [](const ShellState& s, int) { return s.toolbarVisible; }));
  // Registered at mainWindow level, so these commands resolve only when the context has a main
  // window.
  for (int id : {command_id::kWindowCascade, command_id::kWindowTile, command_id::kHelpFinder,
                 command_id::kHelpIndex, command_id::kHelpUsing, command_id::kHelpContext})
    r.add(id, L::mainWindow, windowOnlyHandler());
}

}  // namespace

// The trailing return only serves a value outside the enumerators.
const char* levelName(CommandLevel level) {
  switch (level) {
    case L::view: return "view";
    case L::document: return "document";
    case L::childFrame: return "child frame";
    case L::mainWindow: return "main window";
    case L::application: return "application";
  }
  return "";
}

// Built on the first call and kept for the program's lifetime, so pointers returned by findCommand
// stay valid. C++ makes this first initialisation thread-safe.
const std::vector<CommandRow>& commandTable() {
  static const std::vector<CommandRow> table = buildTable();
  return table;
}

// Linear scan that returns the first row with the id, or null.
const CommandRow* findCommand(int id) {
  for (const CommandRow& r : commandTable())
    if (r.id == id) return &r;
  return nullptr;
}

// Only non-character keys count here. "+" returns 0 even though 32796 carries it, "R" returns
// 32777 and "Shift+R" returns 32778.
int commandForKey(std::string_view key) {
  for (const CommandRow& r : commandTable())
    for (std::string_view k : r.keys)
      if (!isCharacterKey(k) && k == key) return r.id;
  return 0;
}

// Mirror of commandForKey for typed characters: "#" gives 32798 and "R" gives 0.
int commandForCharacter(std::string_view typed) {
  for (const CommandRow& r : commandTable())
    for (std::string_view k : r.keys)
      if (isCharacterKey(k) && k == typed) return r.id;
  return 0;
}

// A row with no labels and an empty tooltip, such as 32881, gets an empty label.
std::string buttonLabel(const CommandRow& row) {
  if (!row.labels.empty()) return std::string(row.labels.front());
  return std::string(row.tooltip);
}

// Quotes the first label, else the tooltip, else falls back to the number. 32791 gives "Threshold"
// in quotes followed by the fixed sentence; 32847 has neither and gives Command 32847 followed by
// the same sentence.
std::string notAvailableText(const CommandRow& row) {
  std::string name;
  if (!row.labels.empty()) name = "\"" + std::string(row.labels.front()) + "\"";
  else if (!row.tooltip.empty()) name = "\"" + std::string(row.tooltip) + "\"";
  else name = "Command " + std::to_string(row.id);
  return name + " is not available yet in this version of vorn.";
}

CommandHandler notAvailableHandler() {
  CommandHandler h;
  // Looks the id up at run time, so one handler serves every pending command. An id missing from
  // the table gets the generic text, and without prompts nothing is shown.
  h.run = [](CommandContext& c, int id) {
    const CommandRow* row = findCommand(id);
    if (c.prompts) c.prompts->message(row ? notAvailableText(*row) : "This command is not available yet.");
  };
  return h;
}

// The view level counts as present with either the view state or the view window. Application is
// always present, making its handlers the last fallback; the application pointer is never
// consulted.
bool CommandContext::hasLevel(CommandLevel level) const {
  switch (level) {
    case L::view: return view != nullptr || viewWindow != nullptr;
    case L::document: return document != nullptr;
    case L::childFrame: return childFrame != nullptr;
    case L::mainWindow: return mainWindow != nullptr;
    case L::application: return true;
  }
  return false;
}

// operator[] creates or overwrites the entry, which gives the replace-on-re-register rule.
void CommandRegistry::add(int id, CommandLevel level, CommandHandler handler) {
  handlers_[{id, level}] = std::move(handler);
}

// Each id receives its own copy of the handler.
void CommandRegistry::add(std::initializer_list<int> ids, CommandLevel level, const CommandHandler& handler) {
  for (int id : ids) handlers_[{id, level}] = handler;
}

// Removing a key that was never registered does nothing.
void CommandRegistry::remove(int id, CommandLevel level) { handlers_.erase({id, level}); }

// The pointer refers into the map and stays valid until that entry is erased; a later add for the
// same key changes what it points at.
const CommandHandler* CommandRegistry::find(int id, CommandLevel level) const {
  const auto it = handlers_.find({id, level});
  return it == handlers_.end() ? nullptr : &it->second;
}

// Levels absent from the context are skipped even when they hold a handler. Enabled is not
// consulted here, so a disabled view handler still shadows a handler at a later level.
std::optional<CommandLevel> CommandRegistry::resolve(int id, const CommandContext& context) const {
  for (CommandLevel level : kRoutingOrder) {
    if (!context.hasLevel(level)) continue;
    if (find(id, level)) return level;
  }
  return std::nullopt;
}

// Returns false both when no handler exists and when the handler is disabled. A handler without
// run still counts as handled.
bool CommandRegistry::route(int id, CommandContext& context) const {
  const auto level = resolve(id, context);
  if (!level) return false;
  // Not null, because resolve has just found this key.
  const CommandHandler* h = find(id, *level);
  if (h->enabled && !h->enabled(context, id)) return false;
  if (h->run) h->run(context, id);
  return true;
}

// A command with no handler at any present level reads as disabled.
bool CommandRegistry::isEnabled(int id, const CommandContext& context) const {
  const auto level = resolve(id, context);
  if (!level) return false;
  const CommandHandler* h = find(id, *level);
  return !h->enabled || h->enabled(context, id);
}

// Without a checked function, the mark is false.
bool CommandRegistry::isChecked(int id, const CommandContext& context) const {
  const auto level = resolve(id, context);
  if (!level) return false;
  const CommandHandler* h = find(id, *level);
  return h->checked && h->checked(context, id);
}

// Created once on first use with the defaults. Registrations by windows and features then add to
// this same instance.
CommandRegistry& commandRegistry() {
  static CommandRegistry registry = [] {
    CommandRegistry r;
    addDefaults(r);
    return r;
  }();
  return registry;
}

}  // namespace vorn
