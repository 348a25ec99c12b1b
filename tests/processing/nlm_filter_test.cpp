#include "processing/nlm_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/photo.hpp>
#include <random>

#include "app/processing_commands.h"
#include "app/scripted_prompts.h"
#include "support/change_recorder.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// OpenCV's result for the unsigned bit patterns of `image`, read back as signed.
std::vector<int16_t> openCvReference(const std::vector<int16_t>& image, int n, float h) {
  std::vector<uint16_t> u(image.size());
  std::memcpy(u.data(), image.data(), image.size() * 2);
  cv::Mat src(n, n, CV_16UC1, u.data());
  cv::Mat dst;
  cv::fastNlMeansDenoising(src, dst, std::vector<float>{h}, 7, 21, cv::NORM_L1);
  std::vector<int16_t> out(image.size());
  std::memcpy(out.data(), dst.ptr<uint16_t>(0), out.size() * 2);
  return out;
}

TEST(NlmFilter, SignedValuesTravelAsUnsignedBitPatterns) {
  // -25536 is the bit pattern of 40000 and -1 that of 65535: a constant image of
  // either comes back as itself only if both directions map the bits, not the values.
  for (int16_t v : {int16_t(-25536), int16_t(-1), int16_t(1234)}) {
    std::vector<int16_t> image(16 * 16, v);
    ASSERT_TRUE(denoiseImage(image.data(), 16, 2.0f));
    EXPECT_EQ(image, std::vector<int16_t>(16 * 16, v)) << v;
  }
  // A noisy image around 40000 (stored negative) with a strong filter: OpenCV sees
  // values near 40000, so the result must be OpenCV's output for those values.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(40000.0, 300.0);
  std::vector<int16_t> image(24 * 24);
  for (auto& v : image) v = int16_t(uint16_t(noise(rng)));
  const auto expected = openCvReference(image, 24, 400.0f);
  ASSERT_TRUE(denoiseImage(image.data(), 24, 400.0f));
  EXPECT_EQ(image, expected);
  int negatives = 0;
  for (int16_t v : image) negatives += v < 0;
  EXPECT_GT(negatives, 500);  // results of 32768 and more are stored negative
}

TEST(NlmFilter, BothThreadingWaysGiveTheSameSeries) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> value(1000, 1100);
  Series s = test::makeSeries(20, 3, 2);
  for (int64_t i = 0; i < s.valueCount(); ++i) s.pixels[size_t(i)] = int16_t(value(rng));
  Series a = s, b = s;
  int doneA = 0, doneB = 0;
  ASSERT_TRUE(nlmFilterSeries(a, 800.0f, [&] { ++doneA; }, NlmThreading::InsideEachImage));
  ASSERT_TRUE(nlmFilterSeries(b, 800.0f, [&] { ++doneB; }, NlmThreading::ImagePerCore));
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_NE(a.pixels, s.pixels);
  EXPECT_EQ(doneA, 6);
  EXPECT_EQ(doneB, 6);
  // Each image on its own: image 4 equals OpenCV's result for image 4 alone.
  std::vector<int16_t> image(s.image(4), s.image(4) + 400);
  const auto expected = openCvReference(image, 20, 800.0f);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a.image(4)));
}

TEST(NlmCommand, BeepsOncePerImageAndMarksModified) {
  CVelmorDoc doc;
  doc.series = test::makeSeries(8, 12, 5);
  ScriptedPrompts prompts;
  test::ChangeRecorder changes(doc);
  nlmFilterCommand(doc, prompts, kNlmDefaultStrength);
  EXPECT_TRUE(changes.asksRefresh());
  EXPECT_EQ(prompts.beeps, 60);
  EXPECT_EQ(doc.series.filterKind, 8);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST(NlmCommand, CancelChangesNoPixelButStillMarksModified) {
  CVelmorDoc doc;
  doc.series = test::makeSeries(8, 2, 2);
  const auto before = doc.series.pixels;
  ScriptedPrompts prompts;
  test::ChangeRecorder changes(doc);
  nlmFilterCommand(doc, prompts, std::nullopt);
  EXPECT_TRUE(changes.asksRefresh());
  EXPECT_EQ(doc.series.pixels, before);
  EXPECT_EQ(prompts.beeps, 0);
  EXPECT_TRUE(doc.IsModified());
}

TEST(NlmRun, ACompletedRunOnTheCopyEqualsTheDirectCommandAStoppedOneChangesNothing) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(900, 1300);
  CVelmorDoc direct;
  direct.series = test::makeSeries(16, 3, 2);
  for (auto& v : direct.series.pixels) v = int16_t(value(rng));
  const std::vector<int16_t> before = direct.series.pixels;
  ScriptedPrompts prompts;

  CVelmorDoc completed;
  completed.series = direct.series;
  NlmRun run = startNlmRun(completed, 500.0f);
  EXPECT_EQ(completed.series.filterKind, 8);
  int done = 0;
  run.run([&] { ++done; }, [] { return false; });
  EXPECT_EQ(completed.series.pixels, before) << "the run works on its own copy";
  EXPECT_TRUE(finishNlmRun(completed, prompts, run));
  nlmFilterCommand(direct, prompts, 500.0f);
  EXPECT_EQ(completed.series.pixels, direct.series.pixels);
  EXPECT_NE(completed.series.pixels, before);
  EXPECT_EQ(done, 6);
  EXPECT_TRUE(completed.IsModified());

  // Stopped after the first image (or round of images): the document keeps every pixel
  // and its modified flag.
  CVelmorDoc stopped;
  stopped.series = test::makeSeries(16, 3, 2);
  stopped.series.pixels = before;
  NlmRun halted = startNlmRun(stopped, 500.0f);
  int filtered = 0;
  halted.run([&] { ++filtered; }, [&] { return filtered > 0; });
  EXPECT_TRUE(halted.stopped);
  EXPECT_LT(filtered, 6);
  EXPECT_FALSE(finishNlmRun(stopped, prompts, halted));
  EXPECT_EQ(stopped.series.pixels, before);
  EXPECT_FALSE(stopped.IsModified());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST(GaussCommand, FiltersSetsTheKindAndMarksModified) {
  CVelmorDoc doc;
  doc.series = test::makeSeries(6, 1, 1, [](int64_t i) { return int16_t(i == 14 ? 160 : 0); });
  ScriptedPrompts prompts;
  test::ChangeRecorder changes(doc);
  gaussFilterCommand(doc, prompts);
  EXPECT_TRUE(changes.asksRefresh());
  EXPECT_EQ(changes.events.size(), 1u) << "one notification per command";
  EXPECT_EQ(doc.series.filterKind, 1);
  EXPECT_EQ(doc.series.pixels[14], 46);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(prompts.beeps, 0);
}

}  // namespace
}  // namespace vorn
