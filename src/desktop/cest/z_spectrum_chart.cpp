#include "desktop/cest/z_spectrum_chart.h"

#include <QCategoryAxis>
#include <QContextMenuEvent>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/cest_dialog_model.h"
#include "numerics/monotone_curve.h"
#include "paint/png.h"
#include "series/atomic_file.h"

namespace vorn {

namespace {

const QColor kGridColour(180, 180, 180);
const QColor kTitleColour(0, 0, 128);
const QColor kGradientTop(255, 250, 250);
const QColor kGradientBottom(235, 235, 255);

// A tick interval of 1, 2 or 5 times a power of ten giving about `ticks` intervals.
double niceInterval(double span, int ticks) {
  if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double unit = raw / power;
  return (unit < 1.5 ? 1.0 : unit < 3.5 ? 2.0 : unit < 7.5 ? 5.0 : 10.0) * power;
}

// The range and its tick labels. The labels sit at whole multiples of a nice interval,
// each computed from its multiple (not by repeated addition), so zero reads "0". With
// `niceEnds` an end that falls just short of a label (by up to a tenth of an interval)
// grows to it, so the offsets of a frequency-corrected spectrum, -5.02 ... 4.98, still
// show "5".
// A label a rounding error beyond an end stays, placed on the end.
void setAxisRange(QCategoryAxis* axis, double low, double high, int ticks, bool niceEnds = false) {
  if (!(high > low)) {
    low -= 1.0;
    high += 1.0;
  }
  const double interval = niceInterval(high - low, ticks);
  const double slack = interval * 1e-6;
  if (niceEnds) {
    // Only up to a tenth of an interval: a range that ends well past a label keeps its end.
    const double lowLabel = std::floor((low + slack) / interval) * interval;
    const double highLabel = std::ceil((high - slack) / interval) * interval;
    if (low - lowLabel <= 0.1 * interval) low = lowLabel;
    if (highLabel - high <= 0.1 * interval) high = highLabel;
  }
  for (const QString& label : axis->categoriesLabels()) axis->remove(label);
  axis->setRange(low, high);
  axis->setStartValue(low);
  const long long first = std::llround(std::ceil((low - slack) / interval));
  const long long last = std::llround(std::floor((high + slack) / interval));
  for (long long k = first; k <= last; ++k) {
    const double value = double(k) * interval;
    axis->append(QString::number(value, 'g', 6), std::clamp(value, low, high));
  }
}

// The colours of the curves: ten well separated hues, so up to ten curves (the spectrum,
// the fit and eight pools) never share one.
const QColor kCurveColours[] = {QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),
                                QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
                                QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                QColor(23, 190, 207)};

// The points of a smoothed line: a curve through the data that does not swing beyond
// neighbouring points (a spline would dip below zero at a saturated water line).
QList<QPointF> smoothedPoints(const std::vector<std::pair<double, double>>& points) {
  const int steps = points.size() < 2 ? 1 : std::clamp(int(600 / points.size()), 2, 16);
  QList<QPointF> list;
  for (const auto& [x, y] : monotoneCurve(points, steps)) list.append(QPointF(x, y));
  return list;
}

QCategoryAxis* makeAxis(const char* label) {
  auto* axis = new QCategoryAxis;
  axis->setTitleText(label);
  axis->setTitleBrush(QBrush(Qt::black));
  axis->setGridLineColor(kGridColour);
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  return axis;
}

}  // namespace

ZSpectrumChart::ZSpectrumChart(Prompts& prompts, QWidget* parent)
    : QChartView(parent), prompts_(prompts), bottomAxis_(makeAxis(kFrequencyAxisLabel)),
      leftAxis_(makeAxis(kSignalAxisLabel)) {
  setObjectName(QString::number(CestControls::kChart));
  setRenderHint(QPainter::Antialiasing);
  setFrameStyle(QFrame::Box | QFrame::Sunken);  // etched edge
  setMouseTracking(true);

  QChart* c = chart();
  c->setBackgroundRoundness(0);
  c->setBackgroundPen(QPen(Qt::black));
  QLinearGradient gradient(0.0, 0.0, 0.0, 1.0);  // vertical
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0.0, kGradientTop);
  gradient.setColorAt(1.0, kGradientBottom);
  c->setBackgroundBrush(gradient);

  // The bottom axis runs from high to low offsets, as the spectra are read.
  bottomAxis_->setReverse(true);
  c->addAxis(bottomAxis_, Qt::AlignBottom);
  c->addAxis(leftAxis_, Qt::AlignLeft);
  setAxisRange(bottomAxis_, -1.0, 1.0, 10);
  setAxisRange(leftAxis_, 0.0, 1.0, 8);

  QFont titleFont("Times");
  titleFont.setPointSizeF(15.0);
  titleFont.setBold(true);
  titleFont.setItalic(true);
  titleFont.setUnderline(true);
  c->setTitleFont(titleFont);
  c->setTitleBrush(QBrush(kTitleColour));
  c->setTitle(kTitleInverted);

  c->legend()->setVisible(true);
  c->legend()->setAlignment(Qt::AlignTop);

  readout_ = new QGraphicsSimpleTextItem(c);
  readout_->setZValue(20);
  readout_->setBrush(QBrush(Qt::black));
  readout_->setText("");
}

