// The CEST commands with their dialogs and messages, through scripted answers.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/cest_commands.h"
#include "app/scripted_prompts.h"
#include "cest/lorentz_model.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Component text in the writer's exact layout, with two pools, water and MT. It is always written
// without its terminating NUL (sizeof - 1). Later tests rely on MT's width 10 and upper bound 30.
const char kTwoPools[] =
    "2 - No. of Lorentzian components (max = 20)\n"
    "-5.000000 ! 5.000000  - frequency range\n"
    "0.000000 ! 0.500000 ! 1.000000 ! lower bound, amplitude, upper bound of #1 = water\n"
    "-2.000000 ! 0.000000 ! 2.000000 ! lower bound, frequeny, upper bound of #1 = water\n"
    "0.300000 ! 1.000000 ! 5.000000 ! lower bound, width, upper bound of #1 = water\n"
    "0.000000 ! 0.100000 ! 0.500000 ! lower bound, amplitude, upper bound of #2 = MT\n"
    "-4.000000 ! -2.000000 ! -1.000000 ! lower bound, frequeny, upper bound of #2 = MT\n"
    "5.000000 ! 10.000000 ! 30.000000 ! lower bound, width, upper bound of #2 = MT\n";

TEST(CestCommands, OpeningAndCestIni) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  Series series = test::makeSeries(4, 1, 7);
  CestDialogState a;
  // Opening records the series' 7 dynamics, asks for one ROI, and shows exactly one message.
  openCestAnalysis(a, series, prompts);
  EXPECT_EQ(a.dynamicCount, 7);
  EXPECT_EQ(a.roiWanted, 1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], "Select ROI within slice \ncorresponding to first time point!");

  // No Cest.ini beside the program: the message, and the initial table stays.
  a.componentName[0] = "stale";
  // The program path is a file named "vorn" in the temporary folder, and Cest.ini is looked up
  // beside it. When the file is missing, the table goes back to the initial three components and
  // the stale name is cleared.
  initCestDialog(a, &series, dir.file("vorn"), prompts);
  EXPECT_EQ(prompts.messages.back(), "Cest.ini not available...");
  EXPECT_EQ(a.componentCount, 3);
  EXPECT_TRUE(a.componentName[0].empty());
  EXPECT_EQ(a.cestDocument, &series);

  // Once Cest.ini exists beside the program, the same call loads its two pools and adds no
  // message: the two messages are the ROI request and the earlier missing-file notice.
  test::writeBytes(dir.file("Cest.ini"), std::vector<uint8_t>(kTwoPools, kTwoPools + sizeof kTwoPools - 1));
  initCestDialog(a, &series, dir.file("vorn"), prompts);
  EXPECT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(a.componentCount, 2);
  EXPECT_EQ(a.componentName[1], "MT");
}

TEST(CestCommands, LoadAndSaveComponents) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  CestDialogState a;
  // A cancelled open fails with a message. The dialog it showed is recorded so that its default
  // extension, file name and filter can be checked.
  prompts.cancelNextOpen();
  EXPECT_FALSE(readComponents(a, prompts));
  EXPECT_EQ(prompts.messages.back(), "No file selected!");
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].defaultExtension, "ini");
  EXPECT_EQ(prompts.dialogs[0].fileName, "cest-components.ini");
  EXPECT_EQ(prompts.dialogs[0].filter, "cest-components (*.ini) | *.ini|all files (*.*)|*.*||");
  // A selected file that does not exist also fails, and the table keeps its initial three
  // components.
  prompts.answerOpen({dir.file("missing.ini")});
  EXPECT_FALSE(readComponents(a, prompts));
  EXPECT_EQ(a.componentCount, 3);

  test::writeBytes(dir.file("two.ini"), std::vector<uint8_t>(kTwoPools, kTwoPools + sizeof kTwoPools - 1));
  prompts.answerOpen({dir.file("two.ini")});
  ASSERT_TRUE(readComponents(a, prompts));
  EXPECT_EQ(a.componentCount, 2);
  EXPECT_DOUBLE_EQ(a.width[1], 10.0);

  // A cancelled save and a save into a folder that does not exist both end in "Saving aborted!".
  prompts.cancelNextSave();
  EXPECT_FALSE(writeComponents(a, prompts));
  EXPECT_EQ(prompts.messages.back(), "Saving aborted!");
  prompts.answerSave(dir.file("none/x.ini"));
  EXPECT_FALSE(writeComponents(a, prompts));
  EXPECT_EQ(prompts.messages.back(), "Saving aborted!");
  prompts.answerSave(dir.file("saved.ini"));
  ASSERT_TRUE(writeComponents(a, prompts));
  // The saved file is byte-for-byte the file that was read, so reading and then writing the
  // two-pool table loses nothing.
  EXPECT_EQ(test::readBytes(dir.file("saved.ini")), test::readBytes(dir.file("two.ini")));
}

