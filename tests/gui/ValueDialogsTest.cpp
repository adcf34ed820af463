// The value dialogs: inputs, outputs, the accepted flag and the key rule.
#include "kit/ValueDialogs.h"
#include "editors/HeaderPages.h"
#include "gui/GuiSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace vorlith;
using namespace vorlith::test;

class ValueDialogsTest : public QObject {
    Q_OBJECT

    // Shows the dialog non-modally, as exec() would, and waits for it.
    void showNow(QDialog& dlg) {
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    }

  private slots:
    void getValueTextAndOk() {
        CGetValueDlg dlg;
        dlg.setCaption(QString(120, QLatin1Char('c')));
        // A 120-character caption ends up as a 99-character title.
        QCOMPARE(dlg.windowTitle().size(), 99);
        QVERIFY(
            dlg.findChild<QLabel*>()->text() ==
            QStringLiteral("Put a space and a d(ec) or an h(ex) after the number (if you have to enter one) "
                           "to specify the type (e.g. \"123 d\") . By default numbers are considered hex."));
        showNow(dlg);
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton); // empty: nothing happens
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.isAccepted());
        QTest::keyClicks(dlg.edit(), QString(250, QLatin1Char('7')));
        QTest::keyClick(dlg.edit(), Qt::Key_Return);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible()); // Enter and Escape are not Ok and Cancel
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.isAccepted());
        QCOMPARE(dlg.text(), QString(199, QLatin1Char('7')));
    }

    void getValueCancel() {
        CGetValueDlg dlg;
        showNow(dlg);
        QTest::keyClicks(dlg.edit(), QStringLiteral("123 d"));
        QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.isAccepted());
        // Closing the window, like Cancel, leaves the dialog not accepted, even though the edit
        // has text.
        CGetValueDlg closed;
        showNow(closed);
        QTest::keyClicks(closed.edit(), QStringLiteral("1"));
        closed.close();
        QVERIFY(!closed.isAccepted());
    }

    void optionSelection_data() {
        QTest::addColumn<quint64>("current");
        QTest::addColumn<QString>("selected");
        // The current value selects its name: 0x8664 and 0x014C are listed, and 0, being unlisted,
        // falls back to entry 0.
        QTest::newRow("AMD64") << quint64(0x8664) << "AMD64 (K8)";
        QTest::newRow("Intel 386") << quint64(0x014C) << "Intel 386";
        QTest::newRow("unlisted") << quint64(0) << "Unknown value";
    }

    void optionSelection() {
        QFETCH(quint64, current);
        QFETCH(QString, selected);
        CGetOptionDlg dlg;
        dlg.setCaption(QStringLiteral("Set Machine"));
        dlg.setOptions(MachineNames, current);
        QCOMPARE(dlg.combo()->itemText(0), QStringLiteral("Unknown value"));
        QCOMPARE(dlg.combo()->itemText(1), QStringLiteral("Intel 386"));
        // "Unknown value" comes first in the combo, ahead of the names, which makes 28 entries in
        // all. The combo accepts no typed text.
        QCOMPARE(dlg.combo()->count(), 28);
        QCOMPARE(dlg.combo()->currentText(), selected);
        QVERIFY(!dlg.combo()->isEditable());
    }

    void optionOk() {
        TestPrompter prompter;
        CGetOptionDlg dlg;
        // 0x1234 is unlisted, so "Unknown value" is selected, and Ok with it shows one "Invalid
        // value" message and keeps the dialog open.
        dlg.setOptions(MachineNames, 0x1234);
        showNow(dlg);
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(prompter.messages, QStringList{QStringLiteral("Vorlith: Invalid value")});
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.isAccepted());
        dlg.combo()->setCurrentIndex(dlg.combo()->findText(QStringLiteral("ALPHA64")));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QVERIFY(dlg.isAccepted());
        // The value now comes from the chosen name.
        QCOMPARE(dlg.value(), quint64(0x0284));
    }

    void flags() {
        CFlagsDlg dlg;
        dlg.setCaption(QStringLiteral("Characteristics"));
        dlg.setFlags(FileCharacteristicsFlags, 0x0142); // 0x0040 has no check box
        QListWidget* list = dlg.list();
        QCOMPARE(list->count(), 15);
        QCOMPARE(list->item(0)->text(), QStringLiteral("File is executable"));
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(9)->text(), QStringLiteral("32 bit word machine"));
        QCOMPARE(list->item(9)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(dlg.value(), quint64(0x0142)); // checking the items changed nothing
        showNow(dlg);
        list->item(9)->setCheckState(Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Checked);
        // The value follows the boxes before Ok is pressed: 0x0142 − 0x0100 + 0x2000 = 0x2042. The
        // unlisted 0x0040 survives the change.
        QCOMPARE(dlg.value(), quint64(0x2042));
        QTest::keyClick(list, Qt::Key_Return);
        // Return in the list does not close the dialog; only the button does.
        QVERIFY(dlg.isVisible());
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QVERIFY(dlg.isAccepted());
        QCOMPARE(dlg.value(), quint64(0x2042));
    }

    void flagsCancel() {
        CFlagsDlg dlg;
        dlg.setFlags(DllCharacteristicsFlags, 0x8140);
        // With 0x8140, item 3 is checked and item 0 is not, and Cancel leaves the dialog not
        // accepted.
        QCOMPARE(dlg.list()->item(3)->checkState(), Qt::Checked);
        QCOMPARE(dlg.list()->item(0)->checkState(), Qt::Unchecked);
        showNow(dlg);
        QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg.isAccepted());
    }
};

VORLITH_GUI_TEST(ValueDialogsTest)
#include "ValueDialogsTest.moc"
