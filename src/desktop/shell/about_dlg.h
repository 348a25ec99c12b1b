#pragma once
// CAboutDlg: the About box (dialog 100).

#include <QDialog>

namespace vorn {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace vorn
