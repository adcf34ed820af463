#include "app/MainApp.h"

int main(int argc, char** argv) {
    vorlith::CMainApp app(argc, argv);
    return app.run();
}
