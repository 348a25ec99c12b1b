/*
 * Builds a fixed dialog from the program's mark, shown at 48 by 48 pixels, beside a rich-text
 * label, above a single OK button that accepts the dialog.
 */
#include "desktop/shell/about_dlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/shell/command_icon.h"

namespace vorn {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(QStringLiteral("About vorn"));
  auto* icon = new QLabel(this);
  icon->setPixmap(programIcon().pixmap(48, 48));
  auto* text = new QLabel(QStringLiteral("<b>vorn v1.0</b><br>CEST analysis by Lorentz fitting<br><br>"
                                         "Copyright \u00a9 Kestrovan<br>For research use only; not for diagnosis."),
                          this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // The OK button gets its own object name, so findChild with that name reaches it.
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(12);
  // Stretch factor 1 gives the text all spare width, while the icon keeps its size and stays
  // top-aligned.
  row->addWidget(text, 1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(row);
  column->addWidget(buttons);
}

}  // namespace vorn
