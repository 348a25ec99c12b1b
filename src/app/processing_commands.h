#pragma once
// The document-level processing commands: the filters, the global threshold, image
// mathematics and the commands that write derived series. The values the user enters
// in their windows come in as plain parameters; messages, file dialogs, the wait cursor
// and the beep go through Prompts. What a command changes reaches the view through the
// document's change notification: pixels (the view renders again) or pixels and header
// (counts or layout changed: the view takes the document afresh, as "Refresh screen").

#include <functional>
#include <optional>
#include <string>

#include "app/prompts.h"
#include "app/velmor_doc.h"
#include "processing/image_math.h"
#include "processing/nlm_filter.h"

namespace vorn {

// Values of filterKind.
inline constexpr int kFilterGauss = 1;
inline constexpr int kFilterNlm = 8;

// The document's filter operation: applies the filter selected by series.filterKind to
// every image in place. Kind 8 first asks for the strength: `nlmStrength` is the value
// the strength window ended with (it proposes kNlmDefaultStrength), or no value when it
// was cancelled, in which case nothing changes. Beeps once per filtered image. A
// failure of the filter is reported through `prompts`.
void filterImages(CVelmorDoc& doc, Prompts& prompts, std::optional<float> nlmStrength = std::nullopt);

// "Gauss filter": filterKind 1, filter; edited (pixels and header: the view refreshes fully).
void gaussFilterCommand(CVelmorDoc& doc, Prompts& prompts);
// "NLM filter": filterKind 8, filter with the strength (none = the window was
// cancelled), then edited (pixels and header) in either case.
void nlmFilterCommand(CVelmorDoc& doc, Prompts& prompts, std::optional<float> strength);

// The "NLM filter" command in steps, so that the filtering can run off the user-interface
// thread while the window stays alive: the run works on a copy of the series, and only a
// run that was not stopped is taken over by the document.
struct NlmRun {
  Series work;  // the copy being filtered
  float strength = kNlmDefaultStrength;
  Status status;
  bool stopped = false;

  int64_t imageCount() const { return work.imageCount(); }
  // The filtering itself; needs no user and may run on any thread. `imageDone` is called
  // once per filtered image, `stopRequested` is asked between images.
  void run(const std::function<void()>& imageDone = {}, const std::function<bool()>& stopRequested = {});
};
// After the strength window's OK: filterKind 8 and a copy of the series to filter.
NlmRun startNlmRun(CVelmorDoc& doc, float strength);
// Back on the user-interface thread: a stopped run changes nothing and notifies nothing
// (false); otherwise the filtered pixels replace the series', a failure is shown, and
// the document is edited (pixels and header) as nlmFilterCommand does.
bool finishNlmRun(CVelmorDoc& doc, Prompts& prompts, NlmRun& run);

// The document's threshold operation: applies thresholdLower/Upper/MaskMode of the
// series in place; edited (pixels).
void applyThreshold(CVelmorDoc& doc);
// The view's handling of the threshold window's apply message: under the wait cursor
// copy the window's bounds and mask choice into the series, apply; edited (pixels).
void thresholdApplyCommand(CVelmorDoc& doc, Prompts& prompts, int16_t lowerBound, int16_t upperBound,
                                 bool useFirstTimePoint);

// The values of the "Image Mathematics" window when it was closed with OK.
struct ImageMathRequest {
  std::string imageFileName = "Select image...";
  float scaleFactor = 1.0f;
  float scalarValue = 1.0f;
  int32_t firstImageNo = 1;
  int32_t lastImageNo = 1;  // the window proposes the series' dynamic count
  std::optional<MathOperation> selectedOperation;
};

// The window's values when it opens for `doc`: every field at its initial value and
// the last time point at the series' dynamic count.
ImageMathRequest initialImageMathRequest(const CVelmorDoc& doc);

// The file-open dialog of the window's "Select image" button; returns the chosen path,
// or no value on cancel.
std::optional<std::string> selectMathImage(Prompts& prompts);

// Image mathematics after OK (a Cancel never reaches here). A two-image operation, or
// none, loads the second series first ("Read failed!", "Image has wrong
// dimensions!"); the operation runs only if it can. T2' then renames the series to
// its "---T2'.img" name and offers the save-as dialog; the time-point deviation leaves
// one dynamic per slice (edited with pixels and header; otherwise pixels). The document
// is marked modified also when nothing could run. "Do not divide by 0!" and "Counter
// error... Abort!" end the command with nothing changed and no notification.
void imageMathCommand(CVelmorDoc& doc, Prompts& prompts, const ImageMathRequest& request);

// Opens a series file as a new document through the application's open path.
using OpenDocumentFn = std::function<void(const std::string& path)>;

// MIP: project, rename to "---MIP.img", save silently, close the document and open the
// derived file. If the save fails the document stays open (renamed, modified) so the
// result is not lost. Returns true when the document was closed.
bool mipCommand(CVelmorDoc& doc, Prompts& prompts, const OpenDocumentFn& openDocument);

// b0 extraction: refuse multi-dynamic series and series of fewer than four images with
// "Active document seems not to be DWI data!\nAbort!"; otherwise keep every fourth
// image, rename to "---B0.img" and offer the save-as dialog. After a save the document
// is closed and the saved file opened; when the save-as is cancelled or fails the
// document stays open (renamed, modified). Returns true when the document was closed.
bool b0ExtractionCommand(CVelmorDoc& doc, Prompts& prompts, const OpenDocumentFn& openDocument);

// Unsigned correction: under the wait cursor halve every value read as unsigned, rename
// to "---corr.img" and offer the save-as dialog; the document stays open, modified
// until it is saved. The view is not redrawn by the command.
void unsignedCorrectionCommand(CVelmorDoc& doc, Prompts& prompts);

}  // namespace vorn
