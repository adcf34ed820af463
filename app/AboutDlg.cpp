/*
 * Builds the about box: the application icon at 32 pixels beside the bold title and version, with
 * an Ok button below that accepts the dialog.
 */
#include "app/AboutDlg.h"

#include "app/Icons.h"
#include "kit/AppInfo.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vorlith {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(AppTitle()));
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("<b>%1</b><br>Version %2").arg(AppTitle(), AppVersion()), this);
    text->setObjectName(QStringLiteral("aboutText"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch 1 gives the text all the spare width, so the icon keeps its size.
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

} // namespace vorlith
