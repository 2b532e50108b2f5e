// Indicators and graphs written at the wire rate: what they show is what
// Qt's own widgets show, and a value or picture that did not change costs
// no drawing.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include "graph.h"
#include "testform.h"
#include "ui.h"

using namespace testform;

namespace {

QWidget* Widget(const char* name) {
    const QString n = QString::fromLatin1(name);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == n) return top;
        if (QWidget* w = top->findChild<QWidget*>(n)) return w;
    }
    return nullptr;
}

// Counts the paint events a widget gets.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// A plain QLabel set up as `l` is, showing `text`: the measure of its size.
QSize PlainHint(const QLabel* l, const QString& text, bool minimum) {
    QLabel plain;
    plain.setFont(l->font());
    plain.setFrameStyle(l->frameStyle());
    plain.setLineWidth(l->lineWidth());
    plain.setAlignment(l->alignment());
    plain.setMargin(l->margin());
    plain.setIndent(l->indent());
    plain.setMinimumSize(l->minimumSize());
    plain.setText(text);
    return minimum ? plain.minimumSizeHint() : plain.sizeHint();
}

QImage Picture(const char* graph) { return Widget(graph)->grab().toImage(); }

// Counts the layout requests a window gets.
struct LayoutCount : QObject {
    explicit LayoutCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++requests;
        return false;
    }
    int requests = 0;
};

// A window laid out by a grid: a caption and a numeric indicator.
const char kGridForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="MainPanel">
  <layout class="QGridLayout" name="grid">
   <item row="0" column="0">
    <widget class="QLabel" name="LBLmm"><property name="text"><string>Value</string></property></widget>
   </item>
   <item row="0" column="1">
    <widget class="QLabel" name="NUMvalue">
     <property name="minimumSize"><size><width>20</width><height>0</height></size></property>
     <property name="frameShape"><enum>QFrame::Panel</enum></property>
     <property name="kind" stdset="0"><string>numeric</string></property>
     <property name="precision" stdset="0"><number>2</number></property>
    </widget>
   </item>
   <item row="0" column="2">
    <spacer name="rest"><property name="orientation"><enum>Qt::Horizontal</enum></property></spacer>
   </item>
  </layout>
 </widget>
</ui>
)";

}  // namespace

