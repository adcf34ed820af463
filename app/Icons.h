// The program's images, drawn at start-up rather than loaded from files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vorlith {

// The 16 x 16 node images, by NodeImage index (0 to 7).
QPixmap NodeImagePixmap(int index);
QIcon AppIcon();
QIcon OpenIcon();
QIcon SaveIcon();
QIcon ShellEnableIcon();
QIcon ShellDisableIcon();

} // namespace vorlith
