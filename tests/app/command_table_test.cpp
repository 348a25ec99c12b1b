#include "app/command_table.h"

#include <gtest/gtest.h>

#include <set>

#include "app/document_manager.h"
#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

class RecordingViewWindow : public ViewWindow {
 public:
  void showResponse(const ViewResponse& r) override { responses.push_back(r); }
  void invertOutline() override { ++inverted; }
  std::vector<ViewResponse> responses;
  int inverted = 0;
};

class Frame : public CommandTarget {};

// A context with every level present: an open 8 x 8 series of 2 slices x 5 dynamics.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Series s = test::makeSeries(8, 2, 5);
    s.mosaicColumns = 1;
    s.mosaicRows = 1;
    s.firstImage = 0;
    ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), s));
    doc = docs.open(dir.file("s.img"), prompts);
    ASSERT_NE(doc, nullptr);
    view.initialUpdate(doc->series);
    context.documents = &docs;
    context.prompts = &prompts;
    context.shell = &shell;
    context.document = doc;
    context.view = &view;
    context.viewWindow = &window;
    context.childFrame = &frame;
    context.mainWindow = &mainWindow;
    context.application = &application;
  }
  test::TempDir dir;
  ScriptedPrompts prompts;
  DocumentManager docs;
  CVelmorDoc* doc = nullptr;
  ViewState view;
  ShellState shell;
  RecordingViewWindow window;
  Frame frame, mainWindow, application;
  CommandContext context;
};

// The whole table: unique ids, each id reaches a handler at its own level, each key
// triggers its id, and the commands of later features say so instead of doing nothing.
TEST_F(TableTest, EveryRowReachesAHandlerAtItsLevelAndEveryKeyItsId) {
  std::set<int> ids;
  const CommandRegistry& registry = commandRegistry();
  for (const CommandRow& row : commandTable()) {
    SCOPED_TRACE(row.id);
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
    const auto level = registry.resolve(row.id, context);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(*level, row.level) << levelName(*level);
    for (std::string_view key : row.keys) {
      const int viaKey = key.size() == 1 && !(key[0] >= 'A' && key[0] <= 'Z') ? commandForCharacter(key)
                                                                                  : commandForKey(key);
      EXPECT_EQ(viaKey, row.id) << key;
    }
    if (row.comesLater) {
      ScriptedPrompts p;
      CommandContext c = context;
      c.prompts = &p;
      EXPECT_TRUE(registry.route(row.id, c));
      ASSERT_EQ(p.messages.size(), 1u);
      EXPECT_NE(p.messages[0].find("is not available yet"), std::string::npos) << p.messages[0];
    }
  }
  EXPECT_EQ(ids.size(), 74u);
  EXPECT_EQ(commandForKey("Q"), 0);
}

// The keys act as the table binds them, which is the opposite of what the tooltips of
// the image and page steps say.
TEST_F(TableTest, ArrowAndPageKeysBindOppositeToTheirTooltips) {
  EXPECT_EQ(commandForKey("Down"), 32771);
  EXPECT_EQ(findCommand(32771)->tooltip, "Image + <key up>");
  EXPECT_EQ(commandForKey("Up"), 32772);
  EXPECT_EQ(commandForKey("PgUp"), 32776);
  EXPECT_EQ(findCommand(32776)->tooltip, "Image -- <page down>");
  EXPECT_EQ(commandForKey("PgDown"), 32775);
  EXPECT_EQ(commandForCharacter("+"), 32796);
  EXPECT_EQ(commandForCharacter("#"), 32798);
  EXPECT_EQ(commandForKey("Shift+R"), 32778);
  EXPECT_EQ(commandForKey("Ctrl+Alt+M"), 32876);
  EXPECT_EQ(findCommand(32824)->prompt, "Set first slice to the upper left corner");
  EXPECT_EQ(findCommand(57665)->labels, (std::vector<std::string_view>{"Exit", "&Exit"}));
}

