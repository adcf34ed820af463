// Shared pieces of the widget tests: a tiny PE image builder, a prompter
// that answers the program's questions instead of a user, typing into a grid
// cell, and the registration of a test class with the gui_tests program.
#pragma once

#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "app/PageWidgets.h"
#include "engine/PeFile.h"
#include "kit/GridView.h"
#include "kit/PageWidget.h"
#include "kit/Prompt.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vorlith::test {

struct TinyPe {
    bool pe64 = false;
    bool dll = false;
    uint16_t machine = 0x014C;
    uint16_t characteristics = 0x0102;
    uint16_t subsystem = 3;
    uint16_t dllCharacteristics = 0;
    bool exportDirectory = false;
    uint32_t size = 0x400; // the file is cut to this many bytes

    static constexpr uint32_t kLfanew = 0x80;
    uint32_t optionalHeader() const { return kLfanew + 4 + 20; }
    uint32_t dataDirectories() const { return optionalHeader() + (pe64 ? 112 : 96); }

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> b(0x400, 0);
        auto u16 = [&](uint32_t o, uint16_t v) { b[o] = uint8_t(v), b[o + 1] = uint8_t(v >> 8); };
        auto u32 = [&](uint32_t o, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[o + i] = uint8_t(v >> (8 * i));
        };
        u16(0, 0x5A4D);
        u32(0x3C, kLfanew);
        std::memcpy(&b[kLfanew], "PE\0\0", 4);
        const uint32_t fh = kLfanew + 4;
        u16(fh + 0, machine);
        u16(fh + 2, 1);
        u16(fh + 16, pe64 ? 0xF0 : 0xE0);
        u16(fh + 18, uint16_t(characteristics | (dll ? 0x2000 : 0)));
        const uint32_t oh = optionalHeader();
        u16(oh, pe64 ? 0x20B : 0x10B);
        u32(oh + 16, 0x1000);             // AddressOfEntryPoint
        u32(oh + 32, 0x1000);             // SectionAlignment
        u32(oh + 36, 0x200);              // FileAlignment
        u32(oh + 56, 0x2000);             // SizeOfImage
        u32(oh + 60, 0x200);              // SizeOfHeaders
        u16(oh + 68, subsystem);          // Subsystem
        u16(oh + 70, dllCharacteristics); // DllCharacteristics
        if (pe64) {
            u32(oh + 24, 0x40000000), u32(oh + 28, 0x1); // ImageBase 0x140000000
            u32(oh + 108, 16);
        } else {
            u32(oh + 28, 0x400000);
            u32(oh + 92, 16);
        }
        const uint32_t dd = dataDirectories();
        if (exportDirectory) u32(dd, 0x1000), u32(dd + 4, 0x28);
        const uint32_t sh = dd + 16 * 8;
        std::memcpy(&b[sh], ".text", 5);
        u32(sh + 8, 0x1000);  // VirtualSize
        u32(sh + 12, 0x1000); // VirtualAddress
        u32(sh + 16, 0x200);  // SizeOfRawData
        u32(sh + 20, 0x200);  // PointerToRawData
        u32(sh + 36, 0x60000020);
        b.resize(size);
        return b;
    }

    bool attach(PeFile& pe) const {
        const std::vector<uint8_t> bytes = build();
        return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
    }
};

// Answers message boxes from a queue (Ok when empty), file dialogs from
// queues (cancel when empty), and runs modal dialogs through `onDialog`
// (reject when unset). Everything asked is recorded.
class TestPrompter : public Prompter {
  public:
    TestPrompter() { SetPrompter(this); }
    ~TestPrompter() override { SetPrompter(nullptr); }

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons) override {
        messages << caption + QStringLiteral(": ") + text;
        return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
    }
    QString openFileName(QWidget*, const QString& title, const QString&, const QString& folder) override {
        fileDialogs << QStringLiteral("open: ") + title;
        openFolders << folder;
        return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
    }
    QString saveFileName(QWidget*, const QString& title, const QString& filter,
                         const QString& proposedName) override {
        fileDialogs << QStringLiteral("save: ") + title;
        saveFilters << filter;
        proposedNames << proposedName;
        return savePaths.isEmpty() ? QString() : savePaths.takeFirst();
    }
    int exec(QDialog& dialog) override {
        dialogs << dialog.windowTitle();
        return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
    }

    QList<QMessageBox::StandardButton> answers;
    QStringList openPaths;
    QStringList savePaths;
    std::function<int(QDialog&)> onDialog;
    QStringList messages;
    QStringList fileDialogs;
    QStringList saveFilters;   // the filter of every save dialog
    QStringList proposedNames; // the name every save dialog proposed
    QStringList openFolders;   // the folder every open dialog started in
    QStringList dialogs;
};

// The widget the main window shows for `node`: its page from the page
// factory, in the widget made for that page.
inline std::unique_ptr<QWidget> NodeWidget(const Node& node, PeFile& pe, const QString& path = QString()) {
    return CreateNodeWidget(node, pe, path, nullptr);
}

// Types `text` into cell (row, column) the way a user does: F2 opens the
// editor, Return commits. False when no editor opened or it did not close
// (the commit is queued, so this waits for it).
[[nodiscard]] inline bool TypeIntoCell(CGridView* grid, int row, int column, const QString& text) {
    grid->setCurrentCell(row, column);
    grid->scrollTo(grid->currentIndex());
    QTest::keyClick(grid, Qt::Key_F2);
    QPointer<QLineEdit> editor = grid->viewport()->findChild<QLineEdit*>();
    if (!editor) return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !editor || !editor->isVisible(); });
}

// The test classes of the gui_tests program by class name; VORLITH_GUI_TEST
// adds one.
using GuiTestFactory = std::unique_ptr<QObject> (*)();
inline std::map<QString, GuiTestFactory>& GuiTests() {
    static std::map<QString, GuiTestFactory> tests;
    return tests;
}
struct GuiTestRegistration {
    GuiTestRegistration(const char* name, GuiTestFactory make) { GuiTests()[QLatin1String(name)] = make; }
};

} // namespace vorlith::test

// Stands where a QtTest file would put QTEST_MAIN(Class).
#define VORLITH_GUI_TEST(Class)                                                                              \
    static const ::vorlith::test::GuiTestRegistration registered##Class(                                     \
        #Class, []() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); });
