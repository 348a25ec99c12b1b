// The Color Manager's exchange rules without a window: what the controls show after
// each event, which messages go to the view, and what the view does with them.

#include <gtest/gtest.h>

#include "app/colorize_dialog_model.h"
#include "app/dialog_exchange.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using C = ColorizeControls;
using Messages = std::vector<ColorizeMessage>;

// A series of 2 slices x 3 dynamics of 32 x 32 whose values climb to 4000, shown with
// the window 0 ... 2000 in grayscale, 3 x 2 tiles.
Series windowSeries() {
  Series s = test::makeSeries(32, 2, 3, [](int64_t i) { return int16_t(i * 4000 / (6 * 32 * 32 - 1)); });
  s.windowLower = 0;
  s.windowUpper = 2000;
  s.colourTableIndex = 1;
  s.mosaicColumns = 3;
  s.mosaicRows = 2;
  s.firstImage = 0;
  return s;
}

struct Opened {
  Series doc = windowSeries();
  ViewState view;
  ColorizeDialogModel dialog;
  Opened() {
    view.initialUpdate(doc);
    dialog.prepare(view);
    dialog.initialise();
  }
};

TEST(ColorizeDialog, OpensWithTheViewsWindowMaximumAndNoTableSelected) {
  Opened o;
  ASSERT_EQ(o.view.seriesMaximum, 4000);
  EXPECT_EQ(o.dialog.rangeMaximum, 4000);
  EXPECT_EQ(o.dialog.controls.pageStep, 200);
  EXPECT_EQ(o.dialog.controls.lowerSliderPosition, 0);
  EXPECT_EQ(o.dialog.controls.upperSliderPosition, 2000);
  EXPECT_EQ(o.dialog.controls.lowerEditText, "0");
  EXPECT_EQ(o.dialog.controls.upperEditText, "2000");
  EXPECT_EQ(o.dialog.controls.checkedRadio, 0);
  EXPECT_EQ(o.dialog.tableChoice, 1);
  EXPECT_EQ(o.dialog.lowerEditValue, 0);
  EXPECT_EQ(o.dialog.upperEditValue, 2000);

  // Every opening starts again from the view, whatever an earlier opening left behind.
  o.dialog.upperEditValue = -77;
  o.dialog.controls.checkedRadio = C::kSpectrumRadio;
  o.view.windowLower = 300;
  o.view.windowUpper = 900;
  o.view.colourTableIndex = 4;
  o.dialog.prepare(o.view);
  o.dialog.initialise();
  EXPECT_EQ(o.dialog.controls.lowerEditText, "300");
  EXPECT_EQ(o.dialog.controls.upperEditText, "900");
  EXPECT_EQ(o.dialog.upperEditValue, 900);
  EXPECT_EQ(o.dialog.controls.pageStep, 90);
  EXPECT_EQ(o.dialog.controls.checkedRadio, 0);
  EXPECT_EQ(o.dialog.tableChoice, 4);
}

TEST(ColorizeDialog, SliderMovesSetTheBoundAndBothEditsAndPostASliderMessage) {
  Opened o;
  const ColorizeOutcome out = o.dialog.sliderMoved(C::kUpperSlider, 1000);
  EXPECT_EQ(out.posted, Messages{ColorizeMessage::slider});
  EXPECT_EQ(out.message, "");
  EXPECT_FALSE(out.closeWindow);
  EXPECT_EQ(o.dialog.upperValue, 1000);
  EXPECT_EQ(o.dialog.controls.upperEditText, "1000");
  EXPECT_EQ(o.dialog.controls.upperSliderPosition, 1000);
  EXPECT_EQ(o.dialog.lowerValue, 0);

  o.dialog.sliderMoved(C::kLowerSlider, 250);
  EXPECT_EQ(o.dialog.controls.lowerEditText, "250");
  EXPECT_EQ(o.dialog.lowerEditValue, 250);
  EXPECT_EQ(o.dialog.upperEditValue, 1000);
}

TEST(ColorizeDialog, TypingMovesTheSliderButOnlyLeavingTheEditPostsTheChange) {
  Opened o;
  ColorizeOutcome out = o.dialog.editChanged(C::kLowerEdit, "5");
  EXPECT_TRUE(out.posted.empty());
  out = o.dialog.editChanged(C::kLowerEdit, "500");
  EXPECT_TRUE(out.posted.empty());
  EXPECT_EQ(o.dialog.lowerValue, 500);
  EXPECT_EQ(o.dialog.controls.lowerSliderPosition, 500);
  EXPECT_EQ(o.dialog.controls.lowerEditText, "500");  // the typed text stays as typed

  out = o.dialog.editLeft(C::kLowerEdit);
  EXPECT_EQ(out.posted, Messages{ColorizeMessage::change});
  EXPECT_EQ(o.dialog.controls.lowerEditText, "500");

  // A bound beyond the slider's range is taken as typed; the slider stands at its end.
  o.dialog.editChanged(C::kUpperEdit, " 5000 ");
  EXPECT_EQ(o.dialog.upperValue, 5000);
  EXPECT_EQ(o.dialog.controls.upperSliderPosition, 5000);
  o.dialog.editLeft(C::kUpperEdit);
  EXPECT_EQ(o.dialog.controls.upperEditText, "5000");
}

