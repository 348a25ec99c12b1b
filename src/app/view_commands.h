#pragma once
// The view's commands at the application layer: each runs the toolkit-free ViewState
// operation on the document and shows what it returns through Prompts (message boxes,
// the series counts line in the status bar, the beep). The window then repaints as the
// returned ViewResponse says.

#include <functional>
#include <optional>

#include "app/prompts.h"
#include "app/velmor_doc.h"
#include "viewer/view_state.h"

namespace vorn {

// Shows the message box, status text and beep of a response.
void showViewResponse(const ViewResponse& response, Prompts& prompts);

// Runs one of the view's own command ids (navigation, rows and columns, zoom, refresh,
// delete shown image, overlay and region-tool toggles, inverted outline excepted).
// Returns no value for an id the view does not handle here.
std::optional<ViewResponse> runViewCommand(ViewState& view, CVelmorDoc& doc, int commandId, Prompts& prompts);

// "CEST analysis": the view's steps, then `openDialog` (which hands D to the analysis
// dialog, sets its roiWanted and creates its window), then the message asking for a region.
ViewResponse startCestAnalysisCommand(ViewState& view, CVelmorDoc& doc, Prompts& prompts,
                                      const std::function<void()>& openDialog);

// Left button down: shows "Take slice corresponding to first time point!" when a CEST
// region is refused.
PointerFeedback leftButtonDownCommand(ViewState& view, WindowPoint point, int roiWanted, Prompts& prompts);

// Left button up: forms the region; erased pixels mark the document modified.
RegionResult leftButtonUpCommand(ViewState& view, CVelmorDoc& doc, WindowPoint point);

}  // namespace vorn
