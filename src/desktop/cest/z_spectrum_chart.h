#pragma once
// The Z-spectrum chart of the CEST analysis window (control 1210) on Qt Charts: a
// bottom axis running from high to low offsets ("Frequency [ppm]"), a left axis
// ("Signal [a.u.]"), grey grid, the title in Times 15 bold italic underlined navy, the
// legend at the top and a vertical background gradient. It shows a ChartPicture: line
// series (smoothed lines, named in the legend) and points series (circles), coloured in
// the chart's own colour sequence.
//
// Beyond the picture: the value under the pointer (the nearest point of a curve when one
// is close, otherwise the position in axis units), and a context menu with
// "Save picture..." (PNG) and "Save data..." (the curves as CSV).

#include <QChartView>

#include "app/cest_dialog_state.h"
#include "app/prompts.h"

class QGraphicsSimpleTextItem;
class QCategoryAxis;

namespace vorn {

inline constexpr char kFrequencyAxisLabel[] = "Frequency [ppm]";
inline constexpr char kSavePictureAction[] = "Save picture...";
inline constexpr char kSaveDataAction[] = "Save data...";

class ZSpectrumChart : public QChartView {
  Q_OBJECT

 public:
  ZSpectrumChart(Prompts& prompts, QWidget* parent = nullptr);

  // Replaces every series, the title and the vertical axis by those of `picture`.
  void showPicture(const ChartPicture& picture);
  const ChartPicture& picture() const { return picture_; }

  QCategoryAxis* bottomAxis() const { return bottomAxis_; }
  QCategoryAxis* leftAxis() const { return leftAxis_; }
  // The text shown for the pointer position (empty when the pointer is off the plot).
  QString pointerText() const;
  // The pointer readout for a position in view coordinates.
  void showValueAt(const QPoint& position);

  // The context menu's two commands.
  void savePicture();
  void saveData();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  Prompts& prompts_;
  ChartPicture picture_;
  QCategoryAxis* bottomAxis_;
  QCategoryAxis* leftAxis_;
  QGraphicsSimpleTextItem* readout_;
};

}  // namespace vorn
