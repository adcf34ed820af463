// The program's images: drawn by code, the application icon from its rendered sizes.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vorlith {

// A node's image (NodeImage index, 0 to 7), and the one shown while it is selected.
QIcon NodeIcon(int image, int selectedImage);
QIcon AppIcon();
QIcon OpenIcon();
QIcon SaveIcon();
QIcon ShellEnableIcon();
QIcon ShellDisableIcon();

} // namespace vorlith