class TestIndicators : public QObject {
    Q_OBJECT

private slots:
    // The form's labels give the layout the sizes a QLabel measures for
    // every text, also after texts of the same width and a new font.
    void labelHintsAreQLabels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("one digit") << "7" << 0;
        QTest::newRow("four digits") << "3571" << 0;
        QTest::newRow("long number") << "-123456789.125" << 0;
        QTest::newRow("spaces") << "12 34" << 0;
        QTest::newRow("micro sign") << QString::fromUtf8("1 \u00B5m") << 0;
        QTest::newRow("dash") << QString::fromUtf8("\u2014") << 0;
        QTest::newRow("two lines") << "1\n22" << 0;
        QTest::newRow("rich text") << "<b>12</b>" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("larger font") << "3571" << 30;
        QTest::newRow("smaller font") << "-0.125" << 7;
    }
    void labelHintsAreQLabels() {
        QFETCH(QString, text);
        QFETCH(int, fontSize);
        Panels p;
        QVERIFY(p.ok());
        auto* l = qobject_cast<QLabel*>(Widget("TEXTstatus"));
        QVERIFY(l);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(52);
        // Texts of every width before, so that the label knows them.
        for (const char* before : {"1111", "9999", "1", "12345678901234567890"}) {
            QCOMPARE(ui::SetCtrlVal(p.main, kTextStatus, before), ui::kOk);
            QCOMPARE(l->sizeHint(), PlainHint(l, QString::fromLatin1(before), false));
        }
        if (fontSize > 0) QCOMPARE(ui::SetCtrlAttribute(p.main, kTextStatus, ui::kAttrFontSize, fontSize), ui::kOk);
        QCOMPARE(ui::SetCtrlValUtf8(p.main, kTextStatus, text.toUtf8().constData()), ui::kOk);
        QCOMPARE(l->text(), text);
        QCOMPARE(l->sizeHint(), PlainHint(l, text, false));
        QCOMPARE(l->minimumSizeHint(), PlainHint(l, text, true));
    }

    // A label of the form paints what a plain QLabel set up the same way
    // paints, pixel for pixel: frame, pen, font, alignment, margin, indent.
    void labelPaintsAsQLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("align");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("indent");
        QTest::addColumn<bool>("enabled");
        const int right = Qt::AlignRight | Qt::AlignVCenter, centre = Qt::AlignCenter;
        QTest::newRow("digits right") << "3571" << right << 0 << false << 0 << -1 << true;
        QTest::newRow("small font") << "-0.125" << right << 7 << false << 0 << -1 << true;
        QTest::newRow("long number top left") << "-123456789.125" << int(Qt::AlignLeft | Qt::AlignTop) << 0 << false << 0 << -1 << true;
        QTest::newRow("one digit centred") << "1" << centre << 0 << false << 0 << -1 << true;
        QTest::newRow("two digits centred") << "12" << centre << 9 << false << 0 << -1 << true;
        QTest::newRow("three digits centred") << "123" << centre << 11 << true << 0 << -1 << true;
        QTest::newRow("unit bold") << "[mm]" << int(Qt::AlignLeft | Qt::AlignVCenter) << 12 << true << 0 << -1 << true;
        QTest::newRow("margin and indent") << "Cp = 1.33" << int(Qt::AlignHCenter | Qt::AlignBottom) << 0 << false << 2 << 3 << true;
        QTest::newRow("ampersand") << "A&B" << int(Qt::AlignLeft) << 0 << false << 0 << -1 << true;
        QTest::newRow("exponent") << "1.5e+07" << int(Qt::AlignRight | Qt::AlignTop) << 14 << true << 0 << -1 << true;
        QTest::newRow("caption") << "Measurement-Value [pixel]" << right << 0 << false << 1 << 0 << true;
        QTest::newRow("kerning pairs") << "AVATAR To Wa" << right << 13 << false << 0 << -1 << true;
        QTest::newRow("wider than the label") << "12345678901234567890123" << right << 20 << false << 0 << -1 << true;
        QTest::newRow("micro sign") << QString::fromUtf8("1 \u00B5m") << right << 0 << false << 0 << -1 << true;
        QTest::newRow("trailing space") << "12 " << right << 0 << false << 0 << -1 << true;
        QTest::newRow("disabled") << "-42.5" << right << 0 << false << 0 << -1 << false;
    }
    void labelPaintsAsQLabel() {
        QFETCH(QString, text);
        QFETCH(int, align);
        QFETCH(int, fontSize);
        QFETCH(bool, bold);
        QFETCH(int, margin);
        QFETCH(int, indent);
        QFETCH(bool, enabled);
        Panels p;
        QVERIFY(p.ok());
        auto* l = qobject_cast<QLabel*>(Widget("TEXTstatus"));
        QVERIFY(l);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::Alignment(align));
        l->setMargin(margin);
        l->setIndent(indent);
        QFont f = l->font();
        if (fontSize > 0) f.setPointSize(fontSize);
        f.setBold(bold);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x20));
        l->setPalette(pal);
        l->resize(150, 29);
        l->setEnabled(enabled);
        // As the window's indicators: the label fills its own background.
        l->setAutoFillBackground(true);
        // Other texts first: what the label painted before leaves nothing behind.
        for (const char* before : {"8888", "-1.5", ""}) {
            QCOMPARE(ui::SetCtrlVal(p.main, kTextStatus, before), ui::kOk);
            l->grab();
        }
        QCOMPARE(ui::SetCtrlValUtf8(p.main, kTextStatus, text.toUtf8().constData()), ui::kOk);
        QCOMPARE(l->text(), text);

        // Beside it in the same window, so that both are grabbed alike.
        QLabel plain(l->parentWidget());
        plain.setFont(l->font());
        plain.setPalette(l->palette());
        plain.setFrameStyle(l->frameStyle());
        plain.setLineWidth(l->lineWidth());
        plain.setAlignment(l->alignment());
        plain.setMargin(l->margin());
        plain.setIndent(l->indent());
        plain.resize(l->size());
        plain.setEnabled(enabled);
        plain.setAutoFillBackground(l->autoFillBackground());
        plain.setText(text);
        const QImage expected = plain.grab().toImage();
        QCOMPARE(l->grab().toImage(), expected);

        // A new text repaints the contents alone, over the text shown before.
        QCOMPARE(ui::SetCtrlVal(p.main, kTextStatus, "8888"), ui::kOk);
        QImage shown = l->grab().toImage();
        QCOMPARE(ui::SetCtrlValUtf8(p.main, kTextStatus, text.toUtf8().constData()), ui::kOk);
        // The region lands where its corner is.
        l->render(&shown, l->contentsRect().topLeft(), QRegion(l->contentsRect()));
        QCOMPARE(shown, expected);
    }

    // The value shown already, set again from code, repaints nothing; a new
    // value does, and so does the value over a text the user is typing.
    void sameSpinValueRepaintsNothing() {
        Panels p;
        QVERIFY(p.ok());
        QWidget* window = Widget("MainPanel");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* spin = qobject_cast<QSpinBox*>(Widget("NUMteach"));
        QVERIFY(spin);
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 5), ui::kOk);
        ui::DelayWithEventProcessing(0.05);
        PaintCount count(spin);
        for (int i = 0; i < 10; ++i) QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 5), ui::kOk);
        ui::DelayWithEventProcessing(0.05);
        QCOMPARE(count.paints, 0);
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 6), ui::kOk);
        ui::DelayWithEventProcessing(0.05);
        QVERIFY(count.paints > 0);
        QCOMPARE(spin->text(), QString("6"));

        spin->findChild<QLineEdit*>()->setText("7");
        QCOMPARE(spin->text(), QString("7"));
        QCOMPARE(ui::SetCtrlVal(p.eval, kNumTeach, 6), ui::kOk);
        QCOMPARE(spin->text(), QString("6"));
        window->hide();
    }

    // An indicator in a layout: a new value as wide as one it showed before
    // repaints the label and lays nothing out; a wider or narrower one lays
    // the window out, and the label gets the width a fresh layout gives it.
    void sameWidthValueLaysOutNothing() {
        ui::RegisterControls(kControls, std::size(kControls));
        QTemporaryDir dir;
        const QByteArray path = Write(dir, "grid.uir", kGridForm).toLocal8Bit();
        const int main = ui::LoadPanel(0, path.constData(), ui::kResourceMainPanel);
        QVERIFY(main > 0);
        QWidget* window = Widget("MainPanel");
        QVERIFY(window && window->layout());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* l = qobject_cast<QLabel*>(window->findChild<QWidget*>(QStringLiteral("NUMvalue")));
        QVERIFY(l);
        QCOMPARE(ui::SetCtrlVal(main, kNumValue, 1.25), ui::kOk);
        ui::DelayWithEventProcessing(0.05);
        const QRect shown = l->geometry();

        LayoutCount layouts(window);
        PaintCount paints(l);
        // The same characters in another order: the same width in any font.
        for (double v : {2.15, 5.12, 5.21, 1.52}) QCOMPARE(ui::SetCtrlVal(main, kNumValue, v), ui::kOk);
        ui::DelayWithEventProcessing(0.05);
        QCOMPARE(layouts.requests, 0);
        QVERIFY(paints.paints > 0);
        QCOMPARE(l->text(), QString("1.52"));
        QCOMPARE(l->geometry(), shown);

        // What a layout made anew of the same hints gives the label.
        auto fresh = [&] {
            window->layout()->invalidate();
            window->layout()->activate();
            return l->geometry();
        };
        for (double v : {12345.5, 1.5, 12345.5}) {
            layouts.requests = 0;
            QCOMPARE(ui::SetCtrlVal(main, kNumValue, v), ui::kOk);
            ui::DelayWithEventProcessing(0.05);
            QVERIFY(layouts.requests > 0);
            QCOMPARE(l->text(), QString::number(v, 'f', 2));
            const QRect laidOut = l->geometry();
            QCOMPARE(laidOut, fresh());
        }
        QVERIFY(l->width() > shown.width());
        QCOMPARE(ui::DiscardPanel(main), ui::kOk);
    }

    // A numeric indicator set to the value it holds keeps its text; a zero
    // of the other sign is shown as QString::number gives it.
    void numericIndicatorShowsEveryNewValue() {
        Panels p;
        QVERIFY(p.ok());
        auto* l = qobject_cast<QLabel*>(Widget("NUMvalue"));
        QCOMPARE(ui::SetCtrlVal(p.main, kNumValue, 0.0), ui::kOk);
        QCOMPARE(l->text(), QString("0.00"));
        QCOMPARE(ui::SetCtrlVal(p.main, kNumValue, -0.0), ui::kOk);
        QCOMPARE(l->text(), QString::number(-0.0, 'f', 2));
        QCOMPARE(ui::SetCtrlVal(p.main, kNumValue, 1.005), ui::kOk);
        QCOMPARE(ui::SetCtrlVal(p.main, kNumValue, 1.005), ui::kOk);
        double v = 0;
        QCOMPARE(ui::GetCtrlVal(p.main, kNumValue, &v), ui::kOk);
        QCOMPARE(v, 1.005);
    }

    // Plots, rectangles and cursors drawn anew at the display's pace redraw
    // their own buffer only, and the picture is the one a whole drawing of a
    // graph built from scratch gives, in the order the plots were made.
    void plotsRedrawnAloneShowTheWholePicture_data() {
        QTest::addColumn<bool>("curveBetween");
        QTest::newRow("rectangles and a graph") << false;
        QTest::newRow("a curve among them") << true;
    }
    void plotsRedrawnAloneShowTheWholePicture() {
        QFETCH(bool, curveBetween);
        const double gx[3] = {0, 5, 10}, gy[3] = {0, 1, 0};
        const double cx[3] = {8, 2, 6}, cy[3] = {0.2, 0.8, 0.5};
        auto draw = [&](int main, bool first) {
            if (!first) QCOMPARE(ui::DeleteGraphPlot(main, kGraphBar, -1), ui::kOk);
            QVERIFY(ui::PlotRectangle(main, kGraphBar, 1, 0, 6, 0.6, 0x00FF00, 0x00FF00) > 0);
            if (curveBetween) QVERIFY(ui::PlotXY(main, kGraphBar, cx, cy, 3, 0x000000) > 0);
            QVERIFY(ui::PlotRectangle(main, kGraphBar, 4, 0.3, 9, 1, 0xFF0000, 0xFF0000) > 0);
            QVERIFY(ui::PlotXY(main, kGraphBar, gx, gy, 3, 0x0000FF) > 0);
            QCOMPARE(ui::SetGraphCursor(main, kGraphBar, 1, first ? 2 : 7, 0.5), ui::kOk);
        };
        QImage fresh;
        {
            Panels p;
            QVERIFY(p.ok());
            QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisX, 0, 10), ui::kOk);
            QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisY, 0, 1), ui::kOk);
            draw(p.main, false);
            ui::DelayWithEventProcessing(0.1);
            fresh = Picture("GRAPHbar");
        }
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisX, 0, 10), ui::kOk);
        QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisY, 0, 1), ui::kOk);
        // The first rectangles in the other order, and a cursor elsewhere.
        QVERIFY(ui::PlotRectangle(p.main, kGraphBar, 4, 0.3, 9, 1, 0xFF0000, 0xFF0000) > 0);
        QVERIFY(ui::PlotRectangle(p.main, kGraphBar, 1, 0, 6, 0.6, 0x00FF00, 0x00FF00) > 0);
        QVERIFY(ui::PlotXY(p.main, kGraphBar, gx, gy, 3, 0x0000FF) > 0);
        QCOMPARE(ui::SetGraphCursor(p.main, kGraphBar, 1, 2, 0.5), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        auto* plot = qobject_cast<QCustomPlot*>(Widget("GRAPHbar"));
        QVERIFY(plot);
        int whole = 0;
        connect(plot, &QCustomPlot::beforeReplot, this, [&whole] { ++whole; });
        const int before = ui::testing::GraphRedrawCount(p.main, kGraphBar);

        draw(p.main, false);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 1);
        if (!curveBetween) QCOMPARE(whole, 0);
        QCOMPARE(Picture("GRAPHbar"), fresh);

        // The same scene again changes nothing on the picture.
        draw(p.main, false);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(Picture("GRAPHbar"), fresh);
    }
};

QTEST_MAIN(TestIndicators)
#include "tst_indicators.moc"
