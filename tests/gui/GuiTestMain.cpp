// The widget tests as one program: `gui_tests CLASS [QtTest options]` runs the
// test class CLASS the way its own QTEST_MAIN program would. One program links
// the widget library once instead of once per test file.
#include "gui/GuiSupport.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace vorlith::test;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The windows keep their places and folders in a store of the run's own,
    // never in the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const auto found = argc > 1 ? GuiTests().find(QString::fromLocal8Bit(argv[1])) : GuiTests().end();
    if (found == GuiTests().end()) {
        std::fprintf(stderr, "usage: gui_tests CLASS [QtTest options]\nclasses:");
        for (const auto& test : GuiTests())
            std::fprintf(stderr, " %s", qPrintable(test.first));
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::unique_ptr<QObject> test = found->second();
    // QtTest reads its options after the program name: drop CLASS.
    argv[1] = argv[0];
    return QTest::qExec(test.get(), argc - 1, argv + 1);
}