TEST(CestCommands, FitButtonsAndKeysShowTheirMessages) {
  ScriptedPrompts prompts;
  Series series = test::makeSeries(4, 1, 7), other = test::makeSeries(4, 1, 7);
  CestDialogState a;
  a.open(series);
  a.cestDocument = &series;
  // The series is open but no ROI signal has been taken, so the fit is refused.
  EXPECT_FALSE(doFitCommand(a, prompts));
  EXPECT_EQ(prompts.messages.back(), "No data selected! Abort...");
  EXPECT_FALSE(correctFrequencyCommand(a, prompts));
  // other has the same size and content as series, so the refusal must come from it being a
  // different object than cestDocument, not from its data.
  EXPECT_FALSE(keyZCommand(a, &other, prompts));
  EXPECT_EQ(prompts.messages.back(), "You are working in wrong document! Please use CEST raw data!\n Abort...");
  EXPECT_FALSE(keyYCommand(a, &series, prompts));
  EXPECT_EQ(prompts.messages.back(), "Results file not loaded!\nAbort...");
  // The ROI signal falls 1000, 900, ..., 400 over the seven dynamics. With that signal, Z on the
  // CEST document builds a spectrum and adds no message to the four already shown.
  a.roiSignal[0] = 1000;
  for (int k = 1; k < 7; ++k) a.roiSignal[k] = 1000 - 100 * k;
  EXPECT_TRUE(keyZCommand(a, &series, prompts));
  EXPECT_TRUE(a.hasSpectrum());
  EXPECT_EQ(prompts.messages.size(), 4u);
}

TEST(CestCommands, LoadResultsAsksFirst) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  Series series = test::makeSeries(2, 1, 4);
  CestDialogState a;
  a.open(series);
  // A declined confirmation stops before any file dialog is opened.
  prompts.answerConfirm(false);
  EXPECT_FALSE(loadResultsCommand(a, &series, prompts));
  EXPECT_EQ(prompts.confirmations.back(), "Have the correct start values been loaded?");
  EXPECT_TRUE(prompts.dialogs.empty());

  prompts.answerConfirm(true);
  prompts.cancelNextOpen();
  EXPECT_FALSE(loadResultsCommand(a, &series, prompts));
  // A cancelled open still reports the read failure, with an empty file name after the trailing
  // space.
  EXPECT_EQ(prompts.messages.back(), "Failed to read results file ");
  EXPECT_EQ(prompts.dialogs.back().filter, "resuls (*.cfl) | *.cfl|all files (*.*)|*.*||");
  EXPECT_EQ(prompts.dialogs.back().fileName, "results.cfl");

  // The table has one component, a 2 x 2 matrix, one slice and four dynamics, every value 0.25,
  // sized as rowLength * rowCount. Loading it takes the component count from the file and replaces
  // the dialog's initial three.
  ResultsTable t;
  t.componentCount = 1;
  t.matrixSize = 2;
  t.sliceCount = 1;
  t.dynamicCount = 4;
  t.values.assign(std::size_t(t.rowLength() * t.rowCount()), 0.25);
  ASSERT_TRUE(writeResultsFile(dir.file("r.cfl"), t));
  prompts.answerConfirm(true);
  prompts.answerOpen({dir.file("r.cfl")});
  EXPECT_TRUE(loadResultsCommand(a, &series, prompts));
  EXPECT_TRUE(a.resultsLoaded);
  EXPECT_EQ(a.componentCount, 1);
}

TEST(CestCommands, LoadResultsOpensBesideTheSeries) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  Series series = test::makeSeries(2, 1, 4);
  CestDialogState a;
  a.open(series);
  a.componentCount = 1;
  a.componentName[0] = "water";
  const std::string seriesPath = dir.file("scan.img");
  prompts.answerConfirm(true);
  prompts.cancelNextOpen();
  // Given the series' path, the dialog's default name lies in the series' folder. It is
  // results.cfl until a scan---res.cfl exists there.
  loadResultsCommand(a, &series, prompts, seriesPath);
  EXPECT_EQ(prompts.dialogs.back().fileName, dir.file("results.cfl")) << "no run yet: the series' folder";
  // The file's bytes do not matter: the dialog is cancelled, and only its proposed name is
  // checked.
  test::writeBytes(dir.file("scan---res.cfl"), {1, 2, 3});
  prompts.answerConfirm(true);
  prompts.cancelNextOpen();
  loadResultsCommand(a, &series, prompts, seriesPath);
  EXPECT_EQ(prompts.dialogs.back().fileName, dir.file("scan---res.cfl")) << "the series' own results";
}

