// The processing commands of the desktop program: the filters, the threshold window,
// image mathematics and the derived series, registered with the command table at the
// levels of their rows. The computation and the document steps are the application
// layer's; this file adds the windows, the progress of the long NLM run and the
// per-view threshold window.

#include <QPointer>
#include <QWidget>

#include "app/command_table.h"
#include "app/threshold_dialog_model.h"
#include "app/document_manager.h"
#include "desktop/shell/job_progress_dialog.h"
#include "app/processing_commands.h"
#include "desktop/shell/desktop_commands.h"
#include "desktop/processing/cut_noise_dialog.h"
#include "desktop/processing/image_math_dialog.h"
#include "desktop/processing/nlm_filter_dialog.h"

namespace vorn {

namespace {

QWidget* viewWidget(const CommandContext& c) { return dynamic_cast<QWidget*>(c.viewWindow); }

// The parent of the command's modal windows: the main window, which outlives any series
// window that might close while they are open.
QWidget* modalParent(const CommandContext& c) {
  if (auto* main = dynamic_cast<QWidget*>(c.mainWindow)) return main;
  return viewWidget(c);
}

bool haveDocument(const CommandContext& c) { return c.document && c.prompts; }

// Whether `doc` is still open after a window of the command ran its own event loop, in
// which something else (the end of a CEST map run) may have closed it.
bool stillOpen(const CommandContext& c, const CVelmorDoc* doc) { return !c.documents || c.documents->contains(doc); }

// The threshold window's object of one view: the members of the window (whose check box
// persists from one opening to the next), the window while it exists, and the series
// the view shows. A child of the view widget, so it lives exactly as long as the view;
// an apply request posted by the window reaches it even after the window is gone, and
// acts on this view's series whichever window is active by then.
class ThresholdTool : public QObject {
 public:
  ThresholdTool(QWidget* view, DocumentManager* documents, CVelmorDoc* document, Prompts* prompts)
      : QObject(view), view_(view), documents_(documents), document_(document), prompts_(prompts) {
    setObjectName(kName);
  }

  static ThresholdTool* of(QWidget* view) { return view ? view->findChild<ThresholdTool*>(kName, Qt::FindDirectChildrenOnly) : nullptr; }

  bool windowOpen() const { return !window_.isNull(); }

  // The command: closes an open window, otherwise creates it.
  void toggle() {
    if (window_) {
      window_->close();
      return;
    }
    window_ = new CCutNoise(model_, *prompts_, view_);
    connect(window_, &CCutNoise::applyRequested, this, &ThresholdTool::applyArrived, Qt::QueuedConnection);
    window_->show();
  }

 private:
  static constexpr char kName[] = "thresholdTool";

  void applyArrived() {
    // The view goes a moment after its document; a request that arrives in between
    // finds nothing to act on.
    if (documents_ && !documents_->contains(document_)) return;
    thresholdApplyCommand(*document_, *prompts_, model_.lowerBound, model_.upperBound, model_.useFirstTimePoint != 0);
  }

  QWidget* view_;
  DocumentManager* documents_;
  CVelmorDoc* document_;
  Prompts* prompts_;
  ThresholdDialogModel model_;
  QPointer<CCutNoise> window_;
};

CommandHandler viewProcessing(std::function<void(CommandContext&)> run) {
  CommandHandler h;
  h.run = [run = std::move(run)](CommandContext& c, int) {
    if (haveDocument(c)) run(c);
  };
  h.enabled = [](const CommandContext& c, int) { return c.document != nullptr; };
  return h;
}

// "NLM filter": the strength window, then the filter on a copy of the series behind the
// progress window; one beep per filtered image as the images are done.
void runNlmFilter(CommandContext& c) {
  CVelmorDoc& doc = *c.document;
  Prompts& prompts = *c.prompts;
  QWidget* parent = modalParent(c);
  const std::optional<float> strength = askNlmStrength(prompts, parent);
  if (!stillOpen(c, &doc)) return;
  if (!strength) {
    nlmFilterCommand(doc, prompts, std::nullopt);  // a cancelled filter still refreshes and marks modified
    return;
  }
  NlmRun run = startNlmRun(doc, *strength);
  JobProgressDialog progress("nlm filter", "Filtering images...", parent);
  int64_t beeped = 0;
  progress.run(
      [&run](JobContext& job) {
        job.setTotal(run.imageCount());
        run.run([&job] { job.advance(); }, [&job] { return job.stopRequested(); });
        return run.stopped ? Status::failure("Stopped.") : Status::success();
      },
      [&](int64_t done, int64_t) {
        for (; beeped < done; ++beeped) prompts.beep();
      });
  if (progress.stopPressed()) run.stopped = true;
  if (stillOpen(c, &doc)) finishNlmRun(doc, prompts, run);
}

CommandHandler thresholdHandler() {
  CommandHandler h = viewProcessing([](CommandContext& c) {
    QWidget* view = viewWidget(c);
    if (!view) return;
    ThresholdTool* tool = ThresholdTool::of(view);
    if (!tool) tool = new ThresholdTool(view, c.documents, c.document, c.prompts);
    tool->toggle();
  });
  h.checked = [](const CommandContext& c, int) {
    const ThresholdTool* tool = ThresholdTool::of(viewWidget(c));
    return tool && tool->windowOpen();
  };
  return h;
}

// The derived series that close their document open the result in a new window; the
// closed document then leaves the manager.
void closeIfDone(CommandContext& c, bool closed) {
  if (closed && c.documents) c.documents->discard(c.document);
}
}  // namespace

void registerProcessingCommands(CommandRegistry& r) {
  r.add(command_id::kGaussFilter, CommandLevel::view,
        viewProcessing([](CommandContext& c) { gaussFilterCommand(*c.document, *c.prompts); }));
  r.add(command_id::kNlmFilter, CommandLevel::view, viewProcessing(runNlmFilter));
  r.add(command_id::kThreshold, CommandLevel::view, thresholdHandler());
  r.add(command_id::kImageMath, CommandLevel::view, viewProcessing([](CommandContext& c) {
    CVelmorDoc* doc = c.document;
    const auto request = askImageMath(*doc, *c.prompts, modalParent(c));
    if (request && stillOpen(c, doc)) imageMathCommand(*doc, *c.prompts, *request);
  }));
  r.add(command_id::kMip, CommandLevel::view, viewProcessing([](CommandContext& c) {
    if (!c.documents) return;
    closeIfDone(c, mipCommand(*c.document, *c.prompts, c.documents->opener(*c.prompts)));
  }));
  r.add(command_id::kB0Extraction, CommandLevel::document, viewProcessing([](CommandContext& c) {
    if (!c.documents) return;
    closeIfDone(c, b0ExtractionCommand(*c.document, *c.prompts, c.documents->opener(*c.prompts)));
  }));
  r.add(command_id::kUnsignedCorrection, CommandLevel::document,
        viewProcessing([](CommandContext& c) { unsignedCorrectionCommand(*c.document, *c.prompts); }));
}

}  // namespace vorn
