// The real panel with file names that are no ASCII: started from a program
// folder named so, and saving and loading a parameter file named so.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "shared_data.h"
#include "app.h"
#include "form.h"
#include "panel_fixture.h"
#include "popup.h"
#include "simprocess.h"
#include "ui.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using ui::testing::PopupKind;
using ui::testing::PopupShown;
using ui::testing::ScriptedPopups;

namespace {

// A program folder with a name of its own inside a temporary folder: the form
// and a settings file in it.
struct NamedProgramDir {
    QTemporaryDir base;
    QString path;
    NamedProgramDir(const QString& name, const QByteArray& settings) {
        QDir(base.path()).mkdir(name);
        path = QDir(base.path()).filePath(name);
        QFile::copy(DURAX_FORM_FILE, file(QStringLiteral("DURAX-TB-RidadV40.uir")));
        writeAll(file(QStringLiteral("TB-Ridad.ini")), settings);
    }
    QString file(const QString& name) const { return QDir(path).filePath(name); }
    QByteArray bytes() const { return QFile::encodeName(path); }
    // Whether a file of exactly these bytes exists in the folder.
    bool holdsBytes(const QByteArray& name) const {
        std::FILE* f = std::fopen((bytes() + '/' + name).constData(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    }
};

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }

}  // namespace

class TstFileNames : public QObject {
    Q_OBJECT
private slots:
    void startsFromNonAsciiFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("u umlaut") << QStringLiteral("pr\u00FCf");
        QTest::newRow("beyond Latin-1") << QStringLiteral("pr\u00FCf \u20AC \u0161");
    }
    void startsFromNonAsciiFolder() {
        QFETCH(QString, folder);
        NamedProgramDir dir(folder, crlf("[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\n\n"));
        QCOMPARE(StartApplication(dir.bytes().constData()), 0);
        QVERIFY(mainWindow() && mainWindow()->isVisible());
        QCOMPARE(QByteArray(texts().programDirectory), dir.bytes());
        closeAndShutDown();
        // The settings went back into that folder, and no folder of a misread name appeared.
        QVERIFY(readAll(dir.file(QStringLiteral("TB-Ridad.ini"))).startsWith("[CONNECTION]\r\n"));
        QCOMPARE(QDir(dir.base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{folder});
    }

    // FILE target: SEND writes the parameter file chosen, GET reads it back.
    void parameterFileWithNonAsciiName_data() {
        QTest::addColumn<QString>("answer");   // the name picked in the dialog
        QTest::addColumn<QString>("file");     // the file meant
        QTest::addColumn<bool>("exists");      // it exists already: overwrite asked, yes
        QTest::newRow("existing file") << QStringLiteral("param\u00E4.ini") << QStringLiteral("param\u00E4.ini") << true;
        QTest::newRow("new name, extension added") << QStringLiteral("Messk\u00F6pfe") << QStringLiteral("Messk\u00F6pfe.ini")
                                                   << false;
    }
    void parameterFileWithNonAsciiName() {
        QFETCH(QString, answer);
        QFETCH(QString, file);
        QFETCH(bool, exists);
        SimProcess sim;
        QVERIFY2(sim.start({"--quiet"}), qPrintable(sim.error()));
        NamedProgramDir dir(QStringLiteral("pr\u00FCf"), tcpSettings(sim.tcpPort()));
        const QString path = dir.file(file);
        const QByteArray old("[OLD]\r\nx = 1\r\n\r\n");
        if (exists) writeAll(path, old);
        QCOMPARE(StartApplication(dir.bytes().constData()), 0);
        QCOMPARE(sensor().link.settings.TcpConnected, 1);
        clickOn(form::MAINPANEL_RBTFile);

        ScriptedPopups popups;
        popups.AnswerFile(QFile::encodeName(answer).toStdString());
        if (exists) popups.AnswerYes();
        // When the overwrite is asked, the file is still the old one.
        QByteArray atQuestion;
        popups.OnShow([&](const PopupShown& shown) {
            if (shown.kind == PopupKind::Confirm) atQuestion = readAll(path);
        });
        clickOn(form::MAINPANEL_BTNSend);
        QCOMPARE(popups.PendingAnswers(), std::size_t(0));
        QCOMPARE(popups.Shown().size(), std::size_t(exists ? 2 : 1));
        QCOMPARE(QByteArray::fromStdString(popups.Shown()[0].directory), dir.bytes());
        if (exists) {
            QCOMPARE(atQuestion, old);
            QCOMPARE(status(), QString("Parameter saved to file!"));
        }
        const QByteArray written = readAll(path);
        QVERIFY(written != old);
        QVERIFY2(written.startsWith("[PARAMETER]\r\n"), written.constData());
        // Only that file: none under its name's Latin-1 bytes, none under a doubly encoded name.
        QStringList files = QDir(dir.path).entryList({"*.ini"}, QDir::Files);
        files.removeAll("TB-Ridad.ini");
        QCOMPARE(files, QStringList{file});
        QVERIFY(dir.holdsBytes(QFile::encodeName(file)));
        QVERIFY(!dir.holdsBytes(file.toLatin1()));

        // GET from the same file takes what it holds.
        writeAll(path, "[PARAMETER]\r\nPower = 321\r\n\r\n");
        popups.AnswerFile(QFile::encodeName(answer).toStdString());
        clickOn(form::MAINPANEL_BTNGet);
        QCOMPARE(popups.PendingAnswers(), std::size_t(0));
        QCOMPARE(status(), QString("Parameter-frame received from file!"));
        QCOMPARE(intValue(pages().optics, form::OPTICSPAGE_SLIDEpower), 321);
        closeAndShutDown();
    }
};

QTEST_MAIN(TstFileNames)
#include "tst_file_names.moc"