TEST(CestCommands, AMapRunThatCouldNotWriteIsRefusedBeforeItFitsAndPyramidMapsAskBeforeReplacingMaps) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  CestDialogState a;
  test::writeBytes(dir.file("two.ini"), std::vector<uint8_t>(kTwoPools, kTwoPools + sizeof kTwoPools - 1));
  ASSERT_TRUE(readComponentsFile(dir.file("two.ini"), a));
  // An 8 x 8 series with one slice and 12 dynamics. i / 64 keeps the value constant within each
  // block of 64 values and lowers it by 10 per block: 2000, 1990, ..., 1890.
  Series series = test::makeSeries(8, 1, 12, [](int64_t i) { return int16_t(2000 - (i / 64) * 10); });
  a.pyramidSteps = 2;

  // The outputs' folder takes no files: one message, and no run.
  const std::string nowhere = dir.file("gone/scan.img");
  // The third argument selects a pyramid run. A folder that cannot be written gives one message
  // starting "Cannot write into <folder>: ", and the run never reaches the running state.
  EXPECT_FALSE(startMapRun(a, &series, false, prompts, nowhere));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].rfind("Cannot write into " + dir.file("gone") + ": ", 0), 0u) << prompts.messages[0];
  EXPECT_NE(a.statusText, "running...");

  // Pyramid maps over the maps of an earlier run ask first; a plain run does not.
  const std::string path = dir.file("scan.img");
  ASSERT_TRUE(startMapRun(a, &series, true, prompts, path));
  EXPECT_TRUE(prompts.confirmations.empty()) << "no maps yet";
  // One existing map file is enough to trigger the question, and the question names that file.
  // Declining it refuses the pyramid run.
  test::writeBytes(dir.file("scan---MT-ampl.img"), {0});
  prompts.answerConfirm(false);
  EXPECT_FALSE(startMapRun(a, &series, true, prompts, path));
  ASSERT_EQ(prompts.confirmations.size(), 1u);
  EXPECT_EQ(prompts.confirmations[0],
            "Maps of this series exist already (scan---MT-ampl.img, ...).\nThe new maps replace them. Go on?");
  prompts.answerConfirm(true);
  EXPECT_TRUE(startMapRun(a, &series, true, prompts, path));
  // The plain run goes ahead without asking, so the count stays at the two pyramid confirmations.
  EXPECT_TRUE(startMapRun(a, &series, false, prompts, path));
  EXPECT_EQ(prompts.confirmations.size(), 2u);
}

TEST(CestCommands, MapRunStartAndCompletion) {
  test::TempDir dir;
  ScriptedPrompts prompts;
  CestDialogState a;
  test::writeBytes(dir.file("two.ini"), std::vector<uint8_t>(kTwoPools, kTwoPools + sizeof kTwoPools - 1));
  ASSERT_TRUE(readComponentsFile(dir.file("two.ini"), a));

  // Two dynamics are too few. A null series is refused as not being a CEST series.
  const Series tooShort = test::makeSeries(4, 1, 2);
  EXPECT_FALSE(startMapRun(a, &tooShort, false, prompts));
  EXPECT_EQ(prompts.messages.back(), kTooFewDynamics);
  EXPECT_FALSE(startMapRun(a, nullptr, false, prompts));
  EXPECT_EQ(prompts.messages.back(), kNoCestSeries);

  // 4 x 4 images hold 16 values each, so the signal drops by 10 per image, as in the 8 x 8 series
  // above.
  Series series = test::makeSeries(4, 1, 12, [](int64_t i) { return int16_t(2000 - (i / 16) * 10); });
  // Four pyramid steps are refused for this 4 x 4 series, while two are accepted.
  a.pyramidSteps = 4;
  EXPECT_FALSE(startMapRun(a, &series, true, prompts));
  EXPECT_EQ(prompts.messages.back(), kTooManyPyramidSteps);
  a.pyramidSteps = 2;
  ASSERT_TRUE(startMapRun(a, &series, true, prompts));
  EXPECT_EQ(a.statusText, "running...");
  ASSERT_TRUE(a.createPyramidMaps(series));
  const std::size_t messages = prompts.messages.size();

  const std::string path = dir.file("scan.img");
  // Completion beeps three times, adds no message and clears the run state. It returns the files
  // to reopen in this order: water amplitude, MT amplitude, the SumS map, then the series itself.
  const std::vector<std::string> reopen = completeMapRun(a, series, path, prompts);
  EXPECT_EQ(prompts.beeps, 3);
  EXPECT_EQ(prompts.messages.size(), messages);
  EXPECT_EQ(reopen, (std::vector<std::string>{dir.file("scan---water-ampl.img"), dir.file("scan---MT-ampl.img"),
                                              dir.file("scan---SumS.img"), path}));
  EXPECT_FALSE(a.mapRun);
  EXPECT_TRUE(a.statusText.empty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("scan---res.cfl")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("scan---MT-width.img")));
  // The user's table survives a pyramid run.
  EXPECT_DOUBLE_EQ(a.width[1], 10.0);
  EXPECT_DOUBLE_EQ(a.widthUpper[1], 30.0);

  // A results file that cannot be created is reported; the maps are still written.
  ASSERT_TRUE(a.createMaps(series));
  // A folder in the results file's place makes its creation fail. The failure is reported with the
  // path, after the maps have been written.
  std::filesystem::remove(dir.file("scan---res.cfl"));
  std::filesystem::create_directory(dir.file("scan---res.cfl"));
  completeMapRun(a, series, path, prompts);
  EXPECT_EQ(prompts.messages.back(), "Failed to create results file " + dir.file("scan---res.cfl"));
}

}  // namespace
}  // namespace vorn