TEST_F(TableTest, ViewCommandsReachTheViewAndItsWindow) {
  commandRegistry().route(32771, context);  // Down: next image
  EXPECT_EQ(view.firstImage, 1);
  EXPECT_EQ(doc->series.firstImage, 1);
  ASSERT_EQ(window.responses.size(), 1u);
  EXPECT_EQ(window.responses[0].repaint, Repaint::whole);
  EXPECT_EQ(prompts.log.back(), "status: 2 slices, 5 dyn. scans,   total: 10 images, offset: 1");
  commandRegistry().route(32792, context);
  EXPECT_EQ(window.inverted, 1);

  // Without a document the view's commands are disabled and the application's are not.
  CommandContext empty;
  empty.documents = &docs;
  empty.prompts = &prompts;
  EXPECT_FALSE(commandRegistry().isEnabled(32771, empty));
  EXPECT_FALSE(commandRegistry().isEnabled(57603, empty));
  EXPECT_TRUE(commandRegistry().isEnabled(57601, empty));
  // A recent-file entry is enabled exactly when the list has a file at its place.
  DocumentManager fresh;
  empty.documents = &fresh;
  EXPECT_FALSE(commandRegistry().isEnabled(57616, empty));
  fresh.recentFiles().add("/data/first.img");
  EXPECT_TRUE(commandRegistry().isEnabled(57616, empty));
  EXPECT_FALSE(commandRegistry().isEnabled(57617, empty));
}

// Check and radio marks come from the model: the view's tool flags and the shell state.
TEST_F(TableTest, MarksFollowTheModel) {
  const CommandRegistry& r = commandRegistry();
  EXPECT_FALSE(r.isChecked(32828, context));
  r.route(32828, context);
  EXPECT_TRUE(r.isChecked(32828, context));
  r.route(32964, context);  // erase outer arms both flags
  EXPECT_TRUE(r.isChecked(32964, context));
  EXPECT_TRUE(r.isChecked(32839, context));
  r.route(32839, context);  // erase inner flips the inner flag (off here) and clears outer
  EXPECT_FALSE(r.isChecked(32839, context));
  EXPECT_FALSE(r.isChecked(32964, context));
  r.route(32839, context);
  EXPECT_TRUE(r.isChecked(32839, context));
  EXPECT_FALSE(r.isChecked(32964, context));

  EXPECT_TRUE(r.isChecked(32957, context)) << "black is the default look";
  r.route(32959, context);
  EXPECT_EQ(shell.applicationLook, 32959);
  for (int id = 32956; id <= 32959; ++id) EXPECT_EQ(r.isChecked(id, context), id == 32959);
  EXPECT_TRUE(r.isChecked(59393, context));
  r.route(59393, context);
  EXPECT_FALSE(shell.statusBarVisible);
  EXPECT_FALSE(r.isChecked(59393, context));
}

// Routing takes the first level that is present and has a handler; a feature replaces
// a handler by registering its own for the same id and level.
TEST_F(TableTest, RoutingOrderAndReplacement) {
  CommandRegistry r;
  std::vector<std::string> ran;
  auto record = [&](const char* name) {
    CommandHandler h;
    h.run = [&ran, name](CommandContext&, int) { ran.push_back(name); };
    return h;
  };
  r.add(1, CommandLevel::application, record("application"));
  r.add(1, CommandLevel::document, record("document"));
  r.add(1, CommandLevel::mainWindow, record("main window"));
  r.route(1, context);
  CommandContext noDocument = context;
  noDocument.document = nullptr;
  noDocument.view = nullptr;
  noDocument.viewWindow = nullptr;
  r.route(1, noDocument);
  CommandContext bare;
  r.route(1, bare);
  r.add(1, CommandLevel::document, record("replacement"));
  r.route(1, context);
  EXPECT_EQ(ran, (std::vector<std::string>{"document", "main window", "application", "replacement"}));

  CommandHandler disabled = record("never");
  disabled.enabled = [](const CommandContext&, int) { return false; };
  r.add(2, CommandLevel::view, disabled);
  EXPECT_FALSE(r.route(2, context));
  EXPECT_FALSE(r.route(3, context));
}

TEST_F(TableTest, DocumentCommandsGoThroughTheManager) {
  doc->edited(document_change::kPixels);
  prompts.answerConfirm(true);
  commandRegistry().route(57603, context);  // Save
  EXPECT_FALSE(doc->IsModified());
  commandRegistry().route(57602, context);  // Close
  EXPECT_TRUE(docs.documents().empty());
  CommandContext app;
  app.documents = &docs;
  app.prompts = &prompts;
  commandRegistry().route(57616, app);  // the first recent file
  EXPECT_EQ(docs.documents().size(), 1u);
}

}  // namespace
}  // namespace vorn
