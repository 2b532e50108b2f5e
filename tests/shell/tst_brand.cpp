// The brand banner: strip, logo and texts of each brand on the real window.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>

#include "app_texts.h"
#include "brand.h"
#include "firmware_text.h"
#include "form.h"
#include "panel_fixture.h"
#include "panels.h"
#include "ui.h"

using namespace panel_fixture;

namespace {

// One banner label as the window really has it. Both colours are plain 0xRRGGBB numbers, so they
// compare directly with the literals of the brand table.
struct Shown {
    QString text;
    QPoint at;
    int size;
    int colour, background;
    QString tip;
};

// The banner's texts in the order they were created.
QList<Shown> bannerTexts() {
    QList<Shown> out;
    QWidget* main = mainWindow();
    // Only direct children are looked at, in the order of the parent's child list. Qt moves a
    // widget within that list on raise() or lower(), so restacking a label would change its index
    // here.
    for (QObject* o : main->children()) {
        auto* l = qobject_cast<QLabel*>(o);
        if (!l || !l->objectName().startsWith("textMessage")) continue;
        // rgb() carries alpha in its top byte: opaque white is 0xFFFFFFFF and becomes 0xFFFFFF
        // under the mask. pixelSize() is -1 for a font set in points, so the sizes hold only for
        // fonts set in pixels.
        out << Shown{l->text(), l->pos(), l->font().pixelSize(), int(l->palette().color(l->foregroundRole()).rgb() & 0xFFFFFF),
                     int(l->palette().color(QPalette::Window).rgb() & 0xFFFFFF), l->toolTip()};
    }
    return out;
}

QLabel* logo() { return mainWindow()->findChild<QLabel*>("PICTURElogo"); }

// QFile::copy does not overwrite, so `dir` must not hold these bitmaps yet.
void copyLogos(const QString& dir) {
    for (const char* name : {"logo_kto.bmp", "logo_hd.bmp", "logo_vessa.bmp"})
        QVERIFY(QFile::copy(QString(DURAX_RESOURCES_DIR "/") + name, dir + "/" + name));
}

}  // namespace

