// vorn-cli dicom-export: stores the images of a series file into a DICOM folder (the
// loader's database) as "Save DICOM" does: 16-bit MR images with the display window, or
// colour screenshots of the view as secondary captures.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/dicom_export.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "io/dicom/dicom_database.h"

#ifdef VORN_HAVE_PAINT
#include "paint/picture_files.h"
#endif

namespace vorn::cli {
namespace {

namespace fs = std::filesystem;

// Answers every question of the export without a user. Messages go to stderr, confirm is always
// false, and both file dialogs return nothing, as if cancelled.
class CliPrompts : public Prompts {
 public:
  void message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool confirm(const std::string&) override { return false; }
  std::optional<FileDialogAnswer> openFile(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<FileDialogAnswer> saveFile(const FileDialogSpec&) override { return std::nullopt; }
};

// The loader's entry points straight on the database.
class DatabaseCalls : public DicomLoaderCalls {
 public:
  explicit DatabaseCalls(std::string folder) : folder_(std::move(folder)) {}
  void openDB() override {
    // A failure to open is kept in openError rather than thrown. runDicomExport checks it after
    // exportDicom returns.
    if (Status st = database.open(folder_); !st) openError = st.message;
  }
  void get16bitHandle(const int16_t* pixels, const std::string& source, const std::string& temp, int32_t correct,
                      int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description, int32_t n,
                      int16_t centre, int16_t width) override {
    // Each 16-bit image is stored with its n pixels and the display window centre and width.
    database.store16bit(pixels, n, centre, width,
                        dicomStoreRequest(source, temp, correct, ordering, imageNo, seriesNo, description));
  }
  void getBitmapHandle(const uint8_t* dib, const std::string& source, const std::string& temp, int32_t correct,
                       int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description) override {
    // decodeDib takes its size from dibSize, which the screenshot hook sets just before handing
    // the bitmap over.
    Expected<RgbImage> image = decodeDib(dib, dibSize);
    if (!image) {
      // An undecodable bitmap is recorded as an error and skipped; the export goes on with the
      // next image.
      errors.push_back(image.message());
      return;
    }
    database.storeRgb(*image, dicomStoreRequest(source, temp, correct, ordering, imageNo, seriesNo, description));
  }
  void closeDB() override {
    // The stored files and the database errors are collected before the database is closed.
    stored = database.storedFiles();
    for (const std::string& e : database.errors()) errors.push_back(e);
    database.close();
  }

  DicomDatabase database;
  std::size_t dibSize = 0;  // size of the bitmap block handed over
  std::string openError;
  std::vector<std::string> stored;
  std::vector<std::string> errors;

 private:
  std::string folder_;
};

// A private temporary folder, removed with its content.
class TempFolder {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the folder. On failure path stays empty,
  // which runDicomExport treats as an error.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorn-dicom-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

struct DicomExportOptions {
  std::string series, folder;
  DicomExportArgs exportArgs;
};

// The options are taken by value, so exportDicom works on a copy of exportArgs and the shared
// options stay as parsed.
int runDicomExport(DicomExportOptions o) {
  DicomExportArgs& exportArgs = o.exportArgs;
  if (o.series.empty() || o.folder.empty()) throw UsageError("expected a series file and a DICOM folder");
  const std::vector<std::string> words = {o.series, o.folder};
#ifndef VORN_HAVE_PAINT
  // Without the painter, --rgb fails before the series is loaded.
  if (exportArgs.colourExport) throw Failure("this vorn-cli was built without the painter (Qt 6 Gui)");
#endif

  CliPrompts prompts;
  CVelmorDoc doc;
  doc.series = loadSeries(words[0]);
  doc.series.ownsPixels = true;
  doc.renameSeries(words[0]);
  ViewState view;
  // The view is set up from the series before the export, because both the export and the
  // screenshots read it.
  view.initialUpdate(doc.series);

  TempFolder temp;
  if (temp.path.empty()) throw Failure("Cannot create a temporary folder.");
  DatabaseCalls calls(words[1]);
  DicomExportHooks hooks;
  hooks.loader = &calls;
  hooks.prompts = &prompts;
  hooks.tempFolder = temp.path;
  // The hooks answer fixed values without asking: 50 dynamics per slice, and yes to deleting the
  // temporary files.
  hooks.dynamicsPerSlice = [] { return 50; };
  hooks.deleteTempFiles = [] { return true; };
#ifdef VORN_HAVE_PAINT
  hooks.screenshot = [&calls](const ViewState& v, const Series& s, int side) -> std::optional<std::vector<uint8_t>> {
    // A side below 1 gives no picture.
    if (side < 1) return std::nullopt;
    const RgbPicture tile = viewTileRgb(v, s, side);
    // The DIB is packed with a row stride of width * 3 bytes, one RGB triple per pixel.
    std::vector<uint8_t> dib = packDib(tile.width, tile.height, tile.rgb.data(), std::size_t(tile.width) * 3);
    calls.dibSize = dib.size();
    return dib;
  };
#endif
  const DicomExportOutcome outcome = exportDicom(view, doc, exportArgs, hooks);
  // A database that failed to open ends the command with its message, before any stored path is
  // printed.
  if (!calls.openError.empty()) throw Failure(calls.openError);
  for (const std::string& path : calls.stored) std::printf("%s\n", path.c_str());
  for (const std::string& e : calls.errors) std::fprintf(stderr, "%s\n", e.c_str());
  // Exit code 0 only when the export completed and no store or decode error was collected.
  return outcome.completed && calls.errors.empty() ? 0 : 1;
}

}  // namespace

void addDicomExportCommand(CommandTable& table) {
  Subcommand& c = table.add("dicom-export", "store the images of a series in a DICOM folder",
                            "Stores the images of the series as new DICOM images in OUTDIR (a DICOM folder,\n"
                            "created when missing), in a new folder per series, one file per image; existing\n"
                            "files are never replaced. Without --rgb the 16-bit pixels are stored as MR images\n"
                            "marked DERIVED\\SECONDARY with the series' display window; with --rgb the picture\n"
                            "a view of the series shows is stored as a secondary-capture RGB image. New series\n"
                            "and instance UIDs; when the series (or the series it was derived from, the path\n"
                            "before \"---\") was imported from DICOM, the images join its patient and study.\n"
                            "Prints the path of every file stored.");
  auto o = std::make_shared<DicomExportOptions>();
  // 16-bit export is the default; --rgb sets colourExport to 1.
  o->exportArgs.colourExport = 0;
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->series);
  addArgument(app, "OUTDIR", o->folder);
  // Sets exportMode to 1.
  addFlag(app, "--single", "only the image in the top-left tile (the series' first image)",
          [o] { o->exportArgs.exportMode = 1; });
  addFlag(app, "--rgb", "colour screenshots instead of 16-bit pixels", [o] { o->exportArgs.colourExport = 1; });
  // The help shows the default series number held in DicomExportArgs when the options are made.
  addInt(app, "--series-number", "N", "series number of the new images", Bounds::any(),
         std::to_string(o->exportArgs.newSeriesNo), o->exportArgs.newSeriesNo);
  addText(app, "--description", "TEXT", "series description (default: \"" + o->exportArgs.seriesDescription + "\")",
          o->exportArgs.seriesDescription);
  c.run = [o] { return runDicomExport(*o); };
}

}  // namespace vorn::cli
