/*
 * Tests DocumentManager over series files written to a temporary directory, with scripted prompts
 * that supply the answers and record each question. Open, close, closeAll, releaseFile, save and
 * saveAs all go through the manager. The manager also tracks the active document, the last opened
 * series and a recent-file list. Close questions come before the save's own confirmation, and a
 * cancelled answer at any step keeps the document open.
 */
#include "app/document_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::readBytes;

class ManagerTest : public ::testing::Test {
 protected:
  // Setting the first pixel lets a file differ from another sample of the same shape.
  std::string writeSample(const std::string& name, int16_t first = 7) {
    Series s = test::makeSeries(4, 2, 3);
    s.pixels[0] = first;
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSeriesFile(path, s));
    return path;
  }
  test::TempDir dir;
  ScriptedPrompts prompts;
  DocumentManager docs{3};
};

TEST_F(ManagerTest, OpenMakesActiveLastOpenedAndRecent) {
  std::vector<std::string> events;
  docs.onOpened = [&](CVelmorDoc& d) { events.push_back("opened " + d.GetTitle()); };
  docs.onActiveChanged = [&](CVelmorDoc* d) { events.push_back("active " + (d ? d->GetTitle() : "-")); };
  docs.onClosing = [&](CVelmorDoc& d) { events.push_back("closing " + d.GetTitle()); };

  CVelmorDoc* a = docs.open(writeSample("a.img"), prompts);
  CVelmorDoc* b = docs.open(writeSample("b.img"), prompts);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(docs.active(), b);
  EXPECT_EQ(docs.activeSeries(), &b->series);
  EXPECT_EQ(docs.lastOpenedSeries(), &b->series);
  // The recent list puts the newest file first.
  EXPECT_EQ(docs.recentFiles().entries(), (std::vector<std::string>{dir.file("b.img"), dir.file("a.img")}));

  docs.setActive(a);
  EXPECT_EQ(docs.lastOpenedSeries(), &b->series) << "activating is not opening";
  EXPECT_TRUE(docs.close(b, prompts));
  EXPECT_EQ(docs.lastOpenedSeries(), nullptr) << "closed documents are not handed out";
  EXPECT_EQ(docs.active(), a);
  EXPECT_EQ(events, (std::vector<std::string>{"opened a.img", "active a.img", "opened b.img", "active b.img",
                                              "active a.img", "closing b.img"}));
  EXPECT_TRUE(prompts.log.empty()) << "an unmodified document closes without a question";
}

TEST_F(ManagerTest, FailedOpensCreateNothingAndRecentEntriesThatFailAreRemoved) {
  EXPECT_EQ(docs.open(dir.file("missing.img"), prompts), nullptr);
  // Overwriting the first byte makes the file fail the series-file check, so the open reports it
  // and creates no document.
  auto bytes = readBytes(writeSample("foreign.img"));
  bytes[0] = 'X';
  test::writeBytes(dir.file("foreign.img"), bytes);
  EXPECT_EQ(docs.open(dir.file("foreign.img"), prompts), nullptr);
  EXPECT_TRUE(docs.documents().empty());
  EXPECT_EQ(prompts.messages, std::vector<std::string>{dir.file("foreign.img") + " is not a vorn series file."});

  const std::string good = writeSample("good.img");
  docs.recentFiles().setEntries({dir.file("gone.img"), good});
  // The missing file returns null and is dropped from the list, so index 0 then refers to
  // good.img. An index past the end returns null.
  EXPECT_EQ(docs.openRecent(0, prompts), nullptr);
  EXPECT_EQ(docs.recentFiles().entries(), std::vector<std::string>{good});
  EXPECT_NE(docs.openRecent(0, prompts), nullptr);
  EXPECT_EQ(docs.openRecent(5, prompts), nullptr);
}

