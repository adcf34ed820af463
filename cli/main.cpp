// vorlith-cli: the pages of the viewer as text or JSON, and their edits, for scripts.
#include "cli/CommandLine.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vorlith::cli::CommandLine line;
    return line.run(argc, argv);
}