void ZSpectrumChart::showPicture(const ChartPicture& picture) {
  picture_ = picture;
  QChart* c = chart();
  c->removeAllSeries();
  c->setTitle(QString::fromStdString(picture.title));

  double xMin = std::numeric_limits<double>::infinity();
  double xMax = -xMin;
  // One colour per curve: a points series takes the colour of the line drawn over the
  // same points just before it, so the legend's colour names the dots too.
  int curve = -1;
  for (const ChartSeries& s : picture.series) {
    QXYSeries* series = nullptr;
    const bool sameCurve = s.kind == ChartSeries::Kind::Points && s.name.empty() && curve >= 0 &&
                           (&s - picture.series.data()) > 0 &&
                           (&s - 1)->kind == ChartSeries::Kind::Line;
    if (!sameCurve) ++curve;
    const QColor colour = kCurveColours[std::size_t(curve) % std::size(kCurveColours)];
    if (s.kind == ChartSeries::Kind::Line) {
      series = new QLineSeries;
      series->setName(QString::fromStdString(s.name));
    } else {
      auto* points = new QScatterSeries;
      points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
      points->setMarkerSize(s.size);
      series = points;
    }
    QList<QPointF> list;
    list.reserve(qsizetype(s.points.size()));
    for (const auto& [x, y] : s.points) {
      list.append(QPointF(x, y));
      xMin = std::min(xMin, x);
      xMax = std::max(xMax, x);
    }
    if (s.kind == ChartSeries::Kind::Line && s.smoothed) list = smoothedPoints(s.points);
    series->replace(list);
    c->addSeries(series);
    series->attachAxis(bottomAxis_);
    series->attachAxis(leftAxis_);
    if (s.kind == ChartSeries::Kind::Line) {
      QPen pen = series->pen();
      pen.setWidth(s.size);
      pen.setColor(colour);
      series->setPen(pen);
    } else {
      auto* points = static_cast<QScatterSeries*>(series);
      points->setColor(colour);
      points->setBorderColor(colour);
      // Points carry no name: they stay out of the legend.
      for (QLegendMarker* marker : c->legend()->markers(series)) marker->setVisible(false);
    }
  }
  if (std::isfinite(xMin)) setAxisRange(bottomAxis_, xMin, xMax, 10, true);
  if (!picture.series.empty()) setAxisRange(leftAxis_, picture.axisMin, picture.axisMax, 8);
  leftAxis_->setTitleText(QString::fromStdString(picture.axisLabel));
  readout_->setText("");
}

QString ZSpectrumChart::pointerText() const { return readout_->text(); }

void ZSpectrumChart::showValueAt(const QPoint& position) {
  QChart* c = chart();
  const QPointF scenePoint = mapToScene(position);
  const QPointF chartPoint = c->mapFromScene(scenePoint);
  if (!c->plotArea().contains(chartPoint)) {
    readout_->setText("");
    return;
  }
  // The nearest plotted point within 8 pixels, if there is one.
  const ChartSeries* nearest = nullptr;
  std::pair<double, double> best{};
  double bestDistance = 8.0 * 8.0;
  for (const ChartSeries& s : picture_.series) {
    for (const auto& p : s.points) {
      const QPointF at = c->mapToPosition(QPointF(p.first, p.second));
      const double dx = at.x() - chartPoint.x(), dy = at.y() - chartPoint.y();
      if (dx * dx + dy * dy < bestDistance) {
        bestDistance = dx * dx + dy * dy;
        best = p;
        nearest = &s;
      }
    }
  }
  QString text;
  if (nearest) {
    // A points series shows the value of the curve drawn with it (the line before it).
    std::string name = nearest->name;
    if (name.empty() && nearest != picture_.series.data()) name = (nearest - 1)->name;
    text = QString("%1: %2 ppm, %3").arg(QString::fromStdString(name)).arg(best.first, 0, 'f', 2).arg(best.second, 0, 'f', 4);
  } else {
    const QPointF value = c->mapToValue(chartPoint);
    text = QString("%1 ppm, %2").arg(value.x(), 0, 'f', 2).arg(value.y(), 0, 'f', 4);
  }
  readout_->setText(text);
  const QRectF area = c->plotArea();
  readout_->setPos(area.left() + 6, area.top() + 4);
}

void ZSpectrumChart::mouseMoveEvent(QMouseEvent* event) {
  showValueAt(event->position().toPoint());
  QChartView::mouseMoveEvent(event);
}

void ZSpectrumChart::leaveEvent(QEvent* event) {
  readout_->setText("");
  QChartView::leaveEvent(event);
}

void ZSpectrumChart::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(kSavePictureAction, this, &ZSpectrumChart::savePicture);
  menu.addAction(kSaveDataAction, this, &ZSpectrumChart::saveData);
  menu.exec(event->globalPos());
}

void ZSpectrumChart::savePicture() {
  FileDialogSpec dialog;
  dialog.title = kSavePictureAction;
  dialog.defaultExtension = "png";
  dialog.fileName = "z-spectrum.png";
  dialog.filter = "PNG pictures (*.png)|*.png|all files (*.*)|*.*||";
  const auto answer = prompts_.saveFile(dialog);
  if (!answer || answer->paths.empty()) return;
  const QString hidden = readout_->text();
  readout_->setText("");
  const QPixmap picture = grab();
  readout_->setText(hidden);
  const Status st = writePngFile(answer->paths.front(), picture.toImage());
  if (!st) prompts_.message(st.message);
}

void ZSpectrumChart::saveData() {
  FileDialogSpec dialog;
  dialog.title = kSaveDataAction;
  dialog.defaultExtension = "csv";
  dialog.fileName = "z-spectrum.csv";
  dialog.filter = "comma-separated values (*.csv)|*.csv|all files (*.*)|*.*||";
  const auto answer = prompts_.saveFile(dialog);
  if (!answer || answer->paths.empty()) return;
  const std::string csv = chartDataCsv(picture_);
  const Status st = writeFileAtomically(answer->paths.front(), csv.data(), csv.size());
  if (!st) prompts_.message(st.message);
}

}  // namespace vorn
