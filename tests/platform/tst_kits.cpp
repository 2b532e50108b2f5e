// Scripted pop-ups, the editable combo box kit and the small utilities.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <vector>

#include "combo.h"
#include "popup.h"
#include "testform.h"
#include "util.h"

using namespace testform;

namespace {

// Count is a plain function without an object of its own, so it keeps its tally here. comboKit
// sets it to zero before installing the callback.
int g_commits = 0;
// Commits and value changes share one counter. The total of 1 expected after typing and Return
// therefore also rules out that one entry is reported as both.
int Count(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit || event == ui::kEventValueChanged) ++g_commits;
    return 0;
}

// Finds the combo through its object name below any top-level widget, so the test can send real
// key strokes to it. Null means no such widget exists yet, and the caller checks for that.
QComboBox* IpCombo() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* c = top->findChild<QComboBox*>(QStringLiteral("IPcombo"))) return c;
    return nullptr;
}

}  // namespace

class TestKits : public QObject {
    Q_OBJECT

private slots:
    void messageAndConfirm() {
        ui::testing::ScriptedPopups script;
        script.AnswerYes();
        script.AnswerNo();
        // A message takes nothing from the queue: the Yes queued first is still there for the
        // confirmation on the next line, which returns 1.
        QCOMPARE(ui::MessagePopup("Attention !!!", "Incompatible hardware detected!\n\xB5"), 0);
        QCOMPARE(ui::ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?"), 1);
        QCOMPARE(ui::ConfirmPopup("ATTENTION!", "again"), 0);
        QCOMPARE(ui::ConfirmPopup("ATTENTION!", "unanswered"), 0);  // nothing queued: no
        const auto& shown = script.Shown();
        QCOMPARE(int(shown.size()), 4);
        QVERIFY(shown[0].kind == ui::testing::PopupKind::Message);
        // Titles and texts are compared as bytes, so the single byte B5 has to come back
        // undecoded.
        QCOMPARE(QByteArray(shown[0].title.c_str()), QByteArray("Attention !!!"));
        QCOMPARE(QByteArray(shown[0].text.c_str()), QByteArray("Incompatible hardware detected!\n\xB5"));
        QVERIFY(shown[1].kind == ui::testing::PopupKind::Confirm);
        QCOMPARE(QByteArray(shown[1].text.c_str()), QByteArray("Parameter-File already exists - overwrite ?"));
        // Two answers were queued and two confirmations used them. The third found the queue
        // empty, which counts as no.
        QCOMPARE(int(script.PendingAnswers()), 0);
    }

    void fileSelection_data() {
        QTest::addColumn<QString>("answer");  // "cancel", "yes" (wrong kind) or a path
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("restrict");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("path");  // expected, relative to the dialog's folder

        // Existing or new is judged against a folder in which fileSelection has put old.ini and
        // nothing else.
        QTest::newRow("existing file") << "old.ini" << "*.ini" << true << int(ui::kFileExisting) << "old.ini";
        QTest::newRow("new name") << "new.ini" << "*.ini" << true << int(ui::kFileNewName) << "new.ini";
        // The restricted filter supplies the missing extension, so RECORD with *.dat comes back as
        // RECORD.dat.
        QTest::newRow("extension added") << "RECORD" << "*.dat" << true << int(ui::kFileNewName) << "RECORD.dat";
        // The extension is matched without regard to case, or the result would be old.INI.ini.
        // That it counts as a new name relies on a file system that tells old.INI from old.ini.
        QTest::newRow("extension of another case kept") << "old.INI" << "*.ini" << true << int(ui::kFileNewName)
                                                        << "old.INI";
        QTest::newRow("not restricted") << "info" << "*.ini" << false << int(ui::kFileNewName) << "info";
        QTest::newRow("cancelled") << "cancel" << "*.ini" << true << int(ui::kFileCancelled) << "";
        // A Yes cannot answer a file dialog. The dialog ends as cancelled and the Yes stays
        // queued, which the last check of fileSelection looks at.
        QTest::newRow("answer of another kind") << "yes" << "*.ini" << true << int(ui::kFileCancelled) << "";
    }

    void fileSelection() {
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(bool, restrict);
        QFETCH(int, result);
        QFETCH(QString, path);
        QTemporaryDir dir;
        QFile old(dir.filePath("old.ini"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();

        ui::testing::ScriptedPopups script;
        // The words cancel and yes select other kinds of answer. Any other row text is passed on
        // as the file name.
        if (answer == "cancel")
            script.AnswerCancel();
        else if (answer == "yes")
            script.AnswerYes();
        else
            script.AnswerFile(answer.toStdString());
        // Named variables keep the bytes alive while the call uses the pointers from constData.
        const QByteArray d = dir.path().toLocal8Bit(), f = filter.toLatin1();
        char out[512];
        QCOMPARE(ui::FileSelectPopup(d.constData(), "DURAX-TBpara.ini", f.constData(), "DURAX-TB-Series Parameter-File",
                                     "OK", restrict, true, true, out, int(sizeof out)),
                 result);
        // The buffer starts uninitialised, so for a cancelled dialog the call itself has to write
        // the empty string expected here.
        QCOMPARE(QString::fromLocal8Bit(out), path.isEmpty() ? QString() : QDir(dir.path()).filePath(path));
        QCOMPARE(int(script.Shown().size()), 1);
        const auto& s = script.Shown()[0];
        QVERIFY(s.kind == ui::testing::PopupKind::FileSelect);
        QCOMPARE(QString::fromStdString(s.defaultName), QString("DURAX-TBpara.ini"));
        QCOMPARE(QString::fromStdString(s.buttonLabel), QString("OK"));
        // One answer was queued per row. It is used up unless it was of the wrong kind.
        QCOMPARE(int(script.PendingAnswers()), answer == "yes" ? 1 : 0);
    }

    // The script created last receives the pop-ups. When it goes out of scope the outer one takes
    // over again, with its own record and queue.
    void scriptsNest() {
        ui::testing::ScriptedPopups outer;
        {
            ui::testing::ScriptedPopups inner;
            inner.AnswerYes();
            QCOMPARE(ui::ConfirmPopup("t", "inner"), 1);
        }
        QCOMPARE(ui::MessagePopup("t", "outer"), 0);
        // The inner confirmation is absent from this record, so 1 stands for the message alone.
        QCOMPARE(int(outer.Shown().size()), 1);
        char out[4];
        QCOMPARE(ui::FileSelectPopup("", "", "*.ini", "", "", true, true, true, nullptr, 0), ui::kErrArgument);
        // A real buffer with size 0 is refused as well, since it has no room even for the
        // terminating zero.
        QCOMPARE(ui::FileSelectPopup("", "", "*.ini", "", "", true, true, true, out, 0), ui::kErrArgument);
    }

    // One long sequence: every stage works on the list, text and counter left by the stage before,
    // so the order of the blocks matters.
    void comboKit() {
        Panels p;
        QVERIFY(p.ok());
        g_commits = 0;
        QCOMPARE(ui::InstallCtrlCallback(p.connect, kIpCombo, Count, nullptr), ui::kOk);
        QCOMPARE(ui::Combo_NewComboBox(p.connect, kIpCombo), ui::kOk);
        // The callback is already installed at this point, so the later check for zero commits
        // also shows that setting a value from the program does not call it.
        QCOMPARE(ui::SetCtrlVal(p.connect, kIpCombo, "192.168.0.7"), ui::kOk);

        // The list of recent addresses, newest first, at most ten, as the IP field keeps it.
        for (int i = 0; i < 12; ++i) {
            const QByteArray ip = QByteArray("10.0.0.") + QByteArray::number(i);
            int at = 0;
            QCOMPARE(ui::Combo_GetIndexFromValue(p.connect, kIpCombo, &at, ip.constData()), ui::kOk);
            // A value that is not listed is no error: the call returns kOk and reports index -1.
            // Starting at 0 proves that the call wrote it.
            QCOMPARE(at, -1);
            QCOMPARE(ui::Combo_InsertComboItem(p.connect, kIpCombo, 0, ip.constData()), ui::kOk);
            int n = 0;
            QCOMPARE(ui::Combo_GetComboAttribute(p.connect, kIpCombo, ui::kComboItemCount, &n), ui::kOk);
            if (n >= 11) QCOMPARE(ui::Combo_DeleteComboItem(p.connect, kIpCombo, 10, -1), ui::kOk);
        }
        int n = 0, at = 0;
        QCOMPARE(ui::Combo_GetComboAttribute(p.connect, kIpCombo, ui::kComboItemCount, &n), ui::kOk);
        QCOMPARE(n, 10);
        char text[32];
        QCOMPARE(ui::Combo_GetValueFromIndex(p.connect, kIpCombo, 0, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("10.0.0.11"));
        QCOMPARE(ui::Combo_GetValueFromIndex(p.connect, kIpCombo, 9, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("10.0.0.2"));
        QCOMPARE(ui::Combo_GetIndexFromValue(p.connect, kIpCombo, &at, "10.0.0.5"), ui::kOk);
        // With the newest first, the index is 11 minus the last number of the address: 11 - 5 = 6.
        QCOMPARE(at, 6);
        // Moving an entry to the top.
        QCOMPARE(ui::Combo_DeleteComboItem(p.connect, kIpCombo, at, 1), ui::kOk);
        QCOMPARE(ui::Combo_InsertComboItem(p.connect, kIpCombo, 0, "10.0.0.5"), ui::kOk);
        QCOMPARE(ui::Combo_GetIndexFromValue(p.connect, kIpCombo, &at, "10.0.0.5"), ui::kOk);
        QCOMPARE(at, 0);

        // None of this touched the typed text or called the callback.
        QCOMPARE(ui::GetCtrlVal(p.connect, kIpCombo, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("192.168.0.7"));
        QCOMPARE(g_commits, 0);

        // Typing a prefix of a listed address keeps what was typed.
        QComboBox* c = IpCombo();
        QVERIFY(c);
        QCOMPARE(ui::DisplayPanel(p.connect), ui::kOk);
        QCOMPARE(ui::DisplayPanel(p.main), ui::kOk);
        // Key strokes need an active window with the focus in the combo, so activation is
        // requested and waited for before SetActiveCtrl.
        QApplication::setActiveWindow(c->window());
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        QCOMPARE(ui::SetActiveCtrl(p.connect, kIpCombo), ui::kOk);
        QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c, "10.0.0.1");
        QTest::keyClick(c, Qt::Key_Return);
        QCOMPARE(ui::GetCtrlVal(p.connect, kIpCombo, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("10.0.0.1"));
        QCOMPARE(g_commits, 1);

        int visible = 1;
        QCOMPARE(ui::Combo_SetComboAttribute(p.connect, kIpCombo, ui::kComboVisible, 0), ui::kOk);
        QCOMPARE(ui::Combo_GetComboAttribute(p.connect, kIpCombo, ui::kComboVisible, &visible), ui::kOk);
        QCOMPARE(visible, 0);
        QCOMPARE(ui::Combo_SetComboAttribute(p.connect, kIpCombo, ui::kComboFrameColor, 0xE0E0E0), ui::kOk);
        // The item count can be read but not set: it follows from inserting and deleting.
        QCOMPARE(ui::Combo_SetComboAttribute(p.connect, kIpCombo, ui::kComboItemCount, 3), ui::kErrAttribute);
        // Ten entries give the indexes 0 to 9, so 10 is the first one out of range. It also shows
        // that Return did not add the typed address to the list.
        QCOMPARE(ui::Combo_DeleteComboItem(p.connect, kIpCombo, 10, 1), ui::kErrIndex);
        QCOMPARE(ui::Combo_GetValueFromIndex(p.connect, kIpCombo, 10, text, int(sizeof text)), ui::kErrIndex);
        QCOMPARE(QByteArray(text), QByteArray());
        QCOMPARE(ui::Combo_NewComboBox(p.connect, kTextLog), ui::kErrWidgetType);

        QCOMPARE(ui::Combo_DiscardComboBox(p.connect, kIpCombo), ui::kOk);
        QCOMPARE(ui::Combo_GetComboAttribute(p.connect, kIpCombo, ui::kComboItemCount, &n), ui::kOk);
        // Discarding the kit clears the list, while the control and its typed text remain usable,
        // as the next two checks show.
        QCOMPARE(n, 0);
        QCOMPARE(ui::GetCtrlVal(p.connect, kIpCombo, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("10.0.0.1"));
    }

    void linFit_data() {
        QTest::addColumn<std::vector<double>>("x");
        QTest::addColumn<std::vector<double>>("y");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("intercept");
        QTest::addColumn<double>("mse");

        // The calibration's start points: the line through both.
        const double s = (21960.0 - 7960.0) / (662.0 - 241.0);
        // Slope 14000 / 421 = 33.254 and intercept 7960 - 33.254 * 241 = -54.25. Two points lie
        // exactly on their line, so the error is 0.
        QTest::newRow("two calibration points") << std::vector<double>{241, 662} << std::vector<double>{7960, 21960}
                                                << int(ui::kOk) << s << 7960.0 - s * 241.0 << 0.0;
        QTest::newRow("through the origin") << std::vector<double>{0, 662} << std::vector<double>{0, 21960}
                                            << int(ui::kOk) << 21960.0 / 662.0 << 0.0 << 0.0;
        // The large x values make sums of squares lose digits when they are subtracted. The
        // intercept lies far off too, at 1.5 - 40000 = -39998.5.
        QTest::newRow("exact line, far from 0") << std::vector<double>{16000, 16001, 16002, 16003}
                                                << std::vector<double>{1.5, 4.0, 6.5, 9.0} << int(ui::kOk) << 2.5
                                                << 1.5 - 2.5 * 16000 << 0.0;
        // Means are 1.5 and 1, so the slope is 2 / 5 = 0.4 and the intercept 1 - 0.6 = 0.4. The
        // residuals -0.4, 1.2, -1.2 and 0.4 have squares adding up to 3.2. Divided by the 4
        // points, not by n - 2, that gives 0.8.
        QTest::newRow("scattered") << std::vector<double>{0, 1, 2, 3} << std::vector<double>{0, 2, 0, 2}
                                   << int(ui::kOk) << 0.4 << 0.4 << 0.8;
        // Equal x values have no spread, so no slope exists. The call must report this and still
        // set all three results to 0.
        QTest::newRow("one x only") << std::vector<double>{5, 5} << std::vector<double>{1, 2}
                                    << int(ui::kErrArgument) << 0.0 << 0.0 << 0.0;
        QTest::newRow("one point") << std::vector<double>{5} << std::vector<double>{1} << int(ui::kErrArgument)
                                   << 0.0 << 0.0 << 0.0;
    }

    void linFit() {
        QFETCH(std::vector<double>, x);
        QFETCH(std::vector<double>, y);
        QFETCH(int, status);
        QFETCH(double, slope);
        QFETCH(double, intercept);
        QFETCH(double, mse);
        // No row expects -1, so a result the call leaves unwritten is noticed, also in the error
        // rows.
        double a = -1, b = -1, e = -1;
        QCOMPARE(ui::LinFit(x.data(), y.data(), int(x.size()), &a, &b, &e), status);
        QVERIFY2(std::fabs(a - slope) < 1e-9 * std::max(1.0, std::fabs(slope)), qPrintable(QString::number(a)));
        // The tolerance is wider than for the slope because a slope error is multiplied by the
        // distance of the data from 0, about 16000 in one row.
        QVERIFY2(std::fabs(b - intercept) < 1e-6 * std::max(1.0, std::fabs(intercept)), qPrintable(QString::number(b)));
        QVERIFY2(std::fabs(e - mse) < 1e-9, qPrintable(QString::number(e)));
    }

    void shift_data() {
        QTest::addColumn<int>("by");
        QTest::addColumn<std::vector<double>>("expected");
        QTest::newRow("one towards the end") << 1 << std::vector<double>{0, 1, 2, 3, 4, 5, 6};
        // A negative count moves values towards the start: the first output is the fourth input,
        // and the three places freed at the end become 0.
        QTest::newRow("one sample of 3 towards the start") << -3 << std::vector<double>{4, 5, 6, 7, 0, 0, 0};
        QTest::newRow("none") << 0 << std::vector<double>{1, 2, 3, 4, 5, 6, 7};
        // A shift longer than the seven values must not read outside the array. Nothing is left to
        // copy, so the output is all zeros.
        QTest::newRow("all out") << -9 << std::vector<double>{0, 0, 0, 0, 0, 0, 0};
    }

    void shift() {
        QFETCH(int, by);
        QFETCH(std::vector<double>, expected);
        const std::vector<double> in{1, 2, 3, 4, 5, 6, 7};
        std::vector<double> out(in.size(), -1);
        QCOMPARE(ui::Shift(in.data(), out.data(), int(in.size()), by), ui::kOk);
        QCOMPARE(out, expected);
        // With source and target the same, the copying direction matters: moving by +1 from the
        // front would spread the first value over the whole array.
        std::vector<double> same = in;  // in place, as the roll history does
        QCOMPARE(ui::Shift(same.data(), same.data(), int(same.size()), by), ui::kOk);
        QCOMPARE(same, expected);
    }

    void rounding_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rounded");
        // This is the intercept that the two calibration points give in linFit.
        QTest::newRow("offset -54.25") << -54.25 << -54.0;
        QTest::newRow("half up") << 2.5 << 3.0;
        // Halves go away from zero on both sides. Rounding to the even neighbour would give 2 and
        // -2 for these two rows.
        QTest::newRow("half down") << -2.5 << -3.0;
        QTest::newRow("just below half") << 20.49 << 20.0;
    }

    void rounding() {
        QFETCH(double, x);
        QFETCH(double, rounded);
        QCOMPARE(ui::RoundRealToNearestInteger(x), rounded);
    }

    void dateAndTime() {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so month 10 is November and the date
        // reads 11-08-2016, month first.
        t.tm_year = 2016 - 1900;
        t.tm_mon = 10;
        t.tm_mday = 8;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        QCOMPARE(QString::fromStdString(ui::FormatDate(t)), QString("11-08-2016"));
        QCOMPARE(QString::fromStdString(ui::FormatTime(t)), QString("09:05:03"));
        // The current date and time change from run to run, so only their form is checked.
        QVERIFY(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}$").match(QString::fromStdString(ui::DateStr())).hasMatch());
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(QString::fromStdString(ui::TimeStr())).hasMatch());
    }
};

QTEST_MAIN(TestKits)
#include "tst_kits.moc"