// Qt Test runs init() and cleanup() around every data row, so each row draws on newly loaded
// panels and starts with an empty program directory.
class TstBrand : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The window the brand is drawn on, and the firmware text it is drawn for.
    std::unique_ptr<PanelWindow> m_window;
    FirmwareTextRecord m_firmware;

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_window = std::make_unique<PanelWindow>();
        std::snprintf(m_window->texts.programDirectory, sizeof m_window->texts.programDirectory, "%s",
                      qPrintable(m_dir->path()));
        // The test object lives through all rows, so the record is put back to its start values
        // here.
        m_firmware = FirmwareTextRecord{};
        QCOMPARE(LoadWindowPanels(*m_window, DURAX_FORM_FILE), 0);
    }
    // The panels are discarded while their PanelWindow still exists. The directory stays until the
    // next init() replaces it or the test object goes.
    void cleanup() {
        DiscardWindowPanels(*m_window);
        m_window.reset();
    }

    // texts, places and sizes run in parallel: index i of each describes the same label, in
    // creation order. For brand 0, index 1 is "V4.0" at (180, 30) with 12 pixels. Colour and
    // background hold for all labels of a row, and the background equals the strip colour, so the
    // labels blend into the strip.
    void brands_data() {
        QTest::addColumn<int>("brand");
        QTest::addColumn<int>("strip");
        QTest::addColumn<QPoint>("logoAt");  // (-1, -1): no logo
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QPoint>>("places");  // (left, top)
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("background");
        QTest::newRow("0 neutral") << 0 << 0xFFFFFF << QPoint(-1, -1) << QStringList{"DURAX-TB-Ridad", "V4.0"}
                                   << QList<QPoint>{{30, 25}, {180, 30}} << QList<int>{18, 12} << 0x808080 << 0xFFFFFF;
        QTest::newRow("1 kto") << 1 << 0xFFFFFF << QPoint(700, 10)
                               << QStringList{"kto dazorezazi gmbh", "Tel.: +44 20 7946 0101", "www.kto.example",
                                              "DURAX-TB-Ridad", "V4.0"}
                               << QList<QPoint>{{585, 10}, {549, 26}, {622, 41}, {30, 25}, {180, 30}}
                               << QList<int>{12, 12, 12, 18, 12} << 0x000000 << 0xFFFFFF;
        QTest::newRow("2 Halvardt") << 2 << 0x0080FF << QPoint(300, 10)
                                    << QStringList{"Halvardt GmbH", "Tel.: +44 20 7946 0202", "www.halvardt.example",
                                                   "DURAX-TB-Ridad", "V4.0"}
                                    << QList<QPoint>{{15, 10}, {15, 25}, {15, 40}, {300, 35}, {450, 42}}
                                    << QList<int>{11, 11, 11, 18, 11} << 0xFFFFFF << 0x0080FF;
        QTest::newRow("3 VESSARA") << 3 << 0xFFFFFF << QPoint(680, 7)
                                   << QStringList{"VESSARA Brannik GmbH", "Tel.: +44 20 7946 0303", "www.vessara.example",
                                                  "DURAX-TB-Ridad", "V4.0"}
                                   << QList<QPoint>{{15, 14}, {15, 30}, {15, 44}, {270, 28}, {400, 33}}
                                   << QList<int>{11, 11, 11, 18, 12} << 0x808080 << 0xFFFFFF;
    }
    void brands() {
        QFETCH(int, brand);
        QFETCH(int, strip);
        QFETCH(QPoint, logoAt);
        QFETCH(QStringList, texts);
        QFETCH(QList<QPoint>, places);
        QFETCH(QList<int>, sizes);
        QFETCH(int, colour);
        QFETCH(int, background);
        copyLogos(m_dir->path());
        ShowBrand(*m_window, m_firmware, brand);

        // No row expects -1, so a read that stores nothing fails the comparison.
        int shownStrip = -1;
        ui::GetCtrlAttribute(m_window->panels.main, form::MAINPANEL_DECObrand, ui::kAttrFrameColor, &shownStrip);
        QCOMPARE(shownStrip, strip);
        if (logoAt.x() < 0) {
            // isHidden() tells whether the label itself was hidden, whatever the state of its
            // parent window.
            QVERIFY(logo()->isHidden());
        } else {
            QVERIFY(!logo()->isHidden());
            QCOMPARE(logo()->pos(), logoAt);
            QVERIFY(!logo()->pixmap().isNull());
            QCOMPARE(logo()->size(), logo()->pixmap().size());
            // Above the strip, not under it.
            QCOMPARE(mainWindow()->childAt(logo()->geometry().center()), logo());
        }
        const QList<Shown> shown = bannerTexts();
        // The count is compared first because a mismatch ends the test, which keeps the indexes
        // below within the row's lists.
        QCOMPARE(shown.size(), texts.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].text, texts[i]);
            QCOMPARE(shown[i].at, places[i]);
            QCOMPARE(shown[i].size, sizes[i]);
            QCOMPARE(shown[i].colour, colour);
            QCOMPARE(shown[i].background, background);
            QCOMPARE(shown[i].tip, QString("Build: V4.0.5  28/Nov/2016"));
        }
    }

    // 4 and -1 lie just outside the drawn brands 0 to 3; 7 lies further off.
    void otherNumbersDrawNothing_data() {
        QTest::addColumn<int>("brand");
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
        QTest::newRow("4") << 4;
    }
    void otherNumbersDrawNothing() {
        QFETCH(int, brand);
        // With the bitmaps in place, an empty logo can only come from the brand number.
        copyLogos(m_dir->path());
        ShowBrand(*m_window, m_firmware, brand);
        QVERIFY(bannerTexts().isEmpty());
        QVERIFY(logo()->pixmap().isNull());
    }

    // No bitmap beside the program: the logo stays empty, every text is drawn.
    void missingLogoLeavesItEmpty() {
        // The directory is still empty here; 5 is the number of texts in the row for brand 1.
        ShowBrand(*m_window, m_firmware, 1);
        QVERIFY(logo()->pixmap().isNull());
        QCOMPARE(bannerTexts().size(), 5);
    }

    // The program draws the brand it was built for, from its own directory,
    // and the banner keeps its texts when the sensor's firmware text arrives.
    void startUpDrawsTheBuiltBrandOnce() {
        DiscardWindowPanels(*m_window);
        SimProcess sim;
        QVERIFY2(sim.start({"--quiet"}), qPrintable(sim.error()));
        // The settings need the simulator's port, so the simulator starts first; the logos must be
        // in place before StartApplication() draws the banner.
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        copyLogos(dir.dir.path());
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Shows that the sensor's text has already arrived, so "V4.0" below proves the banner was
        // left as drawn.
        QCOMPARE(QByteArray(app().session.firmware.formatted), QByteArray("DURAX-TB-50.V4   FW-V4.03"));
        const QList<Shown> shown = bannerTexts();
        // DURAX_BRAND is fixed at compile time: 2 texts for brand 0, otherwise 5, as in the brand
        // table. The exact count also catches labels added by a second drawing.
        QCOMPARE(shown.size(), DURAX_BRAND == 0 ? 2 : 5);
        QCOMPARE(shown.last().text, QString("V4.0"));
        QCOMPARE(logo()->pixmap().isNull(), DURAX_BRAND == 0);
        closeAndShutDown();
        QCOMPARE(LoadWindowPanels(*m_window, DURAX_FORM_FILE), 0);  // for cleanup()
    }
};

// The labels and pixmaps need a full QApplication, which this macro creates.
QTEST_MAIN(TstBrand)
#include "tst_brand.moc"
