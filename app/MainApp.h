// The application object: names the program and its settings store, then
// runs the main window until it closes.
#pragma once

#include <QApplication>

namespace vorlith {

class CMainApp : public QApplication {
    Q_OBJECT
  public:
    CMainApp(int& argc, char** argv);
    // Shows the main window, opens the file named on the command line and
    // runs until the window closes.
    int run();
};

} // namespace vorlith
