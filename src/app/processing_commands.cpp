/*
 * Runs processing commands on an open document's series in place, then tells the document through
 * doc.edited which parts changed. Filtering follows the series' filterKind. The NLM filter can
 * also run apart from the user: startNlmRun copies the series into an NlmRun, run() filters the
 * copy, and finishNlmRun swaps only its pixels back. Image math, MIP, B0 extraction and unsigned
 * correction rename the series to a derived path. Depending on the command, they then save it, or
 * save, close and reopen the saved file.
 */
#include "app/processing_commands.h"

#include "processing/derived_series.h"
#include "processing/gauss_filter.h"
#include "processing/threshold.h"

namespace vorn {

void filterImages(CVelmorDoc& doc, Prompts& prompts, std::optional<float> nlmStrength) {
  Series& s = doc.series;
  // Any filter kind other than Gauss or NLM leaves the pixels as they are.
  if (s.filterKind == kFilterGauss) {
    gaussFilterSeries(s);
  } else if (s.filterKind == kFilterNlm) {
    // Without a strength the NLM filter is skipped; the beep goes where NlmRun::run passes its
    // per-image callback.
    if (!nlmStrength) return;
    const Status st = nlmFilterSeries(s, *nlmStrength, [&] { prompts.beep(); });
    if (!st) prompts.message(st.message);
  }
}

namespace {
// The filter kind lives in the header, so the filter commands report header and pixels together.
constexpr unsigned kPixelsAndHeader = document_change::kPixels | document_change::kHeader;
}  // namespace

void gaussFilterCommand(CVelmorDoc& doc, Prompts& prompts) {
  doc.series.filterKind = kFilterGauss;
  filterImages(doc, prompts);
  // Reported even when NLM was skipped, since filterKind has already changed.
  doc.edited(kPixelsAndHeader);
}

void nlmFilterCommand(CVelmorDoc& doc, Prompts& prompts, std::optional<float> strength) {
  doc.series.filterKind = kFilterNlm;
  filterImages(doc, prompts, strength);
  doc.edited(kPixelsAndHeader);
}

void NlmRun::run(const std::function<void()>& imageDone, const std::function<bool()>& stopRequested) {
  // The stop callback latches: once it reports a stop, `stopped` stays true for the rest of the
  // run.
  status = nlmFilterSeries(work, strength, imageDone, NlmThreading::ImagePerCore, [&] {
    if (stopRequested && stopRequested()) stopped = true;
    return stopped;
  });
}

NlmRun startNlmRun(CVelmorDoc& doc, float strength) {
  doc.series.filterKind = kFilterNlm;
  NlmRun run;
  // The whole series is copied, so the document stays usable while the copy is filtered.
  run.work = doc.series;
  run.strength = strength;
  return run;
}

bool finishNlmRun(CVelmorDoc& doc, Prompts& prompts, NlmRun& run) {
  // A stopped run leaves the document's pixels untouched; startNlmRun has already set its
  // filterKind, though.
  if (run.stopped) return false;
  // Only the pixels change; the header and display state stay the document's own.
  doc.series.pixels.swap(run.work.pixels);
  // The swap happens even when the status failed; the failure is shown and the document is still
  // marked edited.
  if (!run.status) prompts.message(run.status.message);
  doc.edited(kPixelsAndHeader);
  return true;
}

void applyThreshold(CVelmorDoc& doc) {
  applyThreshold(doc.series);
  doc.edited(document_change::kPixels);
}

void thresholdApplyCommand(CVelmorDoc& doc, Prompts& prompts, int16_t lowerBound, int16_t upperBound,
                                 bool useFirstTimePoint) {
  WaitCursor wait(prompts);
  doc.series.thresholdLower = lowerBound;
  doc.series.thresholdUpper = upperBound;
  // Mask mode 1 takes the mask from the first time point, 0 does not.
  doc.series.thresholdMaskMode = useFirstTimePoint ? 1 : 0;
  applyThreshold(doc);
}

ImageMathRequest initialImageMathRequest(const CVelmorDoc& doc) {
  ImageMathRequest request;
  // The image range's end defaults to the series' dynamic count.
  request.lastImageNo = doc.series.dynamicCount;
  return request;
}

std::optional<std::string> selectMathImage(Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Open";
  dialog.defaultExtension = "img";
  dialog.fileName = "*.img";
  dialog.filter = "vorn images (*.img) | *.img|all files (*.*)|*.*||";
  const auto answer = prompts.openFile(dialog);
  if (!answer || answer->paths.empty()) return std::nullopt;
  return answer->paths.front();
}

void imageMathCommand(CVelmorDoc& doc, Prompts& prompts, const ImageMathRequest& request) {
  Series& s = doc.series;
  const std::optional<MathOperation> op = request.selectedOperation;

  // The window's OK loads the second series for a two-image operation or when no
  // operation was chosen; a failed load is reported and the window closes all the same.
  std::optional<std::vector<int16_t>> second;
  // With no operation chosen, the second image is still loaded, so a failed load is reported
  // before the window closes.
  if (!op || isTwoImageOperation(*op)) {
    Expected<std::vector<int16_t>> loaded = loadSecondImage(request.imageFileName, s);
    if (loaded) {
      second = std::move(loaded.value());
    } else {
      prompts.message(loaded.message());
    }
  }

  WaitCursor wait(prompts);
  if (op) {
    if (isTwoImageOperation(*op)) {
      // Without a loaded second image the combination is skipped, but the document is still marked
      // edited below.
      if (second) combineSeries(s, *op, *second, request.scaleFactor);
      second.reset();
    } else {
      const Status st = *op == MathOperation::TimeStandardDeviation
                            ? timePointStandardDeviation(s, request.firstImageNo, request.lastImageNo)
                            : applyScalar(s, *op, request.scalarValue);
      if (!st) {
        prompts.message(st.message);
        // A failed one-image operation returns before doc.edited, so nothing is reported as
        // changed.
        return;
      }
    }
  }

  // Comparing the optional with a value is false when no operation was chosen, so that case
  // reports pixels only.
  const unsigned what =
      op == MathOperation::TimeStandardDeviation ? kPixelsAndHeader : document_change::kPixels;
  // T2' renames the series and asks where to save it; the save's result does not change what is
  // reported as edited.
  if (op == MathOperation::T2Prime) {
    doc.renameSeries(doc.derivedPath(kT2PrimeSuffix));
    doc.saveAsPrompted(prompts);
  }
  doc.edited(what);
}

bool mipCommand(CVelmorDoc& doc, Prompts& prompts, const OpenDocumentFn& openDocument) {
  maximumIntensityProjection(doc.series);
  const std::string path = doc.derivedPath(kMipSuffix);
  doc.renameSeries(path);
  if (!doc.saveSilently(path, prompts)) {
    // The projection exists only in this document: keep it rather than close it.
    doc.edited(kPixelsAndHeader);
    return false;
  }
  // The document closes only after a successful save, and the path it was saved under is reopened.
  doc.OnCloseDocument();
  if (openDocument) openDocument(path);
  return true;
}

bool b0ExtractionCommand(CVelmorDoc& doc, Prompts& prompts, const OpenDocumentFn& openDocument) {
  if (const Status st = extractB0(doc.series); !st) {
    prompts.message(st.message);
    return false;
  }
  doc.renameSeries(doc.derivedPath(kB0Suffix));
  doc.edited(kPixelsAndHeader);
  if (!doc.saveAsPrompted(prompts)) return false;  // not saved: the result stays open
  // The file just written, under the derived name or the one chosen in the dialog.
  const std::string saved = doc.GetPathName();
  doc.OnCloseDocument();
  if (openDocument) openDocument(saved);
  return true;
}

void unsignedCorrectionCommand(CVelmorDoc& doc, Prompts& prompts) {
  {
    WaitCursor wait(prompts);
    // The wait cursor covers only the correction, not the save dialog that follows.
    correctUnsigned(doc.series);
  }
  doc.renameSeries(doc.derivedPath(kCorrectionSuffix));
  doc.edited(document_change::kPixels);
  doc.saveAsPrompted(prompts);
}

}  // namespace vorn
