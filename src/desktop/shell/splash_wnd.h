#pragma once
// CSplashWnd: the start-up picture. It stays until the first key press or mouse
// event reaches the application (CVelmorApp's event filter hides it); no timer closes it.

#include <QWidget>

namespace vorn {

class CSplashWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CSplashWnd(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorn
