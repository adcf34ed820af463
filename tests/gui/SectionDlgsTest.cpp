// The section headers page and the rebuilder page as widgets, and the
// section flags dialog with its alignment list.
#include "editors/SectionHeaderDlg.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "gui/GuiSupport.h"
#include "kit/FixedRowsGrid.h"
#include "kit/SplitterPane.h"
#include "kit/ValueDialogs.h"
#include "support/SectionImage.h"
#include "tools/RebuildPEDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlith;

// Registers the builder's image description with Qt's metatype system so that
// failedCommandShowsItsReason_data can put whole images into a test column.
Q_DECLARE_METATYPE(sectiontest::Image)

namespace {

// Builds the bytes from the description and attaches a copy of them to the given file. A failed
// Attach is reported as a test failure.
void Load(PeFile& pe, const sectiontest::Image& im) {
    const std::vector<uint8_t> b = sectiontest::Build(im);
    QVERIFY(pe.Attach(ImageBuffer::Copy(b.data(), b.size())));
}

// Collects the texts of the checked items in list order, so a comparison also depends on the order
// in which the dialog lists its flags.
QStringList CheckedItems(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

// Flips the check state of each item whose text matches, as a click on its box would.
void Toggle(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            list->item(i)->setCheckState(list->item(i)->checkState() == Qt::Checked ? Qt::Unchecked
                                                                                    : Qt::Checked);
}

// setCurrentIndex alone does not emit activated, because Qt sends that signal only for picks made
// by the user. The signal is therefore emitted by hand to run the dialog's handler that writes the
// alignment bits. A text missing from the list fails the test.
void PickAlignment(CSectFlagsDlg& dlg, const QString& text) {
    const int i = dlg.alignmentList()->findText(text);
    QVERIFY(i >= 0);
    dlg.alignmentList()->setCurrentIndex(i);
    emit dlg.alignmentList()->activated(i);
}

// Separators are written as "-" so that a whole menu's layout can be compared as one list.
QStringList MenuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Returns the centre of a cell in viewport coordinates, which is the frame that mouse clicks on
// the viewport use.
QPoint CellCenter(CGridView* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

} // namespace

class SectionDlgsTest : public QObject {
    Q_OBJECT

  private slots:
    void flagsDialogOpensWithTheValue_data();
    void flagsDialogOpensWithTheValue();
    void flagsDialogKeepsAlignmentAndFlagsApart();
    void pageShowsGridAndInfoBox();
    void ctrlSpaceOpensFlagsOnlyOnCharacteristics();
    void contextMenuFollowsTheClickedRow();
    void addAndDumpCommandsAskWhatTheyNeed();
    void failedCommandShowsItsReason_data();
    void failedCommandShowsItsReason();
    void resizeAsksInAFormStartingFromTheSizes();
    void signedFileAsksBeforeItsSignatureIsDropped();
    void rebuilderControlsAndResults();
    void failedRebuildStepShowsItsReason();
};

// Each row gives the starting value, the flags expected to be ticked, the alignment shown, the
// alignment to pick (empty for none) and the value expected afterwards. The alignment lives in the
// 0x00F00000 nibble: 0x60000020 with 4096 picked becomes 0x60D00020, and picking Default clears
// that nibble again.
void SectionDlgsTest::flagsDialogOpensWithTheValue_data() {
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<quint64>("result");
    QTest::newRow("code, default to 4096")
        << quint64(0x60000020) << QStringList{"Is executable", "Is readable", "Contains code"} << "Default"
        << "4096" << quint64(0x60D00020);
    QTest::newRow("4096 back to default")
        << quint64(0x60D00020) << QStringList{"Is executable", "Is readable", "Contains code"} << "4096"
        << "Default" << quint64(0x60000020);
    // With all four alignment bits set (F), the list shows 8192. Picking 16 replaces the nibble
    // with 5, which gives 0x00500000.
    QTest::newRow("all alignment bits show 8192") << quint64(0x00F00000) << QStringList() << "8192"
                                                  << "16" << quint64(0x00500000);
    // When nothing is picked, newValue keeps the F nibble exactly as it was read, even though the
    // list shows 8192.
    QTest::newRow("untouched list keeps bits 15")
        << quint64(0x40F00040) << QStringList{"Is readable", "Contains initialized data"} << "8192"
        << QString() << quint64(0x40F00040);
}

void SectionDlgsTest::flagsDialogOpensWithTheValue() {
    QFETCH(quint64, value);
    QFETCH(QStringList, checked);
    QFETCH(QString, alignment);
    QFETCH(QString, pick);
    QFETCH(quint64, result);
    CSectFlagsDlg dlg;
    dlg.setValue(value);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Section Flags"));
    QCOMPARE(dlg.list()->count(), 17);
    QCOMPARE(CheckedItems(dlg.list()), checked);
    // Fifteen entries: Default plus the fourteen powers of two from 1 to 8192. The box is not
    // editable, so no other value can be typed.
    QCOMPARE(dlg.alignmentList()->count(), 15);
    QVERIFY(!dlg.alignmentList()->isEditable());
    QCOMPARE(dlg.alignmentList()->currentText(), alignment);
    if (!pick.isEmpty()) PickAlignment(dlg, pick);
    QCOMPARE(dlg.newValue(), result);
}

void SectionDlgsTest::flagsDialogKeepsAlignmentAndFlagsApart() {
    CSectFlagsDlg dlg;
    dlg.setValue(0x60000020);
    PickAlignment(dlg, QStringLiteral("512"));
    Toggle(dlg.list(), QStringLiteral("Is writeable"));
    Toggle(dlg.list(), QStringLiteral("Contains code"));
    // Trace: 0x60000020 with 512 picked gives 0x60A00020. Ticking "Is writeable" adds 0x80000000,
    // giving 0xE0A00020, and unticking "Contains code" removes 0x20, giving 0xE0A00000. Changing
    // the alignment does not disturb the flag bits, and changing the flags does not disturb the
    // alignment.
    QCOMPARE(dlg.newValue(), quint64(0xE0A00000));
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    QVERIFY(dlg.isAccepted());
}

void SectionDlgsTest::pageShowsGridAndInfoBox() {
    sectiontest::Image im = sectiontest::ThreeSections();
    im.entryPoint = 0x1000;
    PeFile pe;
    Load(pe, im);
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    dlg.resize(800, 400);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The info box starts 85 pixels high, below the grid.
    QCOMPARE(dlg.splitter()->orientation(), Qt::Horizontal);
    // The splitter bar sits kInfoBoxHeight above the bottom of the 400-pixel dialog, which leaves
    // that height for the info box.
    QCOMPARE(dlg.splitter()->barPosition(), 400 - CSectionHeaderDlg::kInfoBoxHeight);
    QVERIFY(dlg.grid()->columnWidth(2) >= 90);
    // The grid has two fixed rows above the three section rows.
    QCOMPARE(dlg.grid()->model()->rowCount(), 2 + 3);

    // Making a cell of section 0 current selects its whole row and fills the info box with what
    // lies in the section. With the entry point at 0x1000, that is the code entry point.
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(0), 1);
    QCOMPARE(dlg.infoBox()->toPlainText(),
             QStringLiteral("This section contains:\n\nCode Entry Point: 00001000"));
    QVERIFY(dlg.grid()->selectionModel()->isRowSelected(SectionGridModel::rowOfSection(0), QModelIndex()));
    // Row 0 is the offsets row. Its first cell shows the file offset of the section table as a
    // 4-byte value.
    QCOMPARE(dlg.grid()->model()->index(0, 0).data().toString(),
             FormatValue(quint32(GetSectionTable(pe)), 4)); // offsets row
    // In the built image, section 2 holds the relocation directory at 0x4000.
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(2), 1);
    QCOMPARE(dlg.infoBox()->toPlainText(),
             QStringLiteral("This section contains:\n\nRelocation Directory: 00004000"));
}

void SectionDlgsTest::ctrlSpaceOpensFlagsOnlyOnCharacteristics() {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    test::TestPrompter prompter;
    // The callback picks 4096 and presses OK, so the characteristics cell gets the D alignment
    // nibble: 60000020 becomes 60D00020.
    prompter.onDialog = [](QDialog& d) {
        auto& flags = static_cast<CSectFlagsDlg&>(d);
        PickAlignment(flags, QStringLiteral("4096"));
        QTest::mouseClick(flags.okButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    dlg.resize(800, 400);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.grid()->setFocus();
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(0), 8);
    // Ctrl+Space on column 8 opens nothing; only column 9, the characteristics, opens the flags
    // dialog.
    QTest::keyClick(dlg.grid(), Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(prompter.dialogs.isEmpty());
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(0), 9);
    QTest::keyClick(dlg.grid(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Section Flags")});
    QCOMPARE(dlg.grid()->model()->index(SectionGridModel::rowOfSection(0), 9).data().toString(),
             QStringLiteral("60D00020"));
}

void SectionDlgsTest::contextMenuFollowsTheClickedRow() {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    dlg.resize(900, 400);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    CGridView* grid = dlg.grid();
    const QPoint onSection = CellCenter(grid, SectionGridModel::rowOfSection(1), 3);
    // A right-click on section 1 makes it the page's selected section and shows the full menu.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, onSection);
    QTRY_VERIFY(dlg.contextMenu() != nullptr);
    QCOMPARE(MenuTexts(dlg.contextMenu()),
             (QStringList{"Change Section Flags", "-", "Add Section (Header Only)",
                          "Add Section (Empty Space)", "Add Section (File Data)", "Resize Section...",
                          "Delete Section (Header Only)", "Delete Section (Header And Data)", "-",
                          "Rebuild Image Size", "Rebuild PE Header", "-", "Dump Section"}));
    QCOMPARE(dlg.page()->selectedSection(), 1);
    // "Delete Section (Header And Data)" acts on the clicked section.
    for (QAction* a : dlg.contextMenu()->actions())
        if (a->text() == QLatin1String("Delete Section (Header And Data)")) a->trigger();
    // After section 1 is deleted, two sections remain. The former section 2, .reloc, moves up into
    // section 1's row, and the selection and the info box are cleared.
    QTRY_COMPARE(GetNumberOfSections(pe).value_or(0), 2);
    QCOMPARE(grid->model()->rowCount(), 2 + 2);
    QCOMPARE(grid->model()->index(SectionGridModel::rowOfSection(1), 0).data().toString(),
             QStringLiteral(".reloc"));
    QVERIFY(dlg.infoBox()->toPlainText().isEmpty());
    QVERIFY(!grid->selectionModel()->hasSelection());

    // Below the last row there is no section: only the add and rebuild commands.
    dlg.contextMenu()->close();
    // A click near the bottom of the viewport, below the last of the four rows, hits no section.
    // The menu then holds only the commands that need no section.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(5, grid->viewport()->height() - 3));
    QTRY_VERIFY(dlg.contextMenu() != nullptr);
    QCOMPARE(MenuTexts(dlg.contextMenu()),
             (QStringList{"Add Section (Header Only)", "Add Section (Empty Space)", "Add Section (File Data)",
                          "-", "Rebuild Image Size", "Rebuild PE Header"}));
    dlg.contextMenu()->close();
}

void SectionDlgsTest::addAndDumpCommandsAskWhatTheyNeed() {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    test::TestPrompter prompter;
    // The answer to the size prompt is "4096 d". The new fourth section shows 00001000 (4096) in
    // column 1.
    QString typed = QStringLiteral("4096 d");
    prompter.onDialog = [&typed](QDialog& d) {
        auto& value = static_cast<CGetValueDlg&>(d);
        value.edit()->setText(typed);
        QTest::mouseClick(value.okButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    dlg.runCommand(SectionHeaderPage::kAddEmptySpace);
    QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Size of section")});
    QCOMPARE(GetNumberOfSections(pe).value_or(0), 4);
    QCOMPARE(dlg.grid()->model()->index(SectionGridModel::rowOfSection(3), 1).data().toString(),
             QStringLiteral("00001000"));

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    QFile f(data);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(0x10, 'x'));
    f.close();
    // The queued path answers the open dialog once. The second kAddFileData finds no queued path,
    // so it adds nothing.
    prompter.openPaths << data;
    dlg.runCommand(SectionHeaderPage::kAddFileData);
    QCOMPARE(prompter.fileDialogs.last(), QStringLiteral("open: Select File..."));
    QCOMPARE(GetNumberOfSections(pe).value_or(0), 5);
    dlg.runCommand(SectionHeaderPage::kAddFileData); // cancelled
    QCOMPARE(GetNumberOfSections(pe).value_or(0), 5);

    const QString dump = dir.filePath(QStringLiteral("section.bin"));
    prompter.savePaths << dump;
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(4), 0);
    dlg.runCommand(SectionHeaderPage::kDumpSection);
    QCOMPARE(prompter.fileDialogs.last(), QStringLiteral("save: Select File..."));
    QFile out(dump);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // The dump holds the 0x10 written bytes followed by zeros up to 0x200 bytes, which is the size
    // the added section's raw data was given.
    QCOMPARE(out.readAll(), QByteArray(0x10, 'x') + QByteArray(0x200 - 0x10, '\0'));
    QVERIFY(prompter.messages.isEmpty());

    // A file that cannot be written: the box names the command and the reason.
    prompter.savePaths << dir.filePath(QStringLiteral("nofolder/section.bin"));
    dlg.runCommand(SectionHeaderPage::kDumpSection);
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY2(prompter.messages.first().startsWith(QStringLiteral("Error: \"Dump Section\" failed: ")) &&
                 prompter.messages.first().contains(dir.filePath(QStringLiteral("nofolder"))),
             qPrintable(prompter.messages.first()));
}

void SectionDlgsTest::failedCommandShowsItsReason_data() {
    QTest::addColumn<sectiontest::Image>("image");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("message");
    // The header area is full and the first section starts right behind it.
    sectiontest::Image noRoom = sectiontest::ThreeSections();
    // Each section header is 40 bytes, so the header area ends right after the three headers. With
    // the first section at RVA 0x200 and a section alignment of 0x200, the headers cannot grow in
    // memory either.
    noRoom.sizeOfHeaders = uint32_t(sectiontest::SectionTableOffset(noRoom) + 3 * 40);
    noRoom.sectionAlignment = 0x200;
    noRoom.sections[0].virtualAddress = 0x200;
    QTest::newRow("add header without room")
        << noRoom << QString(SectionHeaderPage::kAddHeaderOnly) << -1
        << "Error: \"Add Section (Header Only)\" failed: the first section's RVA (0x200) leaves no room in "
           "memory for a larger header area";
    // The value dialog answers FFFFFFFF for the size, which pushes the image to 4 GiB or more.
    QTest::newRow("add 4 GiB") << sectiontest::ThreeSections() << QString(SectionHeaderPage::kAddEmptySpace)
                               << -1
                               << "Error: \"Add Section (Empty Space)\" failed: the new image would be 4 GiB "
                                  "or larger";
    sectiontest::Image pastTheEnd = sectiontest::ThreeSections();
    // A raw size of 0x10000 from the section's offset runs past a file of 0x1C00 bytes, so
    // deleting the section's data is refused.
    pastTheEnd.sections[0].rawSize = 0x10000;
    pastTheEnd.fileSize = 0x1C00;
    QTest::newRow("delete data past the end")
        << pastTheEnd << QString(SectionHeaderPage::kDeleteHeaderAndData) << 0
        << "Error: \"Delete Section (Header And Data)\" failed: the "
           "data of section 0 runs past the end of the file";
    // The menu does not offer it: nothing happens and nothing is said.
    QTest::newRow("delete header without selection")
        << sectiontest::ThreeSections() << QString(SectionHeaderPage::kDeleteHeaderOnly) << -1 << QString();
    sectiontest::Image top = sectiontest::ThreeSections();
    // Section 2 starts at 0xFFFFF000 and is 0x2000 long, so it ends at 0x100001000. That is past 4
    // GiB, so rebuilding the image size fails.
    top.sections[2].virtualAddress = 0xFFFFF000;
    top.sections[2].virtualSize = 0x2000;
    top.sizeOfImage = 0x5000;
    QTest::newRow("rebuild image size of 4 GiB")
        << top << QString(SectionHeaderPage::kRebuildImageSize) << -1
        << "Error: \"Rebuild Image Size\" failed: the image size would be 4 GiB or more";
}

void SectionDlgsTest::failedCommandShowsItsReason() {
    QFETCH(sectiontest::Image, image);
    QFETCH(QString, command);
    QFETCH(int, selected);
    QFETCH(QString, message);
    PeFile pe;
    Load(pe, image);
    test::TestPrompter prompter;
    // Every value prompt is answered with FFFFFFFF; only the add commands ask for a value.
    prompter.onDialog = [](QDialog& d) {
        auto& value = static_cast<CGetValueDlg&>(d);
        value.edit()->setText(QStringLiteral("FFFFFFFF"));
        QTest::mouseClick(value.okButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    // A value of -1 makes no section current, so a command that needs a selected section has none.
    if (selected >= 0) dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(selected), 0);
    const int rows = dlg.grid()->model()->rowCount();
    // After the command, the bytes, the modified flag and the row count are all compared, so a
    // failed command must leave each of them as it found them.
    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    dlg.runCommand(command);
    QCOMPARE(prompter.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()) == before);
    QVERIFY(!pe.IsModified());
    QCOMPARE(dlg.grid()->model()->rowCount(), rows);
}

void SectionDlgsTest::resizeAsksInAFormStartingFromTheSizes() {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    test::TestPrompter prompter;
    QStringList shown;
    prompter.onDialog = [&shown](QDialog& d) {
        auto& form = static_cast<CFormDlg&>(d);
        // The form's two fields are recorded as the form opens; only the first field is changed,
        // to 600.
        shown << form.edit(0)->text() << form.edit(1)->text();
        form.edit(0)->setText(QStringLiteral("600"));
        QTest::mouseClick(form.okButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    dlg.grid()->setCurrentCell(SectionGridModel::rowOfSection(1), 0);
    QVERIFY(dlg.runCommand(SectionHeaderPage::kResizeSection));
    QCOMPARE(prompter.dialogs, QStringList{QStringLiteral("Resize Section")});
    QCOMPARE(shown, (QStringList{"00000200", "00000100"}));
    // Trace: the raw size goes from 0x200 to 0x600, growing by 0x400, so section 2's raw offset in
    // column 4 moves from 0x1A00 to 0x1E00. The message reports that same move.
    QCOMPARE(dlg.grid()->model()->index(SectionGridModel::rowOfSection(1), 3).data().toString(),
             QStringLiteral("00000600"));
    QCOMPARE(dlg.grid()->model()->index(SectionGridModel::rowOfSection(2), 4).data().toString(),
             QStringLiteral("00001E00"));
    // What moved is told afterwards.
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY2(prompter.messages.first().startsWith(QStringLiteral("Resize Section...: ")) &&
                 prompter.messages.first().contains(QStringLiteral("moved from offset 00001A00 to 00001E00")),
             qPrintable(prompter.messages.first()));
    // One step takes it back.
    QVERIFY(pe.Undo());
    // A single undo restores every byte, so the resize and the moved data form one journal step.
    QVERIFY(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()) == before);

    // A cancelled form changes nothing.
    prompter.onDialog = {};
    // With no callback the form counts as cancelled, and runCommand returns false.
    QVERIFY(!dlg.runCommand(SectionHeaderPage::kResizeSection));
    QVERIFY(!pe.IsModified());
}

void SectionDlgsTest::signedFileAsksBeforeItsSignatureIsDropped() {
    // A certificate table behind the sections.
    sectiontest::Image im = sectiontest::ThreeSections();
    // Directory 4 is the certificate table, whose address is a file offset. Here it is 0x1C00,
    // right after the sections' data, and the file is grown by its 0x80 bytes.
    im.fileSize = 0x1C00 + 0x80;
    im.directoryRva[4] = 0x1C00;
    im.directorySize[4] = 0x80;
    PeFile pe;
    Load(pe, im);
    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    test::TestPrompter prompter;
    prompter.onDialog = [](QDialog& d) {
        auto& value = static_cast<CGetValueDlg&>(d);
        value.edit()->setText(QStringLiteral("200"));
        QTest::mouseClick(value.okButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    CSectionHeaderDlg dlg(std::make_unique<SectionHeaderPage>(pe));
    prompter.answers = {QMessageBox::No};
    // Answering No stops the command before anything is written: there is one question, the bytes
    // are unchanged and the file is not marked modified.
    QVERIFY(!dlg.runCommand(SectionHeaderPage::kAddEmptySpace));
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY2(
        prompter.messages.first().startsWith(QStringLiteral("Add Section (Empty Space): The file is signed")),
        qPrintable(prompter.messages.first()));
    QVERIFY(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()) == before);
    QVERIFY(!pe.IsModified());

    prompter.messages.clear();
    prompter.answers = {QMessageBox::Yes};
    QVERIFY(dlg.runCommand(SectionHeaderPage::kAddEmptySpace));
    QCOMPARE(GetNumberOfSections(pe).value_or(0), 4);
    QCOMPARE(GetDataDirectoryRva(pe, kDirSecurity), 0u);
    // With Yes, the section is added and the security directory is cleared. Two messages appear:
    // the question and the notice that the signature was dropped.
    QCOMPARE(prompter.messages.size(), 2);
    QVERIFY2(prompter.messages.last().contains(QStringLiteral("The signature was dropped.")),
             qPrintable(prompter.messages.last()));
    // The leave was for that run only: the next one asks again.
    prompter.messages.clear();
    QVERIFY(pe.Undo());
    prompter.answers = {QMessageBox::No};
    // After undo brings back the signed bytes, the question is asked again, so consent from the
    // previous run is not kept.
    QVERIFY(!dlg.runCommand(SectionHeaderPage::kAddEmptySpace));
    QCOMPARE(prompter.messages.size(), 1);
    QVERIFY(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()) == before);
}

void SectionDlgsTest::rebuilderControlsAndResults() {
    PeFile pe;
    Load(pe, sectiontest::ThreeSections());
    CRebuildPEDlg dlg(std::make_unique<RebuilderPage>(pe));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // By default only the header rebuild is ticked. The alignment list starts on 512 and stays
    // disabled until realign is ticked.
    QVERIFY(dlg.rebuildHeaderBox()->isChecked());
    QVERIFY(!dlg.realignBox()->isChecked());
    QVERIFY(!dlg.removeRelocBox()->isChecked());
    QVERIFY(!dlg.alignmentList()->isEnabled());
    QCOMPARE(dlg.alignmentList()->currentText(), QStringLiteral("512d - 200h"));

    dlg.realignBox()->click();
    QVERIFY(dlg.alignmentList()->isEnabled());
    dlg.alignmentList()->setCurrentIndex(3);
    dlg.realignBox()->click();
    QVERIFY(!dlg.alignmentList()->isEnabled());
    // Unticking realign disables the list but keeps index 3. The next run uses that entry, and
    // FileAlignment comes out as 4096.
    QCOMPARE(dlg.alignmentList()->currentIndex(), 3);

    // Ticked in another order than they run.
    dlg.realignBox()->click();
    dlg.removeRelocBox()->click();
    QTest::mouseClick(dlg.rebuildButton(), Qt::LeftButton);
    QStringList shown;
    for (int r = 0; r < dlg.resultList()->model()->rowCount(); ++r)
        shown << dlg.resultList()->model()->index(r, 0).data().toString();
    // The steps run in a fixed order, reloc removal, then realign, then header rebuild, whatever
    // order the boxes were ticked in. Each step writes a start line and an end line.
    QCOMPARE(shown, (QStringList{"Removing reloc section...", "Reloc section removed", "Realigning PE...",
                                 "PE realigned", "Rebuilding PE header...", "PE header rebuilded"}));
    uint64_t fa = 0;
    QVERIFY(ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "FileAlignment", fa));
    QCOMPARE(fa, quint64(4096));

    // Nothing checked: the list empties and nothing changes.
    dlg.realignBox()->click();
    dlg.removeRelocBox()->click();
    dlg.rebuildHeaderBox()->click();
    const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
    QTest::mouseClick(dlg.rebuildButton(), Qt::LeftButton);
    // The result list is emptied at the start of each run, so a run with nothing ticked leaves it
    // empty.
    QCOMPARE(dlg.resultList()->model()->rowCount(), 0);
    QVERIFY(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()) == before);
}

void SectionDlgsTest::failedRebuildStepShowsItsReason() {
    sectiontest::Image dll = sectiontest::ThreeSections();
    // 0x2000 is the DLL flag in the file header's characteristics. A DLL keeps its relocations, so
    // the removal step fails.
    dll.fileCharacteristics |= 0x2000;
    PeFile pe;
    Load(pe, dll);
    test::TestPrompter prompter;
    CRebuildPEDlg dlg(std::make_unique<RebuilderPage>(pe));
    dlg.removeRelocBox()->click();
    QTest::mouseClick(dlg.rebuildButton(), Qt::LeftButton);
    QStringList shown;
    for (int r = 0; r < dlg.resultList()->model()->rowCount(); ++r)
        shown << dlg.resultList()->model()->index(r, 0).data().toString();
    // A failed step writes its failure line and the later steps still run. The reason goes into
    // one error box, and the section count stays at 3.
    QCOMPARE(shown, (QStringList{"Removing reloc section...", "Cannot remove reloc section",
                                 "Rebuilding PE header...", "PE header rebuilded"}));
    QCOMPARE(
        prompter.messages,
        QStringList{"Error: Cannot remove reloc section: the image is a DLL, which keeps its relocations"});
    QCOMPARE(GetNumberOfSections(pe).value_or(0), 3);

    // A rebuild whose steps all succeed shows no box.
    dlg.removeRelocBox()->click();
    QTest::mouseClick(dlg.rebuildButton(), Qt::LeftButton);
    // The second run only rebuilds the header, which succeeds, so no message is added to the
    // earlier one.
    QCOMPARE(prompter.messages.size(), 1);
}

VORLITH_GUI_TEST(SectionDlgsTest)
#include "SectionDlgsTest.moc"
