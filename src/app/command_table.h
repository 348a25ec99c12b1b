#pragma once
// The command table of the desktop program and the routing of its commands.
//
// Every command has one row: numeric id, ribbon identifier, ribbon labels, the status
// prompt and tooltip, its keys and the level that handles it. Ribbon, toolbar, keys,
// tooltips and status prompts are all built from these rows.
//
// Handlers are registered per (id, level). A command goes to the active view first, then
// to its document, the child frame, the main window and the application; the first level
// that is present and has a handler for the id runs it. Whether a command is enabled and
// whether it carries a check or radio mark is asked of the same handler, so the windows
// only show what the model answers (update handlers).
//
// Feature code adds or replaces a handler by registering it for its id and level (a
// later registration for the same id and level replaces the earlier one), from the
// feature's own registration function (registerXCommands(CommandRegistry&)), which the
// program calls at start. Commands whose feature is not built yet start with a handler
// that tells the user so.

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/prompts.h"

namespace vorn {

class CVelmorDoc;
class DocumentManager;
class ViewState;
struct ViewResponse;

enum class CommandLevel { view, document, childFrame, mainWindow, application };
inline constexpr CommandLevel kRoutingOrder[] = {CommandLevel::view, CommandLevel::document,
                                                  CommandLevel::childFrame, CommandLevel::mainWindow,
                                                  CommandLevel::application};
const char* levelName(CommandLevel level);

// The mark an update handler can set on a command's button.
enum class CommandMark { none, check, radio };

struct CommandRow {
  int id = 0;
  std::string_view ribbonId;              // "ID_BUTTON_FORW"; empty when the command has none
  std::vector<std::string_view> labels;   // ribbon labels; the first is the button's
  std::string_view prompt;                // status-bar prompt (before the line break)
  std::string_view tooltip;               // tooltip (after the line break)
  // Keys in portable text: "Down", "PgUp", "Shift+R", "Ctrl+Alt+M"; a character key is
  // the character itself ("+", "-", "#"), matched by what the key types.
  std::vector<std::string_view> keys;
  CommandLevel level = CommandLevel::view;
  CommandMark mark = CommandMark::none;
  // The command's feature is not built into this program yet: it starts with the
  // "not available yet" handler until the feature registers its own.
  bool comesLater = false;
};

// All rows, in id order of the table; recent-file entries are rows 57616 ... 57631.
const std::vector<CommandRow>& commandTable();
// The row of an id, or null.
const CommandRow* findCommand(int id);
// The command a key triggers: `key` in the portable text of CommandRow::keys for virtual
// keys, or the typed character for character keys. 0 when none.
int commandForKey(std::string_view key);
int commandForCharacter(std::string_view typed);

// The label a button shows: the first ribbon label, else the tooltip.
std::string buttonLabel(const CommandRow& row);
// Text of "not available yet" for a command.
std::string notAvailableText(const CommandRow& row);

// Ids of commands named in several places.
namespace command_id {
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileClose = 57602;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kRecentFirst = 57616;
inline constexpr int kRecentLast = 57631;
inline constexpr int kWindowCascade = 57650;
inline constexpr int kWindowTile = 57651;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;
inline constexpr int kHelpFinder = 57667;
inline constexpr int kHelpIndex = 57669;
inline constexpr int kHelpUsing = 57670;
inline constexpr int kHelpContext = 57671;
inline constexpr int kNextPane = 57680;
inline constexpr int kPreviousPane = 57681;
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;
inline constexpr int kLookBlue = 32956;
inline constexpr int kLookBlack = 32957;
inline constexpr int kLookSilver = 32958;
inline constexpr int kLookAqua = 32959;
inline constexpr int kImportNifti = 32886;
inline constexpr int kSaveNifti = 32888;
inline constexpr int kDicomDialog = 32856;
inline constexpr int kSaveDicom = 32859;
inline constexpr int kGaussFilter = 32960;
inline constexpr int kNlmFilter = 32932;
inline constexpr int kThreshold = 32791;
inline constexpr int kImageMath = 32836;
inline constexpr int kUnsignedCorrection = 32847;
inline constexpr int kB0Extraction = 32858;
inline constexpr int kMip = 32876;
inline constexpr int kCestAnalysis = 32929;
inline constexpr int kColorize = 32781;
inline constexpr int kColorManager = 32787;
}  // namespace command_id

// Objects of the windows that handle commands. The desktop program's view, child frame,
// main window and application derive from it; handlers that need their window cast the
// target back (dynamic_cast) to the class they expect.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
};

// The view's window as the application layer sees it: it shows what a view operation
// returns (repaint, scrolling extent, status text) and draws what is drawn straight on
// the window.
class ViewWindow : public CommandTarget {
 public:
  virtual void showResponse(const ViewResponse& response) = 0;
  // Draws the current region outline inverted (32792).
  virtual void invertOutline() {}
};

// The state of the shell that commands and their marks read: the application look and
// whether the bars are shown. The main window applies it.
struct ShellState {
  int applicationLook = 32957;
  bool statusBarVisible = true;
  bool toolbarVisible = true;
};

// Everything a command can reach. Levels that are absent are null; a command whose level
// is absent finds no handler there and routing goes on.
struct CommandContext {
  DocumentManager* documents = nullptr;
  Prompts* prompts = nullptr;
  ShellState* shell = nullptr;
  CVelmorDoc* document = nullptr;  // the active document
  ViewState* view = nullptr;       // its view's state
  ViewWindow* viewWindow = nullptr;
  CommandTarget* childFrame = nullptr;
  CommandTarget* mainWindow = nullptr;
  CommandTarget* application = nullptr;

  bool hasLevel(CommandLevel level) const;
};

struct CommandHandler {
  std::function<void(CommandContext&, int id)> run;
  // Enabled unless this says otherwise.
  std::function<bool(const CommandContext&, int id)> enabled;
  // The check or radio mark; no value for a command without a mark.
  std::function<bool(const CommandContext&, int id)> checked;
};

class CommandRegistry {
 public:
  // Registers `handler` for `id` at `level`, replacing an earlier registration there.
  void add(int id, CommandLevel level, CommandHandler handler);
  // The same handler for several ids.
  void add(std::initializer_list<int> ids, CommandLevel level, const CommandHandler& handler);
  void remove(int id, CommandLevel level);
  const CommandHandler* find(int id, CommandLevel level) const;

  // The level whose handler would run for `id` in `context`, or none.
  std::optional<CommandLevel> resolve(int id, const CommandContext& context) const;
  // Runs the command; false when no level handles it (or its handler says disabled).
  bool route(int id, CommandContext& context) const;
  // Update handlers: enabled when a handler is found and does not refuse; checked as the
  // handler answers (false without a mark).
  bool isEnabled(int id, const CommandContext& context) const;
  bool isChecked(int id, const CommandContext& context) const;

 private:
  std::map<std::pair<int, CommandLevel>, CommandHandler> handlers_;
};

// The registry of the program. It starts with the application layer's own handlers (the
// view's commands, the document commands, the not-available handlers) and grows by the
// registrations of the windows and of feature files.
CommandRegistry& commandRegistry();

// The handler that says plainly that a command is not available yet.
CommandHandler notAvailableHandler();

}  // namespace vorn
