/*
 * Checks CVelmorDoc against scripted user answers: opening a series file, saving with and without
 * confirmation, detecting a file rewritten on disk, save-as through a file dialog, reporting
 * failed writes, and change notifications. ScriptedPrompts hands out queued answers and records
 * every message, confirmation, dialog and log line. Each test can therefore check both the
 * document's state and exactly what the user was shown. Every test first writes a sample file,
 * because most operations need a document that was opened from disk.
 */
#include "app/velmor_doc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::readBytes;
using test::TempDir;

// Each test gets a fresh TempDir and ScriptedPrompts, so files and recorded prompts never carry
// over between tests.
class DocTest : public ::testing::Test {
 protected:
  // Writes test::makeSeries(4, 2, 3) under the given name and returns the full path. A failed
  // write is reported by EXPECT but does not stop the test.
  std::string writeSample(const std::string& name) {
    Series s = test::makeSeries(4, 2, 3);
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSeriesFile(path, s));
    return path;
  }
  TempDir dir;
  ScriptedPrompts prompts;
};

TEST_F(DocTest, OpenAdoptsPathAndOwnsPixels) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  EXPECT_TRUE(doc.series.ownsPixels);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_EQ(doc.GetTitle(), "scan.img");
  EXPECT_EQ(doc.series.windowUpper, 1900);  // display state as stored
  // A valid open adds nothing to the prompt log.
  EXPECT_TRUE(prompts.log.empty());
  doc.OnCloseDocument();
  // Closing releases the pixel buffer.
  EXPECT_TRUE(doc.series.pixels.empty());
}

TEST_F(DocTest, OpenFailuresSilentOrReported) {
  CVelmorDoc doc;
  // A missing file is tried first, so the empty-messages check below covers only this open.
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("missing.img"), prompts));
  auto bytes = readBytes(writeSample("foreign.img"));
  // Changing byte 3 breaks the file signature while the rest of the file stays valid.
  bytes[3] = '!';
  test::writeBytes(dir.file("foreign.img"), bytes);
  EXPECT_TRUE(prompts.messages.empty()) << "a missing file is silent";
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("foreign.img"), prompts));
  ASSERT_EQ(prompts.messages.size(), 1u) << "a file without the signature is refused with a message";
  EXPECT_EQ(prompts.messages[0], dir.file("foreign.img") + " is not a vorn series file.");

  bytes = readBytes(writeSample("short.img"));
  // Cutting the file to 100 bytes gives a second, different refusal, which still names the file.
  bytes.resize(100);
  test::writeBytes(dir.file("short.img"), bytes);
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("short.img"), prompts));
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_NE(prompts.messages[1].find("short.img"), std::string::npos);
}

TEST_F(DocTest, SaveDocumentAsksAndCancelWritesNothing) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  const auto before = readBytes(path);
  doc.series.pixels[0] = 4242;
  doc.SetModifiedFlag();

  // Queued answers are used in order by the next confirmations. Declining leaves the bytes on disk
  // and the modified flag as they were.
  prompts.answerConfirm(false);
  EXPECT_FALSE(doc.OnSaveDocument(path, prompts));
  EXPECT_EQ(prompts.confirmations.back(), "Save changes to " + path + "?");
  EXPECT_EQ(readBytes(path), before);
  EXPECT_TRUE(doc.IsModified());

  prompts.answerConfirm(true);
  EXPECT_TRUE(doc.OnSaveDocument(path, prompts));
  EXPECT_FALSE(doc.IsModified());
  // The save recomputes seriesMaximum from the edited pixel.
  EXPECT_EQ(doc.series.seriesMaximum, 4242);  // range refreshed by the save
  auto back = readSeriesFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels[0], 4242);
}

TEST_F(DocTest, ASaveOverAFileThatChangedOnDiskAsksFirst) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  EXPECT_FALSE(doc.changedOnDisk());
  doc.series.pixels[0] = 4242;
  doc.SetModifiedFlag();
  // Another import writes the file meanwhile.
  Series other = test::makeSeries(4, 2, 1);
  ASSERT_TRUE(writeSeriesFile(path, other));
  // Moving the write time one second forward keeps the rewrite detectable even when both writes
  // fall in the same timestamp tick.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  const auto imported = readBytes(path);
  EXPECT_TRUE(doc.changedOnDisk());

  // Two answers for two questions: the save is confirmed, then replacing the changed file is
  // declined, so nothing is written.
  prompts.answerConfirm(true);   // "Save changes to ...?"
  prompts.answerConfirm(false);  // the file changed on disk: keep it
  EXPECT_FALSE(doc.OnSaveDocument(path, prompts));
  ASSERT_EQ(prompts.confirmations.size(), 2u);
  EXPECT_EQ(prompts.confirmations[1],
            path + " has changed on disk since vorn opened or saved it.\nReplace it with the series of this window?");
  EXPECT_EQ(readBytes(path), imported);
  EXPECT_TRUE(doc.IsModified());

  // A save elsewhere does not ask; a confirmed replacement writes, and later saves of the
  // same file do not ask again.
  EXPECT_TRUE(doc.saveSilently(dir.file("copy.img"), prompts));
  // Saving to another path asks nothing, so the count stays at 2.
  EXPECT_EQ(prompts.confirmations.size(), 2u);
  prompts.answerConfirm(true);
  EXPECT_TRUE(doc.saveSilently(path, prompts));
  EXPECT_EQ(readSeriesFile(path)->pixels[0], 4242);
  EXPECT_FALSE(doc.changedOnDisk());
  EXPECT_TRUE(doc.saveSilently(path, prompts));
  EXPECT_EQ(prompts.confirmations.size(), 3u);
}

