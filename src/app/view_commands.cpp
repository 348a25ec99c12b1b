/*
 * Turns the toolkit-free view operations into application commands. Each function calls one
 * ViewState method on the document's series and passes what it returns to Prompts as a beep,
 * status counts or a message box. runViewCommand dispatches the ordinary command ids. The CEST
 * start and the left-button pair have their own functions because each needs a particular order of
 * steps. The button-up path is the only place here that reports a document change, so other
 * listeners learn of erased pixels.
 */
#include "app/view_commands.h"

namespace vorn {

// Order is beep, then status counts, then message; absent counts and an empty message show
// nothing.
void showViewResponse(const ViewResponse& response, Prompts& prompts) {
  if (response.beep) prompts.beep();
  if (response.seriesCounts) prompts.status(*response.seriesCounts);
  if (!response.message.empty()) prompts.message(response.message);
}

std::optional<ViewResponse> runViewCommand(ViewState& view, CVelmorDoc& doc, int id, Prompts& prompts) {
  namespace c = view_command;
  Series& s = doc.series;
  ViewResponse r;
  switch (id) {
    case c::kNextImage: r = view.nextImage(s); break;
    case c::kPreviousImage: r = view.previousImage(s); break;
    case c::kNextPage: r = view.nextPage(s); break;
    case c::kPreviousPage: r = view.previousPage(s); break;
    case c::kMeasureForward: r = view.measureForward(s); break;
    case c::kMeasureBack: r = view.measureBack(s); break;
    case c::kFirstSlice: r = view.firstSlice(s); break;
    case c::kColumnPlus: r = view.columnPlus(s); break;
    case c::kColumnMinus: r = view.columnMinus(s); break;
    case c::kRowPlus: r = view.rowPlus(s); break;
    case c::kRowMinus: r = view.rowMinus(s); break;
    case c::kZoomIn: r = view.zoomIn(); break;
    case c::kZoomOut: r = view.zoomOut(); break;
    case c::kZoomOne: r = view.zoomOne(); break;
    case c::kRefresh: r = view.refreshScreen(s); break;
    case c::kDeleteImage: r = view.deleteShownImage(s); break;
    case c::kDisplayText: r = view.toggleImageInfo(); break;
    case c::kColourBar: r = view.toggleColourBar(); break;
    case c::kImageNumbers: r = view.toggleImageNumbers(); break;
    // toggleIrregular and togglePointMarking return nothing. r stays a default ViewResponse, so
    // nothing is shown, but a value is still returned to mark the id as handled.
    case c::kRoiIrregular: view.toggleIrregular(); break;
    case c::kRoiErase: r = view.toggleEraseInner(s); break;
    case c::kRoiEraseOut: r = view.toggleEraseOuter(s); break;
    case c::kPointMarking: view.togglePointMarking(); break;
    // Unhandled ids return before anything is shown, so the caller can route them elsewhere.
    default: return std::nullopt;
  }
  showViewResponse(r, prompts);
  return r;
}

ViewResponse startCestAnalysisCommand(ViewState& view, CVelmorDoc& doc, Prompts& prompts,
                                      const std::function<void()>& openDialog) {
  ViewResponse r = view.startCestAnalysis(doc.series);
  // The dialog opens before the message; cestRoiPending is already set, as after the message.
  ViewResponse shown = r;
  shown.message.clear();
  showViewResponse(shown, prompts);
  if (openDialog) openDialog();
  if (!r.message.empty()) prompts.message(r.message);
  return r;
}

PointerFeedback leftButtonDownCommand(ViewState& view, WindowPoint point, int roiWanted, Prompts& prompts) {
  PointerFeedback f = view.leftButtonDown(point, roiWanted);
  if (!f.message.empty()) prompts.message(f.message);
  return f;
}

RegionResult leftButtonUpCommand(ViewState& view, CVelmorDoc& doc, WindowPoint point) {
  // edited both sets the modified flag and notifies, so it runs only when the release really
  // erased pixels.
  RegionResult r = view.leftButtonUp(doc.series, point);
  // The view has re-rendered the erased pixels itself; other listeners learn it here.
  if (r.documentModified) doc.edited(document_change::kPixels, &view);
  return r;
}

}  // namespace vorn