TEST_F(ManagerTest, AnOpenSeriesIsShownNotOpenedTwice) {
  CVelmorDoc* a = docs.open(writeSample("a.img"), prompts);
  docs.open(writeSample("b.img"), prompts);
  a->series.pixels[0] = 4321;  // unsaved work that a second copy would not show
  // Opening a file again returns the open document and makes it active, keeping the unsaved 4321.
  EXPECT_EQ(docs.open(dir.file("a.img"), prompts), a);
  EXPECT_EQ(docs.active(), a);
  EXPECT_EQ(docs.documents().size(), 2u);
  // A document closed by a command that then opens its result is not in the way.
  a->OnCloseDocument();
  // The closed document still counts in documents(), but open no longer hands it back, so a third
  // document is created.
  CVelmorDoc* again = docs.open(dir.file("a.img"), prompts);
  EXPECT_NE(again, a);
  EXPECT_EQ(docs.documents().size(), 3u);
}

// Rewrites the file at `path` with a series whose first pixel is `first`, dated a second
// later than before (so the change shows whatever the clock's resolution).
void rewriteLater(const std::string& path, int16_t first) {
  const auto before = std::filesystem::last_write_time(path);
  Series s = test::makeSeries(4, 2, 5);
  s.pixels[0] = first;
  ASSERT_TRUE(writeSeriesFile(path, s));
  // Moving the time one second past the old stamp makes the rewrite visible even on coarse file
  // clocks.
  std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
}

TEST_F(ManagerTest, AFileRewrittenUnderAnOpenDocumentIsReadAfreshOrReleasedBeforeItIsWritten) {
  // Opening again a file that changed on disk reads it afresh when the window holds no
  // changes of its own; with changes the window is kept (its save will ask).
  CVelmorDoc* a = docs.open(writeSample("a.img"), prompts);
  rewriteLater(dir.file("a.img"), 99);
  CVelmorDoc* fresh = docs.open(dir.file("a.img"), prompts);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(docs.documents().size(), 1u);
  EXPECT_EQ(fresh->series.dynamicCount, 5);
  EXPECT_EQ(fresh->series.pixels[0], 99);
  fresh->edited(document_change::kPixels);
  rewriteLater(dir.file("a.img"), 55);
  // The modified window is returned as it is, still with pixel 99 rather than the rewritten 55.
  EXPECT_EQ(docs.open(dir.file("a.img"), prompts), fresh);
  EXPECT_EQ(fresh->series.pixels[0], 99);
  (void)a;

  // releaseFile: an unmodified window closes without a question; a modified one asks,
  // and Cancel keeps it (the caller then writes nothing).
  CVelmorDoc* b = docs.open(writeSample("b.img"), prompts);
  ASSERT_TRUE(b);
  EXPECT_TRUE(docs.releaseFile(dir.file("b.img"), prompts));
  EXPECT_FALSE(docs.contains(b));
  EXPECT_TRUE(prompts.confirmations.empty());
  // A path with no open document needs no release and returns true.
  EXPECT_TRUE(docs.releaseFile(dir.file("nothing-open.img"), prompts));

  prompts.answerConfirm(false);
  EXPECT_FALSE(docs.releaseFile(dir.file("a.img"), prompts));
  EXPECT_TRUE(docs.contains(fresh));
  ASSERT_EQ(prompts.confirmations.size(), 1u);
  EXPECT_EQ(prompts.confirmations[0],
            "a.img is open and has unsaved changes.\nThe new file replaces it: close its window and discard the "
            "changes?");
  prompts.answerConfirm(true);
  EXPECT_TRUE(docs.releaseFile(dir.file("a.img"), prompts));
  EXPECT_TRUE(docs.documents().empty());
}

TEST_F(ManagerTest, RecentListKeepsItsLengthWithoutDuplicates) {
  RecentFileList list(3);
  // With room for 3 entries: a, b, c gives c, b, a; b moves to the front, giving b, c, a; d pushes
  // a out, leaving d, b, c.
  for (const char* p : {"a", "b", "c", "b", "d"}) list.add(p);
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"d", "b", "c"}));
  // setEntries cuts the list to its length.
  list.setEntries({"1", "2", "3", "4"});
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"1", "2", "3"}));
}

