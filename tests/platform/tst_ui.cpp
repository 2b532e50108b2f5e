// Panels, controls, callbacks, values, attributes, rings, text boxes and the
// run loop of the widget layer, on a small form of the program's shape.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <vector>

#include "testform.h"
#include "ui.h"

using namespace testform;

namespace {

// Drives the ui:: calls by panel handle and control id and checks them against the Qt widgets
// behind them; simulated mouse and key input is checked the other way, against the callbacks it
// sets off. Callbacks report through Record into the global g_seen, which init() empties before a
// test, and tests clear it again before a step they want to see alone. Codes() turns the recorded
// order into a string such as "3,2,1" for comparison. Tests that need a form build their own
// Panels, find widgets by object name through Widget() and go from control id to page with
// PanelOf().
struct Seen {
    int panel, control, event, data1;
};
// Filled in call order, so an index is the position in the event sequence. It is global because
// the callbacks here are installed with a null data pointer and have no other place to report to.
std::vector<Seen> g_seen;

// Returning 0 lets the event go on to the widget; swallowedPressStopsTheButton shows what a return
// of 1 does. The callback data and the second event value are not kept.
int Record(int panel, int control, int event, void*, int data1, int) {
    g_seen.push_back({panel, control, event, data1});
    return 0;
}

// Event codes seen, without key presses unless asked for.
QString Codes(bool withKeys = false) {
    // An empty list joins to an empty string, which is how tests state that no callback ran. Key
    // presses are dropped by default because typing would mix their code, 7, in among the value
    // and commit codes.
    QStringList l;
    for (const Seen& s : g_seen)
        if (withKeys || s.event != ui::kEventKeyPress) l << QString::number(s.event);
    return l.join(',');
}

// The first match wins, and windows that are not shown are searched too, so a form left over from
// an earlier test could be found instead of the current one. A null result serves as proof that a
// panel is gone.
QWidget* Widget(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String(name)) return top;
        if (QWidget* w = top->findChild<QWidget*>(QLatin1String(name))) return w;
    }
    return nullptr;
}

// Shows the main window as the active window so that focus moves for real.
void Show(const Panels& p) {
    // The window has to be displayed before it can be made active, and without an active window no
    // control gets the keyboard focus.
    ui::DisplayPanel(p.main);
    QWidget* w = Widget("MainPanel");
    QApplication::setActiveWindow(w);
    // A failed check leaves only this helper; the calling test is marked as failed but runs on.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// The controls that InstallAll gives a callback. kTextHelp is left out, and lostFocus counts on
// that: with no callback on the text box, the event it sees can only come from the help panel.
const int kAllControls[] = {kBtnRun,   kToggZoom,  kSwitchMm,   kNumValue,  kLedOut,  kTextStatus,
                            kGraphRoll, kGraphBar, kDecoMaxMin, kDropMode,  kNumTeach, kNumSlope,
                            kSlidePower, kStringPort, kRbtRam,  kIpCombo,   kTextLog};

// Relies on the numeric order of the ids: kDropMode up to kIpCombo belongs to the eval page,
// kIpCombo up to kTextHelp to the connect page, and what remains, apart from kTextHelp, to the
// main panel. kNumTeach, for example, falls in the first range. A new id has to be numbered inside
// the range of its page, or tests will address it through the wrong handle.
int PanelOf(const Panels& p, int id) {
    if (id >= kIpCombo && id < kTextHelp) return p.connect;
    if (id >= kDropMode && id < kIpCombo) return p.eval;
    return id == kTextHelp ? p.help : p.main;
}

void InstallAll(const Panels& p) {
    for (int id : kAllControls) QCOMPARE(ui::InstallCtrlCallback(PanelOf(p, id), id, Record, nullptr), ui::kOk);
}

}  // namespace

