// The view's commands as the window runs them: each reaches its ViewState operation and
// shows what it returns through the prompts, in the order the user sees it.

#include "app/view_commands.h"

#include <gtest/gtest.h>

#include "app/scripted_prompts.h"
#include "support/test_support.h"

namespace vorn {
namespace {

class ViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 128 x 128, 1 slice x 20 dynamics: T = 20 is below the layout limit 48, so two rows
    // of 10 are wanted and 8 columns x 2 rows fit the canvas.
    doc.series = test::makeSeries(128, 1, 20);
    doc.series.firstImage = 0;
    doc.series.fitMosaicLayout();
    view.initialUpdate(doc.series);
  }
  CVelmorDoc doc;
  ViewState view;
  ScriptedPrompts prompts;
};

TEST_F(ViewCommandsTest, NavigationWritesBackAndShowsTheSeriesCounts) {
  ASSERT_EQ(view.mosaicColumns * view.mosaicRows, 16);
  const auto r = runViewCommand(view, doc, view_command::kNextImage, prompts);
  ASSERT_TRUE(r);
  EXPECT_EQ(view.firstImage, 1);
  EXPECT_EQ(doc.series.firstImage, 1);
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back(), "status: 1 slices, 20 dyn. scans,   total: 20 images, offset: 1");
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ViewCommandsTest, LayoutLimitsAreShownAsMessages) {
  // 8 columns of 128 fill the 1024-pixel width.
  runViewCommand(view, doc, view_command::kColumnPlus, prompts);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], kNoMoreColumnsText);
  EXPECT_EQ(view.mosaicColumns, 8);
  // A third row of 8 would need 24 images; only 20 exist.
  runViewCommand(view, doc, view_command::kRowPlus, prompts);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1], kNotEnoughSlicesText);
  EXPECT_EQ(view.mosaicRows, 2);
}

TEST_F(ViewCommandsTest, UnknownIdsAreLeftToOtherHandlers) {
  EXPECT_FALSE(runViewCommand(view, doc, 57600, prompts));
  EXPECT_FALSE(runViewCommand(view, doc, view_command::kCestAnalysis, prompts));
  EXPECT_TRUE(prompts.log.empty());
}

TEST_F(ViewCommandsTest, CestStartOpensTheDialogBeforeAskingForARegion) {
  bool dialogOpen = false;
  size_t messagesWhenOpened = 99;
  startCestAnalysisCommand(view, doc, prompts, [&] {
    dialogOpen = true;
    messagesWhenOpened = prompts.messages.size();
  });
  EXPECT_TRUE(dialogOpen);
  EXPECT_EQ(messagesWhenOpened, 0u);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], kSelectCestRoiText);
  EXPECT_EQ(view.mosaicColumns, 1);
  EXPECT_EQ(view.mosaicRows, 1);
  EXPECT_EQ(view.cestRoiPending, 1);

  // A region on a saturated image (not the first dynamic of its slice) is refused.
  runViewCommand(view, doc, view_command::kNextImage, prompts);
  leftButtonDownCommand(view, {20, 20}, 1, prompts);
  EXPECT_EQ(prompts.messages.back(), kTakeFirstTimePointText);
}

TEST_F(ViewCommandsTest, ErasingInsideARegionMarksTheDocumentModified) {
  runViewCommand(view, doc, view_command::kRoiErase, prompts);
  ASSERT_EQ(view.eraseInside, 1);
  EXPECT_FALSE(doc.IsModified());
  leftButtonDownCommand(view, {10, 10}, 0, prompts);
  view.pointerMove(doc.series, {60, 60});
  const RegionResult r = leftButtonUpCommand(view, doc, {60, 60});
  EXPECT_TRUE(r.formed);
  EXPECT_TRUE(r.documentModified);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.series.pixels[35 * 128 + 35], 0);  // inside the ellipse of image 0
  EXPECT_NE(doc.series.pixels[127 * 128 + 127], 0);  // far outside it
}

}  // namespace
}  // namespace vorn