// Close of a modified document: the question, then the confirmed save of the current path.
TEST_F(ManagerTest, CloseQuestions) {
  struct Case {
    const char* name;
    Answer answer;
    std::optional<bool> confirmSave;  // the save's own confirmation, when it is asked
    bool closed;
    bool written;
  };
  const Case cases[] = {
      {"yes and save", Answer::yes, true, true, true},
      {"yes but the save is cancelled", Answer::yes, false, false, false},
      {"no", Answer::no, std::nullopt, true, false},
      {"cancel", Answer::cancel, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrompts p;
    const std::string path = writeSample("m.img");
    const auto before = readBytes(path);
    CVelmorDoc* doc = docs.open(path, p);
    ASSERT_NE(doc, nullptr);
    doc->series.pixels[0] = 999;
    doc->edited(document_change::kPixels);
    p.answerQuestion(c.answer);
    if (c.confirmSave) p.answerConfirm(*c.confirmSave);
    EXPECT_EQ(docs.close(doc, p), c.closed);
    // The close question always comes first; the save confirmation follows only when the answer is
    // yes.
    ASSERT_EQ(p.confirmations.size(), c.confirmSave ? 2u : 1u);
    EXPECT_EQ(p.confirmations[0], "m.img has unsaved changes.\nSave them before closing?");
    if (c.confirmSave) {
      EXPECT_EQ(p.confirmations[1], "Save changes to " + path + "?");
    }
    EXPECT_EQ(docs.contains(doc), !c.closed);
    EXPECT_EQ(readBytes(path) != before, c.written);
    // Documents that are kept are discarded so that the next case opens m.img afresh.
    if (!c.closed) docs.discard(doc);
  }
}

TEST_F(ManagerTest, ExitStopsAtTheFirstKeptDocument) {
  CVelmorDoc* a = docs.open(writeSample("a.img"), prompts);
  CVelmorDoc* b = docs.open(writeSample("b.img"), prompts);
  CVelmorDoc* c = docs.open(writeSample("c.img"), prompts);
  b->edited(document_change::kPixels);
  docs.setActive(c);
  prompts.answerQuestion(Answer::cancel);
  // c closes without a question, b's cancel stops the loop, and a is never reached.
  EXPECT_FALSE(docs.closeAll(prompts));
  // c (active, unmodified) closed, then b asked and kept; a stays as well.
  EXPECT_EQ(docs.documents().size(), 2u);
  EXPECT_TRUE(docs.contains(a) && docs.contains(b));
  prompts.answerQuestion(Answer::no);
  EXPECT_TRUE(docs.closeAll(prompts));
  EXPECT_TRUE(docs.documents().empty());
  EXPECT_EQ(docs.active(), nullptr);
}

TEST_F(ManagerTest, SaveAsEntersTheRecentListAndSaveUsesTheCurrentPath) {
  CVelmorDoc* doc = docs.open(writeSample("a.img"), prompts);
  doc->edited(document_change::kPixels);
  prompts.answerConfirm(true);
  EXPECT_TRUE(docs.save(*doc, prompts));
  EXPECT_EQ(prompts.confirmations.back(), "Save changes to " + dir.file("a.img") + "?");
  EXPECT_FALSE(doc->IsModified());
  prompts.answerSave(dir.file("copy.img"));
  prompts.answerConfirm(true);
  // saveAs takes its path from the scripted save answer, and only then is the write confirmed.
  EXPECT_TRUE(docs.saveAs(*doc, prompts));
  EXPECT_EQ(doc->GetPathName(), dir.file("copy.img"));
  EXPECT_EQ(docs.recentFiles().entries().front(), dir.file("copy.img"));
  EXPECT_TRUE(readSeriesFile(dir.file("copy.img")));
}

}  // namespace
}  // namespace vorn
