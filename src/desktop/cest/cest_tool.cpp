#include "desktop/cest/cest_tool.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "app/cest_commands.h"
#include "app/document_manager.h"
#include "app/view_commands.h"
#include "desktop/shell/desktop_commands.h"
#include "desktop/cest/cest_dialog.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {

namespace {
constexpr char kToolName[] = "cestTool";
}

CestTool* CestTool::of(const QWidget* view) {
  return view ? view->findChild<CestTool*>(kToolName, Qt::FindDirectChildrenOnly) : nullptr;
}

CestTool* CestTool::ensure(CommandContext& context) {
  auto* view = dynamic_cast<QWidget*>(context.viewWindow);
  if (!view || !context.view || !context.document || !context.prompts) return nullptr;
  if (CestTool* tool = of(view)) return tool;
  return new CestTool(view, context);
}

CestTool::CestTool(QWidget* view, const CommandContext& context)
    : QObject(view),
      view_(view),
      viewState_(context.view),
      document_(context.document),
      documents_(context.documents),
      prompts_(context.prompts) {
  setObjectName(kToolName);
  shell_.documents = context.documents;
  shell_.prompts = context.prompts;
  shell_.shell = context.shell;
  shell_.mainWindow = context.mainWindow;
  shell_.application = context.application;

  // The view's pointer tools feed this analysis.
  if (auto* velmor = dynamic_cast<CVelmorView*>(view)) {
    velmor->roiWanted = [this] { return analysis.roiWanted; };
    velmor->onCestSignal = [this](const std::vector<int32_t>& signal) { regionSignal(signal); };
    velmor->onLiveSpectrum = [this](const LivePixelSpectrum& live) { livePixel(live); };
  }
  // Closing the series while a map run reads it asks whether to stop the run first. The
  // document may outlive this tool (its window goes later), so the guard asks through a
  // cell that the tool empties when it goes.
  *self_ = this;
  std::shared_ptr<CestTool*> self = self_;
  document_->closeGuard = [self] { return !*self || (*self)->seriesMayClose(); };
}

CestTool::~CestTool() {
  *self_ = nullptr;
  // The window goes with the view; a map run still going is stopped and writes nothing.
  delete dialog_.data();
}

void CestTool::start(CommandContext& context) {
  ViewResponse r = viewState_->startCestAnalysis(document_->series);
  ViewResponse shown = r;
  shown.message.clear();
  showViewResponse(shown, *prompts_);
  if (context.viewWindow) context.viewWindow->showResponse(shown);
  // D to the analysis, a region wanted, and the window: created, or raised when open.
  analysis.open(document_->series);
  if (!dialog_) {
    if (analysis.onlineMode) viewState_->liveSpectrumMode = 1;  // the window shows it checked
    dialog_ = new CestAnalysisDialog(analysis, *this, *prompts_, 0, dynamic_cast<QWidget*>(shell_.mainWindow));
    dialog_->show();
  } else {
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
  }
  if (!r.message.empty()) prompts_->message(r.message);
}

void CestTool::regionSignal(const std::vector<int32_t>& signal) {
  analysis.setRoiSignal(signal);
  if (Status st = analysis.computeZSpectrum(); !st) {
    prompts_->message(st.message);
    return;
  }
  analysis.drawSpectrum();
  if (dialog_) dialog_->showChart();
}

void CestTool::livePixel(const LivePixelSpectrum& live) {
  analysis.setLivePixel(live);
  if (live.valid && dialog_) dialog_->model().showOnlinePixel(live.pixelIndex);
}

bool CestTool::seriesMayClose() {
  if (!dialog_ || !dialog_->model().runUsesSeries(&document_->series)) return true;
  return dialog_->model().sourceMayClose();
}

const Series* CestTool::activeSeries() { return documents_ ? documents_->activeSeries() : &document_->series; }

CVelmorDoc* CestTool::documentOf(const Series* series) const {
  if (!series) return nullptr;
  if (&document_->series == series) return document_;
  if (documents_)
    for (const auto& doc : documents_->documents())
      if (&doc->series == series) return doc.get();
  return nullptr;
}

std::string CestTool::seriesPath(const Series* series) {
  const CVelmorDoc* doc = documentOf(series);
  return doc ? doc->GetPathName() : std::string();
}

std::string CestTool::programPath() { return QCoreApplication::applicationFilePath().toStdString(); }

void CestTool::setLiveSpectrumMode(bool on) { viewState_->liveSpectrumMode = on ? 1 : 0; }

void CestTool::dialogClosing() {
  // The view's feeds end with the window: later regions and pointer moves are the view's
  // own again.
  analysis.roiWanted = 0;
  viewState_->cestRoiPending = 0;
  viewState_->liveSpectrumMode = 0;
}

void CestTool::post(std::function<void()> function) {
  QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
}

void CestTool::finishMapRun(const Series* source, std::vector<std::string> paths) {
  // After the completion handler: closing the source takes the view, this tool and the
  // window with it, so the rest works only on what it set aside here.
  DocumentManager* documents = documents_;
  Prompts* prompts = prompts_;
  CVelmorDoc* doc = documentOf(source);
  CommandContext shell = shell_;
  QTimer::singleShot(0, qApp, [documents, prompts, doc, paths = std::move(paths), shell]() mutable {
    if (!documents) return;
    if (doc && documents->contains(doc)) documents->discard(doc);
    for (const std::string& path : paths) documents->open(path, *prompts);
    commandRegistry().route(command_id::kWindowCascade, shell);
  });
}

void CestTool::destroyDialog() {
  if (!dialog_) return;
  dialog_->hide();
  dialog_->deleteLater();
  dialog_.clear();
}

void CestTool::closeSourceWindow() {
  DocumentManager* documents = documents_;
  Prompts* prompts = prompts_;
  CVelmorDoc* doc = document_;
  QTimer::singleShot(0, qApp, [documents, prompts, doc] {
    if (documents && documents->contains(doc)) documents->close(doc, *prompts);
  });
}

namespace {

CommandHandler cestAnalysisHandler() {
  CommandHandler h;
  h.run = [](CommandContext& c, int) {
    if (CestTool* tool = CestTool::ensure(c)) tool->start(c);
  };
  h.enabled = [](const CommandContext& c, int) { return c.document != nullptr && c.view != nullptr; };
  return h;
}
}  // namespace

void registerCestCommands(CommandRegistry& r) {
  r.add(command_id::kCestAnalysis, CommandLevel::view, cestAnalysisHandler());
}

}  // namespace vorn