TEST(ColorizeDialog, TextThatIsNoIntegerKeepsTheValues) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {{"12a", kEnterIntegerMessage}, {"1.5", kEnterIntegerMessage},
                        {"99999999999", kEnterIntegerMessage}, {"", ""}, {"-", ""}, {"+", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Opened o;
    const ColorizeOutcome out = o.dialog.editChanged(C::kUpperEdit, c.text);
    EXPECT_EQ(out.message, c.message);
    EXPECT_TRUE(out.posted.empty());
    EXPECT_EQ(o.dialog.upperValue, 2000);
    EXPECT_EQ(o.dialog.upperEditValue, 2000);
    EXPECT_EQ(o.dialog.controls.upperSliderPosition, 2000);
    // Leaving the edit shows the value again.
    o.dialog.editLeft(C::kUpperEdit);
    EXPECT_EQ(o.dialog.controls.upperEditText, "2000");
  }
}

TEST(ColorizeDialog, RadioButtonsApplyOkAndCancel) {
  Opened o;
  ColorizeOutcome out = o.dialog.radioClicked(1011);
  EXPECT_EQ(out.posted, Messages{ColorizeMessage::change});
  EXPECT_EQ(o.dialog.tableChoice, 3);
  EXPECT_EQ(o.dialog.controls.checkedRadio, 1011);
  o.dialog.radioClicked(C::kSpectrumRadio);
  EXPECT_EQ(o.dialog.tableChoice, 5);

  out = o.dialog.apply();
  EXPECT_EQ(out.posted, Messages{ColorizeMessage::apply});
  EXPECT_FALSE(out.closeWindow);

  out = o.dialog.ok();
  EXPECT_EQ(out.posted, Messages{ColorizeMessage::apply});
  EXPECT_TRUE(out.closeWindow);

  out = o.dialog.cancel();
  EXPECT_TRUE(out.posted.empty());
  EXPECT_TRUE(out.closeWindow);
}

// The view's side: previews change the view and the document at once and render only
// the first tile; Apply renders all tiles.
TEST(ColorizeDialog, ViewPreviewsOnTheFirstTileAndAppliesToAll) {
  Opened o;
  const Canvas before = o.view.canvas;
  const int32_t n = o.view.matrixSize;
  auto level = [&](const Canvas& canvas, int tileColumn, int r, int c) {
    return canvas.levels[std::size_t(r) * kCanvasWidth + std::size_t(tileColumn * n + c)];
  };

  o.dialog.sliderMoved(C::kUpperSlider, 1000);
  ViewResponse r = colorizeMessageArrived(ColorizeMessage::slider, o.view, o.doc, o.dialog);
  EXPECT_EQ(r.repaint, Repaint::firstTile);
  EXPECT_EQ(o.view.windowUpper, 1000);
  EXPECT_EQ(o.doc.windowUpper, 1000);
  // First tile: the levels of 0 ... 1000; the second tile keeps those of 0 ... 2000.
  const int16_t p = o.doc.pixels[std::size_t(5 * n + 7)];
  EXPECT_EQ(level(o.view.canvas, 0, 5, 7), displayLevel(p, 0, 1000, o.doc.seriesMaximum));
  EXPECT_NE(level(o.view.canvas, 0, 5, 7), level(before, 0, 5, 7));
  EXPECT_EQ(level(o.view.canvas, 1, 5, 7), level(before, 1, 5, 7));

  r = colorizeMessageArrived(ColorizeMessage::apply, o.view, o.doc, o.dialog);
  EXPECT_EQ(r.repaint, Repaint::whole);
  const int16_t q = o.doc.pixels[std::size_t((1 * n + 5) * n + 7)];
  EXPECT_EQ(level(o.view.canvas, 1, 5, 7), displayLevel(q, 0, 1000, o.doc.seriesMaximum));
  EXPECT_NE(level(o.view.canvas, 1, 5, 7), level(before, 1, 5, 7));

  // The table choice and bounds travel as 16 bits; a lower bound above the upper one
  // inverts the first tile.
  o.dialog.radioClicked(1011);
  o.dialog.editChanged(C::kLowerEdit, "1800");
  o.dialog.editLeft(C::kLowerEdit);
  o.dialog.editChanged(C::kUpperEdit, "200");
  colorizeMessageArrived(ColorizeMessage::change, o.view, o.doc, o.dialog);
  EXPECT_EQ(o.view.colourTableIndex, 3);
  EXPECT_EQ(o.doc.colourTableIndex, 3);
  EXPECT_EQ(o.doc.windowLower, 1800);
  EXPECT_EQ(o.doc.windowUpper, 200);
  EXPECT_GT(level(o.view.canvas, 0, 0, 0), level(o.view.canvas, 0, 31, 31));

  o.dialog.editChanged(C::kUpperEdit, "70000");
  colorizeMessageArrived(ColorizeMessage::change, o.view, o.doc, o.dialog);
  EXPECT_EQ(o.doc.windowUpper, int16_t(70000 - 65536));
}

}  // namespace
}  // namespace vorn
