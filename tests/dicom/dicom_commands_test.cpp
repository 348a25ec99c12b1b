// Command 32856 against a scripted loader, and the record ProvideData hands out.

#include <gtest/gtest.h>

#include "app/dicom_commands.h"
#include "app/document_manager.h"
#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::TempDir;

// Plays the loader library. haveLibrary decides whether libraryHandle returns a non-null handle
// (the loader itself), entry is what provideString hands out, and dialogs counts the dialog
// openings.
class ScriptedLoader : public DicomImportLoader {
 public:
  bool haveLibrary = true;
  ProvideStringFunction entry = nullptr;
  int dialogs = 0;
  void openDicomDialog() override { ++dialogs; }
  void* libraryHandle() override { return haveLibrary ? this : nullptr; }
  ProvideStringFunction provideString(void*) override { return entry; }
};

// A global, because the entry is a plain function pointer and cannot capture the path it should
// return.
std::u16string producedPath;
const char16_t* providePath() { return producedPath.c_str(); }
const char16_t* provideNothing() { return nullptr; }

TEST(DicomImportCommand, OpensTheNamedFileAndIgnoresCancel) {
  TempDir dir;
  Series s = test::makeSeries(4, 1, 1);
  ASSERT_TRUE(writeSeriesFile(dir.file("scan.img"), s));
  ScriptedPrompts prompts;
  ScriptedLoader loader;
  std::vector<std::string> opened;
  const auto open = [&](const std::string& p) {
    opened.push_back(p);
    return true;
  };

  // A null name counts as cancel, and a path to no file also fails. Only the real file reaches the
  // open callback. All three runs open the dialog, and none of them prompts.
  loader.entry = &provideNothing;  // Cancel: no file named
  EXPECT_FALSE(createFromDicomCommand(loader, prompts, open));
  producedPath = u"/no/such/file.img";
  loader.entry = &providePath;
  EXPECT_FALSE(createFromDicomCommand(loader, prompts, open));
  const std::string scan = dir.file("scan.img");
  producedPath = std::u16string(scan.begin(), scan.end());
  EXPECT_TRUE(createFromDicomCommand(loader, prompts, open));
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("scan.img")});
  EXPECT_EQ(loader.dialogs, 3);
  EXPECT_TRUE(prompts.messages.empty());

  // With no ProvideString entry, and then with no library at all, the command fails and adds
  // exactly one message per case. Nothing further is opened.
  loader.entry = nullptr;
  EXPECT_FALSE(createFromDicomCommand(loader, prompts, open));
  loader.haveLibrary = false;
  EXPECT_FALSE(createFromDicomCommand(loader, prompts, open));
  EXPECT_EQ(prompts.messages,
            (std::vector<std::string>{"The DICOM loader imgfeed has no entry ProvideString and cannot be used.",
                                      "Unable to load dll"}));
  EXPECT_EQ(opened.size(), 1u);
}

TEST(DicomImportCommand, Utf16PathsBecomeUtf8) {
  // A null pointer gives the empty string. The path covers two-, three- and four-byte UTF-8 forms;
  // the last comes from a surrogate pair.
  EXPECT_EQ(utf16ToText(nullptr), "");
  EXPECT_EQ(utf16ToText(u"/d/M\u00fcller-\u4e2d-\U0001F600.img"), "/d/M\xc3\xbcller-\xe4\xb8\xad-\xf0\x9f\x98\x80.img");
}

TEST(DicomImportCommand, ProvideDataFollowsTheLastOpenedSeries) {
  TempDir dir;
  Series a0 = test::makeSeries(4, 2, 3);
  ASSERT_TRUE(writeSeriesFile(dir.file("a.img"), a0));
  Series b = test::makeSeries(8, 1, 1);
  ASSERT_TRUE(writeSeriesFile(dir.file("b.img"), b));
  DocumentManager manager;
  ScriptedPrompts prompts;
  // Before anything is opened, the record holds null pointers.
  EXPECT_EQ(seriesDataRef(manager.lastOpenedSeries()).pixels, nullptr);
  CVelmorDoc* a = manager.open(dir.file("a.img"), prompts);
  ASSERT_NE(a, nullptr);
  SeriesDataRef ref = seriesDataRef(manager.lastOpenedSeries());
  // The record points into the opened document's own pixel buffer, and its size fields are
  // pointers read through.
  EXPECT_EQ(ref.pixels, a->series.pixels.data());
  EXPECT_EQ(*ref.matrixSize, 4);
  EXPECT_EQ(*ref.sliceCount, 2);
  EXPECT_EQ(*ref.dynamicCount, 3);
  CVelmorDoc* second = manager.open(dir.file("b.img"), prompts);
  ASSERT_NE(second, nullptr);
  // Opening a second file moves the record to that series.
  EXPECT_EQ(*seriesDataRef(manager.lastOpenedSeries()).matrixSize, 8);
  // Closing the last opened series leaves an empty record, never a dangling one.
  EXPECT_TRUE(manager.close(second, prompts));
  ref = seriesDataRef(manager.lastOpenedSeries());
  EXPECT_EQ(ref.pixels, nullptr);
  EXPECT_EQ(ref.matrixSize, nullptr);
}

}  // namespace
}  // namespace vorn