TEST_F(DocTest, SaveSilentlyWritesWithoutAsking) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  doc.SetModifiedFlag();
  // saveSilently skips confirmation and clears the modified flag, but the document keeps its own
  // path.
  EXPECT_TRUE(doc.saveSilently(dir.file("copy.img"), prompts));
  EXPECT_TRUE(prompts.confirmations.empty());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(readBytes(dir.file("copy.img")), readBytes(path));
  EXPECT_EQ(doc.GetPathName(), path) << "a silent save does not rename";
}

TEST_F(DocTest, SaveAsPromptedAdoptsChosenPathOrDoesNothing) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  doc.renameSeries(doc.derivedPath("---MIP.img"));
  EXPECT_EQ(doc.GetPathName(), dir.file("scan---MIP.img"));
  EXPECT_EQ(doc.GetTitle(), "scan---MIP.img");

  // A cancelled dialog is offered the current path, asks no confirmation and writes nothing.
  prompts.cancelNextSave();
  EXPECT_FALSE(doc.saveAsPrompted(prompts));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].fileName, dir.file("scan---MIP.img"));
  EXPECT_TRUE(prompts.confirmations.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("scan---MIP.img")));

  prompts.answerSave(dir.file("chosen.img"));
  prompts.answerConfirm(true);
  EXPECT_TRUE(doc.saveAsPrompted(prompts));
  EXPECT_EQ(doc.GetPathName(), dir.file("chosen.img"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("chosen.img")));
  // A completed save-as adds the chosen path to the recent list through the log.
  EXPECT_EQ(prompts.log.back(), "recent: " + dir.file("chosen.img"));

  // Declining the confirmation keeps the old name and writes nothing.
  prompts.answerSave(dir.file("other.img"));
  prompts.answerConfirm(false);
  EXPECT_FALSE(doc.saveAsPrompted(prompts));
  EXPECT_EQ(doc.GetPathName(), dir.file("chosen.img"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.img")));
}

TEST_F(DocTest, FailedSaveIsReportedAndKeepsModifiedFlag) {
  const std::string path = writeSample("scan.img");
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path, prompts));
  doc.SetModifiedFlag();
  // A directory at the target path makes the write fail.
  std::filesystem::create_directory(dir.file("blocked.img"));
  EXPECT_FALSE(doc.saveSilently(dir.file("blocked.img"), prompts));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_NE(prompts.messages[0].find("blocked.img"), std::string::npos);
  EXPECT_TRUE(doc.IsModified());
}

// One notification per change: the modified flag only when it really changes, an edit
// and its flag together, and listeners that can leave.
TEST_F(DocTest, ChangeNotifications) {
  CVelmorDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(writeSample("scan.img"), prompts));
  std::vector<DocumentChangeEvent> seen;
  // subscribe returns the id that unsubscribe needs later.
  const int id = doc.subscribe([&](const DocumentChangeEvent& e) { seen.push_back(e); });
  int viewSource = 0;
  // The first edit sets the modified flag. The flag and kPixels arrive in one event, which carries
  // the given source pointer.
  doc.edited(document_change::kPixels, &viewSource);
  doc.edited(document_change::kPixels);
  // The flag is already set, so no event is sent here.
  doc.SetModifiedFlag(true);
  doc.changed(document_change::kDisplay);
  ASSERT_TRUE(doc.saveSilently(doc.GetPathName(), prompts));
  // The save already cleared the flag, so this sends nothing. Only four events arrive in total.
  doc.SetModifiedFlag(false);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].what, document_change::kPixels | document_change::kModified);
  EXPECT_EQ(seen[0].source, &viewSource);
  EXPECT_EQ(seen[0].document, &doc);
  EXPECT_EQ(seen[1].what, document_change::kPixels) << "already modified";
  EXPECT_EQ(seen[2].what, document_change::kDisplay);
  EXPECT_EQ(seen[3].what, document_change::kModified) << "the save cleared the flag";
  EXPECT_FALSE(doc.IsModified());
  doc.unsubscribe(id);
  // After unsubscribing, a rename no longer reaches the listener.
  doc.renameSeries(dir.file("other.img"));
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace vorn
