// The panel's files after a kill and on a full disk: each file is the old
// whole file or the new whole file, the record file holds whole lines only,
// and a file that cannot be written says so and leaves the old one.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include "file_size_limit.h"
#include "hardware_info_file.h"
#include "ini.h"
#include "panel_fixture.h"
#include "popup.h"
#include "settings.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using ui::testing::ScriptedPopups;

namespace {

const char* const kFiles[] = {"TB-Ridad.ini", "param.ini", "hwinfo.ini"};

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }

}  // namespace

class TstFilesSurvive : public QObject, panel_fixture::PanelSession {
    Q_OBJECT
private slots:
    // The writer rewrites its files as fast as it can; SIGKILL at random
    // moments, again and again, never leaves a torn file.
    void killedWhileWriting() {
        ProgramDir dir(crlf("[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\n\n"));
        const quint32 seed = QRandomGenerator::system()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);
        QMap<QString, QByteArray> refs[2];
        int seen[2] = {0, 0};
        static const QRegularExpression line("^12:00:00\\t\\d+\\t0\\t0\\t0\\t\\d+\\r$");
        for (int round = 0; round < 40; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            writer.setProcessEnvironment(env);
            writer.start(DURAX_FILE_WRITER, {dir.dir.path()});
            QVERIFY(writer.waitForStarted(5000));
            QVERIFY2(writer.waitForReadyRead(20000), writer.readAllStandardError().constData());
            QCOMPARE(writer.readLine().trimmed(), QByteArray("READY"));
            if (round == 0)
                for (int v : {0, 1})
                    for (const char* f : kFiles) refs[v][f] = readAll(dir.dir.filePath(QString("refs/%1-%2").arg(v).arg(f)));
            QTest::qWait(int(random.bounded(40)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));

            for (const char* f : kFiles) {
                const QByteArray now = readAll(dir.path(f));
                const int v = now == refs[0][f] ? 0 : now == refs[1][f] ? 1 : -1;
                QVERIFY2(v >= 0, qPrintable(QString("round %1: %2 is torn (%3 bytes), seed %4")
                                                .arg(round).arg(f).arg(now.size()).arg(seed)));
                ++seen[v];
            }
            const QByteArray record = readAll(dir.path("RECORD.DAT"));
            QVERIFY2(record.isEmpty() || record.endsWith("\r\n"), qPrintable(QString("round %1, seed %2").arg(round).arg(seed)));
            for (const QByteArray& l : record.split('\n'))
                QVERIFY2(l.isEmpty() || line.match(QString::fromLatin1(l)).hasMatch(), l.constData());
            // Temporary files a kill leaves beside the target are never mistaken for it.
            for (const QString& name : QDir(dir.dir.path()).entryList(QDir::Files))
                QVERIFY2(name.contains('.'), qPrintable(name));
        }
        // The kills fell while the files were being rewritten, not only before.
        QVERIFY(seen[1] > 0);
        QVERIFY(seen[0] > 0);
    }

    // A full disk: writing fails with a clear reason and the old file stays.
    void fullDiskKeepsTheOldFile() {
        QVERIFY(startWithoutSensor());
        const QString settings = m_dir->settings(), param = m_dir->path("param.ini"), hw = m_dir->path("hwinfo.ini");
        const QByteArray old("[OLD]\r\nx = 1\r\n\r\n");
        for (const QString& p : {settings, param, hw}) writeAll(p, old);
        clickOn(form::MAINPANEL_RBTFile);
        {
            FileSizeLimit full(old.size() + 8);
            QVERIFY(full.ok());
            QCOMPARE(WriteSettingsFile(app(), QFile::encodeName(settings).constData()), int(kIniErrWrite));
            QVERIFY(WriteHardwareInfoFile(app().context, QFile::encodeName(hw).constData(), "00") < 0);

            ScriptedPopups popups;
            popups.AnswerFile(QFile::encodeName(param).toStdString());
            popups.AnswerYes();
            clickOn(form::MAINPANEL_BTNSend);
            QCOMPARE(popups.PendingAnswers(), std::size_t(0));
            QCOMPARE(status(), QString("Parameter saving to file failed! (File too large)"));  // the system's reason
        }
        for (const QString& p : {settings, param, hw}) QCOMPARE(readAll(p), old);
        QCOMPARE(QDir(m_dir->dir.path()).entryList(QDir::Files).size(), 4);  // no temporary file left
        closeAndShutDown();
    }
};

QTEST_MAIN(TstFilesSurvive)
#include "tst_files_survive.moc"
