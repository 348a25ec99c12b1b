// Fuzz harness: a series file (".img") as the desktop program opens it. The input is the
// whole file. A file the reader accepts is saved again (the stored fields and pixels
// must come back byte for byte), then shown as a new view shows it: the first render of
// the stored layout (through the view, and as stored), the image numbers, the header
// text, the colour bar and the pointer readout at a few points.

#include <cstring>

#include "fuzz_support.h"
#include "series/series_file.h"
#include "viewer/rendering.h"
#include "viewer/view_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string path = scratchFile("series.img");
  writeFile(path, data, size);
  Expected<Series> opened = readSeriesFile(path);
  if (!opened) {
    note("  refused: %s", opened.status().message.c_str());
    return 0;
  }
  Series& doc = *opened;

  // Open and save: the signature, every field and the pixel block as they were (the
  // padding is written as '0' characters, bytes after the pixel block are dropped).
  const std::size_t length = kSeriesHeaderSize + 2 * std::size_t(doc.valueCount());
  const std::string saved = scratchFile("saved.img");
  if (!writeSeriesFile(saved, doc)) fail("an opened series could not be saved");
  const std::vector<uint8_t> back = readFile(saved);
  if (back.size() != length || length > size) fail("the saved series has another length");
  if (std::memcmp(back.data(), data, kSeriesSignatureSize) != 0 ||
      std::memcmp(back.data() + series_offset::extraFloat, data + series_offset::extraFloat,
                  length - series_offset::extraFloat) != 0)
    fail("open and save changed the file");

  // The first render as a new view shows it, with every overlay. (One view and canvas
  // serve every input: the initial update resets all the state this harness touches, and
  // building a 1024 x 768 canvas per input would cost more than rendering it.)
  static ViewState view;
  view.initialUpdate(doc);
  const std::vector<OverlayText> numbers = view.imageNumberTexts();
  if (numbers.size() > std::size_t(kCanvasWidth) * kCanvasHeight) fail("more image numbers than canvas");
  // The stored layout as it is, for callers that render without a view's limits.
  static Canvas raw;
  MosaicSource stored = view.mosaicSource(doc);
  stored.firstImage = doc.firstImage;
  stored.mosaicColumns = doc.mosaicColumns;
  stored.mosaicRows = doc.mosaicRows;
  renderMosaic(raw, stored);
  headerLines(doc);
  colourBar(view.windowLower, view.windowUpper, view.seriesMaximum);
  note("  view %d x %d tiles from image %d, %zu numbers", view.mosaicColumns, view.mosaicRows, view.firstImage,
       numbers.size());
  for (const WindowPoint p : {WindowPoint{0, 0}, WindowPoint{100, 50}, WindowPoint{1023, 767}, WindowPoint{-1, 3}})
    view.pointerMove(doc, p);
  return 0;
}