// Qt Test runs the private slots as tests, except init() and the functions ending in _data, which
// prepare them. Tests should not depend on one another, since any of them can be run by name.
class TestUi : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well, so a row sees its own events only.
    void init() { g_seen.clear(); }

    void panelsAndPages() {
        Panels p;
        QVERIFY(p.ok());
        QVERIFY(p.main != p.help);
        QVERIFY(p.eval != p.connect);
        int again = 0;
        QCOMPARE(ui::GetPanelHandleFromTabPage(p.main, kTabMain, 1, &again), ui::kOk);
        QCOMPARE(again, p.connect);
        // The tab control has pages 0 and 1, so 2 is the first index out of range.
        QCOMPARE(ui::GetPanelHandleFromTabPage(p.main, kTabMain, 2, &again), ui::kErrIndex);
        QCOMPARE(ui::GetPanelHandleFromTabPage(p.main, kBtnRun, 0, &again), ui::kErrWidgetType);

        // HelpPanel is the frame inside MainPanel, taken from the same widget tree, and hidden.
        QWidget* help = Widget("HelpPanel");
        QVERIFY(help && help->parentWidget() == Widget("MainPanel"));
        // Starts at the opposite of the expected 0, so a call that leaves the output untouched
        // fails the check.
        int visible = 1;
        QCOMPARE(ui::GetPanelAttribute(p.help, ui::kPanelVisible, &visible), ui::kOk);
        QCOMPARE(visible, 0);
        QCOMPARE(ui::DisplayPanel(p.help), ui::kOk);
        QCOMPARE(ui::GetPanelAttribute(p.help, ui::kPanelVisible, &visible), ui::kOk);
        QCOMPARE(visible, 1);

        // A control is looked up inside the panel handle given.
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 3), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.connect, kNumTeach, 3), ui::kErrControl);
        QCOMPARE(ui::SetCtrlVal(p.help, kTextHelp, "help"), ui::kOk);

        int page = -1;
        QCOMPARE(ui::SetActiveTabPage(p.main, kTabMain, 1), ui::kOk);
        QCOMPARE(ui::GetActiveTabPage(p.main, kTabMain, &page), ui::kOk);
        QCOMPARE(page, 1);
        // Displaying the panel of a tab page brings that page to the front: eval is page 0, so the
        // active page goes from 1 back to 0.
        QCOMPARE(ui::DisplayPanel(p.eval), ui::kOk);
        QCOMPARE(ui::GetActiveTabPage(p.main, kTabMain, &page), ui::kOk);
        QCOMPARE(page, 0);
        QCOMPARE(ui::SetActiveTabPage(p.main, kTabMain, 5), ui::kErrIndex);

        // Discarding the main panel forgets its children's handles as well.
        const int main = p.main, help2 = p.help, eval = p.eval;
        QCOMPARE(ui::DiscardPanel(main), ui::kOk);
        p.main = 0;
        QVERIFY(!Widget("MainPanel"));
        QCOMPARE(ui::HidePanel(help2), ui::kErrPanel);
        QCOMPARE(ui::SetCtrlVal(eval, kNumTeach, 3), ui::kErrPanel);
    }

    void loadFailures_data() {
        QTest::addColumn<QByteArray>("content");  // null: no file at all
        QTest::addColumn<int>("resource");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        // The broken forms are cut or renamed copies of the good one, so a row fails for the one
        // change made to it.
        QByteArray form(kFormText);
        // A default QByteArray is null and not merely empty; loadFailures tells by isNull() that
        // no file is to be written.
        QTest::newRow("missing file") << QByteArray() << 1 << int(ui::kErrFile) << "does not exist";
        QTest::newRow("not a form") << QByteArray("this is no form\n") << 1 << int(ui::kErrForm) << "cannot load";
        // Ends the text just before the tab control, which leaves the elements around it unclosed.
        QTest::newRow("cut off") << form.left(form.indexOf("<widget class=\"QTabWidget\"")) << 1
                                 << int(ui::kErrForm) << "cannot load";
        QTest::newRow("root misnamed") << QByteArray(form).replace("name=\"MainPanel\"", "name=\"Other\"") << 1
                                       << int(ui::kErrForm) << "has no panel MainPanel";
        // Resource 2 asks for HelpPanel. The main panel is still present, so the form itself is
        // readable and only the requested panel is absent.
        QTest::newRow("no help panel") << QByteArray(form).replace("name=\"HelpPanel\"", "name=\"Frame\"") << 2
                                       << int(ui::kErrForm) << "has no panel HelpPanel";
        // The form is good here; the id alone is refused, so the message names the id and not the
        // file.
        QTest::newRow("unknown resource") << form << 7 << int(ui::kErrArgument) << "resource id 7";
    }

    void loadFailures() {
        QFETCH(QByteArray, content);
        QFETCH(int, resource);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // filePath() only composes a name inside the fresh directory and creates nothing, so
        // absent.uir does not exist.
        const QString path = content.isNull() ? dir.filePath("absent.uir") : Write(dir, "form.uir", content);
        // LoadPanel returns an error code in the place where a handle is expected, so callers have
        // to test the result before using it as one.
        QCOMPARE(ui::LoadPanel(0, path.toLocal8Bit().constData(), resource), status);
        const QString why = QString::fromLocal8Bit(ui::LastLoadError());
        QVERIFY2(why.contains(message), qPrintable(why));
        QVERIFY2(resource == 7 || why.contains(path), qPrintable(why));
    }

    // Reading the codes: 3 is a left press, 5 a right click, 4 and 6 are left and right double
    // clicks, 2 accompanies a changed value and 1 is the commit. Order matters: a toggle reports
    // press, new value, then commit, while a push button holds no value and goes straight from 3
    // to 1.
    void userGestures_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("events");

        QTest::newRow("button click") << int(kBtnRun) << "click" << "3,1";
        QTest::newRow("button right click") << int(kBtnRun) << "right" << "5";
        QTest::newRow("toggle click") << int(kToggZoom) << "click" << "3,2,1";
        QTest::newRow("switch click") << int(kSwitchMm) << "click" << "3,2,1";
        QTest::newRow("radio click") << int(kRbtRam) << "click" << "3,2,1";
        QTest::newRow("ring key down") << int(kDropMode) << "down" << "2,1";
        QTest::newRow("ring right click") << int(kDropMode) << "right" << "5";
        QTest::newRow("spin arrow key") << int(kNumTeach) << "up" << "2,1";
        // The typed digit and Enter together give one change and one commit, the same pair as a
        // single arrow key.
        QTest::newRow("spin typed, Enter") << int(kNumTeach) << "type+enter" << "2,1";
        QTest::newRow("spin right click") << int(kNumTeach) << "right" << "5";
        QTest::newRow("real spin arrow key") << int(kNumSlope) << "up" << "2,1";
        QTest::newRow("slider key") << int(kSlidePower) << "right key" << "2,1";
        // Text fields do not report 2 for typed characters, unlike spin boxes; only the commit on
        // Enter arrives.
        QTest::newRow("string typed, Enter") << int(kStringPort) << "type+enter" << "1";
        // Enter commits even when nothing was typed. Leaving the field is stricter: lostFocus
        // expects a commit there only after a change.
        QTest::newRow("string Enter, no change") << int(kStringPort) << "enter" << "1";
        QTest::newRow("combo typed, Enter") << int(kIpCombo) << "type+enter" << "1";
        QTest::newRow("decoration double click") << int(kDecoMaxMin) << "double" << "4";
        QTest::newRow("decoration right double click") << int(kDecoMaxMin) << "right double" << "6";
        QTest::newRow("indicator right click") << int(kNumValue) << "right" << "5";
        QTest::newRow("graph right click") << int(kGraphRoll) << "right" << "5";
    }

    void userGestures() {
        QFETCH(int, control);
        QFETCH(QString, gesture);
        QFETCH(QString, events);
        Panels p;
        QVERIFY(p.ok());
        InstallAll(p);
        const int panel = PanelOf(p, control);
        QWidget* w = nullptr;
        // Goes from the id to the object name through the form's own control table, so a row needs
        // the id only. An id not in the table leaves w null and fails the next check.
        for (const ui::ControlEntry& e : kControls)
            if (e.id == control) w = Widget(e.objectName);
        QVERIFY(w);

        if (gesture == "click") {
            // Left edge: a check box takes clicks on its indicator only.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        } else if (gesture == "right") {
            QTest::mouseClick(w, Qt::RightButton);
        } else if (gesture == "double") {
            QTest::mouseDClick(w, Qt::LeftButton);
        } else if (gesture == "right double") {
            QTest::mouseDClick(w, Qt::RightButton);
        } else if (gesture == "down") {
            QTest::keyClick(w, Qt::Key_Down);
        } else if (gesture == "up") {
            QTest::keyClick(w, Qt::Key_Up);
        } else if (gesture == "right key") {
            QTest::keyClick(w, Qt::Key_Right);
        } else if (gesture == "type+enter") {
            // Ctrl+A selects the old content so that the 7 replaces it instead of being added to
            // it.
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w, "7");
            QTest::keyClick(w, Qt::Key_Return);
        } else if (gesture == "enter") {
            QTest::keyClick(w, Qt::Key_Return);
        }
        QCOMPARE(Codes(), events);
        // The order alone does not show who reported; this makes sure that no other control or
        // panel contributed an event.
        for (const Seen& s : g_seen) {
            QCOMPARE(s.panel, panel);
            QCOMPARE(s.control, control);
        }
        // Toggle, switch and radio button go from off to on with one click, so the last event, the
        // commit, carries 1. The comparison of codes above has already shown that the list is not
        // empty, which back() requires.
        if (gesture == "click" && control != kBtnRun) QCOMPARE(g_seen.back().data1, 1);  // the new value
    }

    void keyPressCarriesTheKey() {
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::InstallCtrlCallback(p.eval, kStringPort, Record, nullptr), ui::kOk);
        QTest::keyClick(Widget("StringPort"), Qt::Key_X);
        // Key presses are asked for here. One typed character gives one 7 and no 2 or 1, because a
        // string control commits later, on Enter or when it is left.
        QCOMPARE(Codes(true), QString("7"));
        QCOMPARE(g_seen[0].data1, int(Qt::Key_X));
    }

    void swallowedPressStopsTheButton() {
        Panels p;
        QVERIFY(p.ok());
        // Records first and swallows afterwards, so the press still shows up in the list. Only the
        // left press is refused; other events pass.
        auto swallow = [](int panel, int control, int event, void* d, int d1, int d2) {
            Record(panel, control, event, d, d1, d2);
            return event == ui::kEventLeftClick ? 1 : 0;
        };
        QCOMPARE(ui::InstallCtrlCallback(p.main, kBtnRun, swallow, nullptr), ui::kOk);
        QTest::mouseClick(Widget("BTNRun"), Qt::LeftButton);
        // The same click gives "3,1" in userGestures. The commit is missing here because the
        // button never got the press and so was not clicked.
        QCOMPARE(Codes(), QString("3"));
    }

    void dimmedControlsAreSilent() {
        Panels p;
        QVERIFY(p.ok());
        // With callbacks on the other controls too, a click that ended up at one of them instead
        // of the dimmed button would be noticed.
        InstallAll(p);
        QCOMPARE(ui::SetCtrlAttribute(p.main, kBtnRun, ui::kAttrDimmed, 1), ui::kOk);
        QTest::mouseClick(Widget("BTNRun"), Qt::LeftButton);
        QTest::mouseClick(Widget("BTNRun"), Qt::RightButton);
        QCOMPARE(Codes(), QString());
    }

    // Covers direct changes and those that follow from another call, such as a ring losing its
    // current item or a value being clamped. Qt signals many of these just as it does a user's
    // action, so the layer has to keep them apart. A new setter that can move a value belongs in
    // this list.
    void valuesFromCodeCallNobody() {
        Panels p;
        QVERIFY(p.ok());
        InstallAll(p);
        QCOMPARE(ui::InstallPanelCallback(p.main, Record, nullptr), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.main, kToggZoom, 1), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.main, kSwitchMm, 1), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.eval, kRbtRam, 1), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.eval, kDropMode, 2), ui::kOk);
        QCOMPARE(ui::SetCtrlIndex(p.eval, kDropMode, 0), ui::kOk);
        QCOMPARE(ui::ClearListCtrl(p.eval, kDropMode), ui::kOk);
        // A QComboBox makes the first item inserted into an empty list current by itself; that
        // index change has to stay silent too.
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, -1, "A", 5), ui::kOk);
        // Set above the maximum of 10 that follows, so that the new limit really has to move the
        // value.
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 77), ui::kOk);
        QCOMPARE(ui::SetCtrlAttribute(p.eval, kNumTeach, ui::kAttrMaxValue, 10), ui::kOk);  // clamps the value
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumSlope, 2.5), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.eval, kSlidePower, 100), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.eval, kStringPort, "4000"), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.connect, kIpCombo, "10.0.0.1"), ui::kOk);
        QCOMPARE(ui::SetActiveTabPage(p.main, kTabMain, 1), ui::kOk);
        // Lets queued events run first, so a callback that came late would still be caught.
        ui::ProcessSystemEvents();
        QCOMPARE(Codes(true), QString());
    }

    // The type column picks the SetCtrlVal overload, and the result is then read back both as text
    // and as a number. The two can differ on purpose: a ring set to 2 reads as "CENTRE" in text
    // and as 2 in numbers.
    void values_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("type");  // how the value is set
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("text");  // GetCtrlVal as text
        QTest::addColumn<double>("number");    // GetCtrlVal as number; NaN: not a number

        const double nan = std::nan("");
        // Precision affects the text only: two decimals give "3.14", while the number read back is
        // still 3.14159.
        QTest::newRow("numeric, its precision") << int(kNumValue) << "double" << QByteArray("3.14159") << QByteArray("3.14") << 3.14159;
        QTest::newRow("numeric from int") << int(kNumValue) << "int" << QByteArray("7") << QByteArray("7.00") << 7.0;
        QTest::newRow("numeric from text") << int(kNumValue) << "text" << QByteArray("-2.5") << QByteArray("-2.50") << -2.5;
        // Any non-zero value lights the LED, and the state is kept as 0 or 1, so 5 reads back as
        // 1.
        QTest::newRow("LED on") << int(kLedOut) << "int" << QByteArray("5") << QByteArray("1") << 1.0;
        // The escape \xB5 ends at the m, which is not a hex digit. Followed by a letter from a to
        // f or a digit, it would swallow that character as well.
        QTest::newRow("text, micro sign") << int(kTextStatus) << "text" << QByteArray("5 \xB5m") << QByteArray("5 \xB5m") << nan;
        QTest::newRow("text from number") << int(kTextStatus) << "int" << QByteArray("42") << QByteArray("42") << 42.0;
        QTest::newRow("toggle") << int(kToggZoom) << "int" << QByteArray("1") << QByteArray("1") << 1.0;
        QTest::newRow("switch off") << int(kSwitchMm) << "double" << QByteArray("0") << QByteArray("0") << 0.0;
        QTest::newRow("ring by value") << int(kDropMode) << "int" << QByteArray("2") << QByteArray("CENTRE") << 2.0;
        QTest::newRow("ring by label") << int(kDropMode) << "text" << QByteArray("RIGHT") << QByteArray("RIGHT") << 1.0;
        // A whole-number spin box rounds a real value to the nearest integer and does not cut it:
        // 12.6 becomes 13, not 12.
        QTest::newRow("spin rounds") << int(kNumTeach) << "double" << QByteArray("12.6") << QByteArray("13") << 13.0;
        QTest::newRow("real spin") << int(kNumSlope) << "text" << QByteArray("1.5") << QByteArray("1.500") << 1.5;
        QTest::newRow("slider") << int(kSlidePower) << "int" << QByteArray("250") << QByteArray("250") << 250.0;
        QTest::newRow("string") << int(kStringPort) << "text" << QByteArray("502") << QByteArray("502") << 502.0;
        QTest::newRow("combo edit text") << int(kIpCombo) << "text" << QByteArray("10.0.0.1") << QByteArray("10.0.0.1") << nan;
    }

    void values() {
        QFETCH(int, control);
        QFETCH(QString, type);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, text);
        QFETCH(double, number);
        Panels p;
        QVERIFY(p.ok());
        const int panel = PanelOf(p, control);
        const QByteArray& in = input;
        if (type == "int")
            QCOMPARE(ui::SetCtrlVal(panel, control, in.toInt()), ui::kOk);
        else if (type == "double")
            QCOMPARE(ui::SetCtrlVal(panel, control, in.toDouble()), ui::kOk);
        else
            QCOMPARE(ui::SetCtrlVal(panel, control, in.constData()), ui::kOk);
        char buf[64];
        QCOMPARE(ui::GetCtrlVal(panel, control, buf, int(sizeof buf)), ui::kOk);
        QCOMPARE(QByteArray(buf), text);
        double d = 0;
        if (std::isnan(number)) {
            QCOMPARE(ui::GetCtrlVal(panel, control, &d), ui::kErrValue);
        } else {
            QCOMPARE(ui::GetCtrlVal(panel, control, &d), ui::kOk);
            QCOMPARE(d, number);
            int i = 0;
            QCOMPARE(ui::GetCtrlVal(panel, control, &i), ui::kOk);
            // The integer read rounds halves away from zero, as lround does: 1.5 gives 2 and -2.5
            // gives -3. A plain cast would give 1 and -2.
            QCOMPARE(i, int(std::lround(number)));
        }
    }

    void shownLooks() {
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::SetCtrlVal(p.main, kTextStatus, "1 \xB5m"), ui::kOk);
        // Callers pass single-byte text, while the label holds Unicode: byte 0xB5 must arrive as
        // U+00B5.
        QCOMPARE(qobject_cast<QLabel*>(Widget("TEXTstatus"))->text(), QString::fromUtf8("1 \u00B5m"));

        int bg = 0;
        QCOMPARE(ui::SetCtrlVal(p.main, kLedOut, 1), ui::kOk);
        QCOMPARE(ui::GetCtrlAttribute(p.main, kLedOut, ui::kAttrTextBgColor, &bg), ui::kOk);
        // The LED shows its state by its background colour, green when lit and dark grey when off,
        // so setting the value also changes what this attribute reads.
        QCOMPARE(bg, 0x00FF00);
        QCOMPARE(ui::SetCtrlVal(p.main, kLedOut, 0), ui::kOk);
        QCOMPARE(ui::GetCtrlAttribute(p.main, kLedOut, ui::kAttrTextBgColor, &bg), ui::kOk);
        QCOMPARE(bg, 0x404040);

        // A new precision shows the number again with it.
        QCOMPARE(ui::SetCtrlVal(p.main, kNumValue, 2.0 / 3.0), ui::kOk);
        // With no decimals 0.666... is rounded to "1"; cutting it off would show "0".
        QCOMPARE(ui::SetCtrlAttribute(p.main, kNumValue, ui::kAttrPrecision, 0), ui::kOk);
        QCOMPARE(qobject_cast<QLabel*>(Widget("NUMvalue"))->text(), QString("1"));

        // A ring set by value shows the item with that value, not the index.
        QCOMPARE(ui::ClearListCtrl(p.eval, kDropMode), ui::kOk);
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, -1, "9600", 0), ui::kOk);
        // Value 4 sits at index 1, and no item has index 4, so mixing up value and index cannot
        // pass unnoticed.
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, -1, "115200", 4), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.eval, kDropMode, 4), ui::kOk);
        QCOMPARE(qobject_cast<QComboBox*>(Widget("DROPmode"))->currentText(), QString("115200"));
    }

    void textBox() {
        Panels p;
        QVERIFY(p.ok());
        int n = -1;
        char line[32];
        QCOMPARE(ui::GetNumTextBoxLines(p.connect, kTextLog, &n), ui::kOk);
        // An empty box counts as 0 lines, although the document of a QPlainTextEdit never has
        // fewer than one block.
        QCOMPARE(n, 0);
        QCOMPARE(ui::SetCtrlVal(p.connect, kTextLog, "TRY TO CONNECT! ...\n"), ui::kOk);
        // Setting a text box appends instead of replacing. "Echo" has no line break, so the next
        // piece continues the same line.
        QCOMPARE(ui::SetCtrlVal(p.connect, kTextLog, "Echo"), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.connect, kTextLog, " Check\n"), ui::kOk);
        QCOMPARE(ui::GetNumTextBoxLines(p.connect, kTextLog, &n), ui::kOk);
        QCOMPARE(n, 2);
        QCOMPARE(ui::GetTextBoxLine(p.connect, kTextLog, 1, line, int(sizeof line)), ui::kOk);
        QCOMPARE(QByteArray(line), QByteArray("Echo Check"));
        QCOMPARE(ui::GetTextBoxLine(p.connect, kTextLog, 2, line, int(sizeof line)), ui::kErrIndex);

        QCOMPARE(ui::ReplaceTextBoxLine(p.connect, kTextLog, 0, "first"), ui::kOk);
        QCOMPARE(ui::ReplaceTextBoxLine(p.connect, kTextLog, 3, "fourth"), ui::kOk);
        QCOMPARE(ui::GetNumTextBoxLines(p.connect, kTextLog, &n), ui::kOk);
        QCOMPARE(n, 4);
        char all[128];
        QCOMPARE(ui::GetCtrlVal(p.connect, kTextLog, all, int(sizeof all)), ui::kOk);
        QCOMPARE(QByteArray(all), QByteArray("first\nEcho Check\n\nfourth\n"));

        QCOMPARE(ui::ResetTextBox(p.connect, kTextLog), ui::kOk);
        QCOMPARE(ui::GetNumTextBoxLines(p.connect, kTextLog, &n), ui::kOk);
        QCOMPARE(n, 0);
        QCOMPARE(ui::ResetTextBox(p.help, kTextHelp, "HELP:\nline"), ui::kOk);
        QCOMPARE(ui::GetNumTextBoxLines(p.help, kTextHelp, &n), ui::kOk);
        // A last line without a line break counts as well. The text given to ResetTextBox becomes
        // the whole content.
        QCOMPARE(n, 2);
        QCOMPARE(ui::ResetTextBox(p.main, kBtnRun), ui::kErrWidgetType);
    }

    void ringItems() {
        Panels p;
        QVERIFY(p.ok());
        int n = 0, v = 0, i = 0;
        char label[16];
        // Items of the form have their index as value.
        QCOMPARE(ui::GetValueFromIndex(p.eval, kDropMode, 2, &v), ui::kOk);
        QCOMPARE(v, 2);

        QCOMPARE(ui::ClearListCtrl(p.eval, kDropMode), ui::kOk);
        QCOMPARE(ui::GetNumListItems(p.eval, kDropMode, &n), ui::kOk);
        QCOMPARE(n, 0);
        QCOMPARE(ui::GetCtrlIndex(p.eval, kDropMode, &i), ui::kOk);
        // An empty ring has no current item: the index reads as -1 without an error, while reading
        // the value fails.
        QCOMPARE(i, -1);
        QCOMPARE(ui::GetCtrlVal(p.eval, kDropMode, &v), ui::kErrIndex);
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, -1, "B", 20), ui::kOk);
        // Index 0 inserts in front and -1 appends, so the order becomes A, B, \xB5m with the
        // values 10, 20 and 30. Values differ from indexes from here on.
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, 0, "A", 10), ui::kOk);
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, -1, "\xB5m", 30), ui::kOk);
        QCOMPARE(ui::InsertListItem(p.eval, kDropMode, 9, "X", 1), ui::kErrIndex);
        QCOMPARE(ui::GetNumListItems(p.eval, kDropMode, &n), ui::kOk);
        QCOMPARE(n, 3);
        QCOMPARE(ui::GetLabelFromIndex(p.eval, kDropMode, 0, label, int(sizeof label)), ui::kOk);
        QCOMPARE(QByteArray(label), QByteArray("A"));
        QCOMPARE(ui::GetLabelFromIndex(p.eval, kDropMode, 2, label, int(sizeof label)), ui::kOk);
        QCOMPARE(QByteArray(label), QByteArray("\xB5m"));
        QCOMPARE(ui::GetIndexFromValue(p.eval, kDropMode, &i, 20), ui::kOk);
        QCOMPARE(i, 1);
        // A failed search still writes its output: i becomes -1 and does not keep the 1 found
        // before.
        QCOMPARE(ui::GetIndexFromValue(p.eval, kDropMode, &i, 99), ui::kErrValue);
        QCOMPARE(i, -1);
        QCOMPARE(ui::GetValueFromIndex(p.eval, kDropMode, 2, &v), ui::kOk);
        QCOMPARE(v, 30);
        QCOMPARE(ui::SetCtrlVal(p.eval, kDropMode, 30), ui::kOk);
        QCOMPARE(ui::GetCtrlIndex(p.eval, kDropMode, &i), ui::kOk);
        QCOMPARE(i, 2);
        QCOMPARE(ui::SetCtrlVal(p.eval, kDropMode, 31), ui::kErrValue);
        QCOMPARE(ui::SetCtrlIndex(p.eval, kDropMode, 0), ui::kOk);
        QCOMPARE(ui::GetCtrlVal(p.eval, kDropMode, &v), ui::kOk);
        QCOMPARE(v, 10);
        // Deletes from index 1, and the count of -1 means through to the end, so one of three
        // items is left.
        QCOMPARE(ui::DeleteListItem(p.eval, kDropMode, 1, -1), ui::kOk);
        QCOMPARE(ui::GetNumListItems(p.eval, kDropMode, &n), ui::kOk);
        QCOMPARE(n, 1);
    }

    void attributes_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("attribute");
        QTest::addColumn<int>("value");

        QTest::newRow("dimmed") << int(kBtnRun) << int(ui::kAttrDimmed) << 1;
        QTest::newRow("hidden") << int(kLedOut) << int(ui::kAttrVisible) << 0;
        QTest::newRow("text colour") << int(kTextStatus) << int(ui::kAttrTextColor) << 0xFF0000;
        QTest::newRow("background") << int(kNumValue) << int(ui::kAttrTextBgColor) << 0x008000;
        QTest::newRow("frame colour") << int(kDecoMaxMin) << int(ui::kAttrFrameColor) << 0xE0E0E0;
        QTest::newRow("precision") << int(kNumValue) << int(ui::kAttrPrecision) << 1;
        QTest::newRow("real spin precision") << int(kNumSlope) << int(ui::kAttrPrecision) << 5;
        QTest::newRow("minimum") << int(kNumTeach) << int(ui::kAttrMinValue) << 1;
        QTest::newRow("maximum") << int(kSlidePower) << int(ui::kAttrMaxValue) << 4000;
        // The form places this control at left 80 and top 40, so 33 and 44 can only be read back
        // if the move took effect.
        QTest::newRow("left on a page") << int(kNumTeach) << int(ui::kAttrLeft) << 33;
        QTest::newRow("top on a page") << int(kNumTeach) << int(ui::kAttrTop) << 44;
        QTest::newRow("width") << int(kStringPort) << int(ui::kAttrWidth) << 150;
        QTest::newRow("height") << int(kGraphBar) << int(ui::kAttrHeight) << 80;
        QTest::newRow("font size") << int(kTextStatus) << int(ui::kAttrFontSize) << 18;
    }

    void attributes() {
        QFETCH(int, control);
        QFETCH(int, attribute);
        QFETCH(int, value);
        Panels p;
        QVERIFY(p.ok());
        const int panel = PanelOf(p, control);
        QCOMPARE(ui::SetCtrlAttribute(panel, control, attribute, value), ui::kOk);
        // No row expects -1, so a read that reports success without writing the output fails.
        int back = -1;
        QCOMPARE(ui::GetCtrlAttribute(panel, control, attribute, &back), ui::kOk);
        QCOMPARE(back, value);
        double d = -1;
        QCOMPARE(ui::GetCtrlAttribute(panel, control, attribute, &d), ui::kOk);
        QCOMPARE(d, double(value));
    }

    void captionsAndTexts() {
        Panels p;
        QVERIFY(p.ok());
        char t[32];
        // The caption is the buddy label, which follows the control's dimming and visibility.
        QCOMPARE(ui::GetCtrlAttribute(p.main, kSwitchMm, ui::kAttrLabelText, t, int(sizeof t)), ui::kOk);
        QCOMPARE(QByteArray(t), QByteArray("MM/PIXEL"));
        QCOMPARE(ui::SetCtrlAttribute(p.main, kSwitchMm, ui::kAttrLabelText, "MM \xB5m"), ui::kOk);
        QCOMPARE(qobject_cast<QLabel*>(Widget("LBLmm"))->text(), QString::fromUtf8("MM \u00B5m"));
        QCOMPARE(ui::SetCtrlAttribute(p.main, kSwitchMm, ui::kAttrDimmed, 1), ui::kOk);
        QVERIFY(!Widget("LBLmm")->isEnabled());
        QCOMPARE(ui::SetCtrlAttribute(p.main, kSwitchMm, ui::kAttrVisible, 0), ui::kOk);
        // isHidden() tells that the label itself was hidden. Testing for not visible would also
        // pass whenever the window is not on screen.
        QVERIFY(Widget("LBLmm")->isHidden());
        // Without a buddy the button's own text is the caption.
        QCOMPARE(ui::SetCtrlAttribute(p.main, kBtnRun, ui::kAttrLabelText, "GO"), ui::kOk);
        QCOMPARE(qobject_cast<QPushButton*>(Widget("BTNRun"))->text(), QString("GO"));
        QCOMPARE(ui::SetCtrlAttribute(p.main, kTextStatus, ui::kAttrHoverText, "Build: V4.0.5"), ui::kOk);
        QCOMPARE(ui::GetCtrlAttribute(p.main, kTextStatus, ui::kAttrHoverText, t, int(sizeof t)), ui::kOk);
        QCOMPARE(QByteArray(t), QByteArray("Build: V4.0.5"));
        QCOMPARE(ui::SetCtrlAttribute(p.main, kTextStatus, ui::kAttrFontName, "Sans"), ui::kOk);

        // A run-time text message is a control of its own.
        const int id = ui::NewTextMessage(p.main, "DURAX-TB-Ridad", 25, 30);
        QVERIFY(id > 0);
        int top = 0, left = 0, h = 0, w = 0;
        QCOMPARE(ui::GetCtrlBoundingRect(p.main, id, &top, &left, &h, &w), ui::kOk);
        QCOMPARE(top, 25);
        QCOMPARE(left, 30);
        QCOMPARE(ui::SetCtrlAttribute(p.main, id, ui::kAttrTextBgColor, 0xFFFFFF), ui::kOk);
        QCOMPARE(ui::GetCtrlVal(p.main, id, t, int(sizeof t)), ui::kOk);
        QCOMPARE(QByteArray(t), QByteArray("DURAX-TB-Ridad"));
    }

    void boundingRectFollowsThePanel() {
        Panels p;
        QVERIFY(p.ok());
        Show(p);  // the tab control lays out its pages when shown
        int top = 0, left = 0, h = 0, w = 0;
        QCOMPARE(ui::GetCtrlBoundingRect(p.eval, kNumTeach, &top, &left, &h, &w), ui::kOk);
        // Relative to its own page the control keeps the geometry of the form: left 80, top 40,
        // 100 by 24. QRect takes x before y, while the call returns top first.
        QCOMPARE(QRect(left, top, w, h), QRect(80, 40, 100, 24));
        // On the main panel the same control lies inside the tab control's page area.
        int ttop = 0, tleft = 0, th = 0, tw = 0, mtop = 0, mleft = 0;
        QCOMPARE(ui::GetCtrlBoundingRect(p.main, kTabMain, &ttop, &tleft, &th, &tw), ui::kOk);
        QCOMPARE(ui::GetCtrlBoundingRect(p.main, kNumTeach, &mtop, &mleft, &h, &w), ui::kOk);
        // The tab bar above the page moves the control down, so its top must be strictly larger
        // than both offsets added. On the left the page may start flush with the tab control, so
        // equality is allowed.
        QVERIFY(mtop > ttop + top && mtop < ttop + th);
        QVERIFY(mleft >= tleft + left && mleft < tleft + tw);
    }

    void panelAttributes() {
        Panels p;
        QVERIFY(p.ok());
        char title[64];
        QCOMPARE(ui::SetPanelAttribute(p.main, ui::kPanelTitle, "DURAX-TB-Series CONTROL-PANEL \xB5"), ui::kOk);
        QCOMPARE(ui::GetPanelAttribute(p.main, ui::kPanelTitle, title, int(sizeof title)), ui::kOk);
        QCOMPARE(QByteArray(title), QByteArray("DURAX-TB-Series CONTROL-PANEL \xB5"));
        const int attrs[] = {ui::kPanelLeft, ui::kPanelTop, ui::kPanelWidth, ui::kPanelHeight};
        const int values[] = {40, 30, 700, 500};
        // All four are set before any is read, so a setter that disturbs one of the others, such
        // as a move that changes the size, is caught.
        for (int i = 0; i < 4; ++i) QCOMPARE(ui::SetPanelAttribute(p.main, attrs[i], values[i]), ui::kOk);
        for (int i = 0; i < 4; ++i) {
            int v = 0;
            QCOMPARE(ui::GetPanelAttribute(p.main, attrs[i], &v), ui::kOk);
            QCOMPARE(v, values[i]);
        }
        // For a panel inside another window, left counts from the parent, so it equals the x() of
        // the frame.
        QCOMPARE(ui::SetPanelAttribute(p.help, ui::kPanelLeft, 12), ui::kOk);
        QCOMPARE(Widget("HelpPanel")->x(), 12);
        int zoom = -1;
        QCOMPARE(ui::SetPanelAttribute(p.main, ui::kPanelZoom, ui::kZoomMaximized), ui::kOk);
        QCOMPARE(ui::GetPanelAttribute(p.main, ui::kPanelZoom, &zoom), ui::kOk);
        QCOMPARE(zoom, int(ui::kZoomMaximized));
        QCOMPARE(ui::SetPanelAttribute(p.main, ui::kPanelZoom, ui::kZoomNormal), ui::kOk);
        QCOMPARE(ui::GetPanelAttribute(p.main, ui::kPanelZoom, &zoom), ui::kOk);
        QCOMPARE(zoom, int(ui::kZoomNormal));
        QCOMPARE(ui::CenterPanel(p.main), ui::kOk);
        // The title takes text, so a number is refused with the same status as an attribute that
        // does not exist.
        QCOMPARE(ui::SetPanelAttribute(p.main, ui::kPanelTitle, 3), ui::kErrAttribute);
        QCOMPARE(ui::SetPanelAttribute(p.main, 99, 3), ui::kErrAttribute);
    }

    // The calls differ in function and argument types, so a row carries only a number, which
    // badRequests turns into the call. A new row needs a matching case there.
    void badRequests_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such panel") << 0 << int(ui::kErrPanel) << "no panel with handle 9999";
        QTest::newRow("id not registered") << 1 << int(ui::kErrControl) << "control id 4711";
        // Unlike 4711, this id is in the control table, but the form has no widget of that name,
        // so the message gives the name instead of the number.
        QTest::newRow("id not in the form") << 2 << int(ui::kErrControl) << "NotInTheForm";
        QTest::newRow("button holds no value") << 3 << int(ui::kErrWidgetType) << "BTNRun";
        QTest::newRow("text for a number attribute") << 4 << int(ui::kErrAttribute) << "takes a number";
        QTest::newRow("unknown attribute") << 5 << int(ui::kErrAttribute) << "unknown attribute 999";
        QTest::newRow("no buffer") << 6 << int(ui::kErrArgument) << "no text buffer";
        QTest::newRow("text that is no number") << 7 << int(ui::kErrValue) << "is not a number";
        QTest::newRow("ring item out of range") << 8 << int(ui::kErrIndex) << "has no item 7";
    }

    void badRequests() {
        QFETCH(int, which);
        QFETCH(int, status);
        QFETCH(QString, message);
        Panels p;
        QVERIFY(p.ok());
        // Starts as success, so a row without a matching case fails the status comparison.
        int st = ui::kOk;
        switch (which) {
        case 0: st = ui::SetCtrlVal(9999, kBtnRun, 1); break;
        case 1: st = ui::SetCtrlVal(p.main, 4711, 1); break;
        case 2: st = ui::SetCtrlVal(p.main, kNotInForm, 1); break;
        case 3: st = ui::SetCtrlVal(p.main, kBtnRun, 1); break;
        case 4: st = ui::SetCtrlAttribute(p.main, kBtnRun, ui::kAttrDimmed, "yes"); break;
        case 5: st = ui::SetCtrlAttribute(p.main, kBtnRun, 999, 1); break;
        case 6: st = ui::GetCtrlVal(p.main, kTextStatus, nullptr, 10); break;
        case 7: st = ui::SetCtrlVal(p.eval, kNumTeach, "twelve"); break;
        case 8: st = ui::SetCtrlIndex(p.eval, kDropMode, 7); break;
        }
        QCOMPARE(st, status);
        const QString why = QString::fromLocal8Bit(ui::LastErrorText());
        QVERIFY2(why.contains(message), qPrintable(why));
    }

    void shortBufferIsCutAndTerminated() {
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::SetCtrlVal(p.main, kTextStatus, "abcdef"), ui::kOk);
        // Filled with x so that the terminating zero must come from the call. Four bytes hold
        // three characters and the zero: "abcdef" becomes "abc", and cutting is not reported as an
        // error.
        char b[4] = {'x', 'x', 'x', 'x'};
        QCOMPARE(ui::GetCtrlVal(p.main, kTextStatus, b, 4), ui::kOk);
        QCOMPARE(QByteArray(b), QByteArray("abc"));
    }

    void panelEvents() {
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::InstallPanelCallback(p.main, Record, nullptr), ui::kOk);
        QCOMPARE(ui::InstallCtrlCallback(p.main, kBtnRun, Record, nullptr), ui::kOk);
        Show(p);
        QWidget* mw = Widget("MainPanel");

        // The window's close is refused and reported; the program quits by itself.
        QVERIFY(!mw->close());
        QVERIFY(mw->isVisible());
        QCOMPARE(Codes(), QString("11"));

        // Clicks on the background go to the panel; clicks on a control do not.
        g_seen.clear();
        // The point has to lie on bare background; a control placed there in the form would take
        // the clicks.
        QTest::mouseClick(mw, Qt::RightButton, {}, QPoint(700, 5));
        QTest::mouseDClick(mw, Qt::RightButton, {}, QPoint(700, 5));
        QTest::mouseClick(Widget("BTNRun"), Qt::RightButton);
        // The last 5 appears once: a right click on the button is not passed on to the panel
        // behind it. Control 0 in an event stands for the panel itself.
        QCOMPARE(Codes(), QString("5,6,5"));
        QCOMPARE(g_seen[0].control, 0);
        QCOMPARE(g_seen[1].control, 0);
        QCOMPARE(g_seen[1].data1, 5);   // y
        QCOMPARE(g_seen[2].control, int(kBtnRun));

        // A resize of the shown window is reported once it has happened.
        g_seen.clear();
        // Done last, because at a width of 700 the point x = 700 used above would lie outside the
        // window. The size must also differ from the current one, or Qt sends no resize event.
        mw->resize(700, 500);
        ui::ProcessSystemEvents();
        QCOMPARE(Codes(), QString("12"));
    }

    void lostFocus() {
        Panels p;
        QVERIFY(p.ok());
        InstallAll(p);
        QCOMPARE(ui::InstallPanelCallback(p.help, Record, nullptr), ui::kOk);
        Show(p);
        QCOMPARE(ui::DisplayPanel(p.help), ui::kOk);

        QCOMPARE(ui::SetActiveCtrl(p.eval, kNumTeach), ui::kOk);
        // Cleared after the focus has been placed, so that only the events of the following move
        // are compared.
        g_seen.clear();
        QCOMPARE(ui::SetActiveCtrl(p.main, kBtnRun), ui::kOk);
        // Only the control that loses the focus reports; the button gaining it adds nothing.
        QCOMPARE(Codes(), QString("9"));
        QCOMPARE(g_seen[0].control, int(kNumTeach));

        // Focus leaving the help panel tells the panel.
        QCOMPARE(ui::SetActiveCtrl(p.help, kTextHelp), ui::kOk);
        g_seen.clear();
        QCOMPARE(ui::SetActiveCtrl(p.main, kBtnRun), ui::kOk);
        QCOMPARE(Codes(), QString("9"));
        QCOMPARE(g_seen[0].panel, p.help);
        QCOMPARE(g_seen[0].control, 0);

        // A field left after a typed change commits; left unchanged it does not.
        QCOMPARE(ui::SetActiveCtrl(p.eval, kStringPort), ui::kOk);
        g_seen.clear();
        QCOMPARE(ui::SetActiveCtrl(p.main, kBtnRun), ui::kOk);
        QCOMPARE(Codes(), QString("9"));
        QCOMPARE(ui::SetActiveCtrl(p.eval, kStringPort), ui::kOk);
        g_seen.clear();
        QTest::keyClicks(Widget("StringPort"), "1");
        QCOMPARE(ui::SetActiveCtrl(p.main, kBtnRun), ui::kOk);
        // The commit comes before the loss of focus, so a handler for 9 already finds the new
        // value committed.
        QCOMPARE(Codes(), QString("1,9"));
    }

    void nestedCallbacks() {
        Panels p;
        QVERIFY(p.ok());
        // The button's commit waits, as the program's loops do; a toggle click
        // delivered inside that wait reaches its own callback with its own ids.
        static QWidget* toggle = nullptr;
        toggle = Widget("TOGGzoom");
        auto waiting = [](int panel, int control, int event, void* d, int d1, int d2) {
            Record(panel, control, event, d, d1, d2);
            if (event == ui::kEventCommit) {
                // Queued, so the click happens only when the next line processes events, that is
                // while the button's commit callback is still running.
                QMetaObject::invokeMethod(toggle, "click", Qt::QueuedConnection);
                ui::ProcessSystemEvents();
                // 100 is the test's own marker for the end of the wait.
                Record(panel, control, 100, d, 0, 0);
            }
            return 0;
        };
        QCOMPARE(ui::InstallCtrlCallback(p.main, kBtnRun, waiting, nullptr), ui::kOk);
        QCOMPARE(ui::InstallCtrlCallback(p.main, kToggZoom, Record, nullptr), ui::kOk);
        QTest::mouseClick(Widget("BTNRun"), Qt::LeftButton);
        // Traced: 3 and 1 from the button, then 2 and 1 from the toggle inside the wait, then the
        // marker. The toggle gives no 3 because click() is called from code without a mouse press.
        // The marker still carries the button's id, so the nested call has not disturbed the outer
        // one.
        QCOMPARE(Codes(), QString("3,1,2,1,100"));
        QCOMPARE(g_seen[2].control, int(kToggZoom));
        QCOMPARE(g_seen[4].control, int(kBtnRun));
    }

    void discardFromOwnCallback() {
        Panels p;
        QVERIFY(p.ok());
        static int handle = 0;
        handle = p.main;
        auto discard = [](int, int, int event, void*, int, int) {
            // The panel is discarded while its button is still handling the mouse release;
            // destroying the button at once would pull it away under its own event handler.
            if (event == ui::kEventCommit) ui::DiscardPanel(handle);
            return 0;
        };
        QCOMPARE(ui::InstallCtrlCallback(p.main, kBtnRun, discard, nullptr), ui::kOk);
        QTest::mouseClick(Widget("BTNRun"), Qt::LeftButton);
        p.main = 0;
        // The handle is dead as soon as the click returns, whether or not the widgets have been
        // deleted yet.
        QCOMPARE(ui::HidePanel(handle), ui::kErrPanel);
        // Deferred deletions normally wait for control to return to an event loop, and none runs
        // here, so they are carried out explicitly before the widget is looked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Widget("MainPanel"));
    }

    void runLoop() {
        QuitUserInterfaceBeforeRun();
        // Queued so that the quit is requested from inside the running loop; its argument becomes
        // the return value. Getting 7 also shows that the earlier request with 3 was used up.
        QMetaObject::invokeMethod(qApp, [] { ui::QuitUserInterface(7); }, Qt::QueuedConnection);
        QCOMPARE(ui::RunUserInterface(), 7);

        // A loop run from inside the loop, and one entered inside a wait.
        static int inner = 0;
        inner = 0;
        QMetaObject::invokeMethod(qApp, [] {
            // This quit is queued before the inner loop starts and is delivered by it. It must end
            // only that loop: inner becomes 2, the lambda goes on, and the 9 then ends the outer
            // loop.
            QMetaObject::invokeMethod(qApp, [] { ui::QuitUserInterface(2); }, Qt::QueuedConnection);
            inner = ui::RunUserInterface();
            ui::QuitUserInterface(9);
        }, Qt::QueuedConnection);
        QCOMPARE(ui::RunUserInterface(), 9);
        QCOMPARE(inner, 2);

        inner = 0;
        QMetaObject::invokeMethod(qApp, [] {
            QMetaObject::invokeMethod(qApp, [] { ui::QuitUserInterface(4); }, Qt::QueuedConnection);
            inner = ui::RunUserInterface();
        }, Qt::QueuedConnection);
        // No outer loop is running this time. The wait delivers the lambda, which runs a whole
        // loop of its own, and the wait returns only after the 4 has ended that loop.
        ui::ProcessSystemEvents();
        QCOMPARE(inner, 4);
    }

private:
    // A quit requested while no loop runs is remembered, so the next run returns 3 at once instead
    // of blocking. Outside the slots section, this is not picked up as a test.
    static void QuitUserInterfaceBeforeRun() {
        ui::QuitUserInterface(3);
        QCOMPARE(ui::RunUserInterface(), 3);
    }
};

// The class is declared in a .cpp file, so the moc output for it is included here, after the class
// definition; without it the test would not link.
QTEST_MAIN(TestUi)
#include "tst_ui.moc"
