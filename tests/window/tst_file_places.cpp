// Where the settings and the user's files go: beside a program that may write
// its folder, in the XDG config folder and the home folder when installed.
#include <QtTest>

#include <set>
#include <string>

#include "app_texts.h"

namespace {

// Takes the place of the disk: exists() answers from this set, so the paths in the table need not
// be real. It is global because a plain function is handed to ChooseFilePlaces().
std::set<std::string> g_existing;
bool exists(const char* path) { return g_existing.count(path) > 0; }

}  // namespace

// Checks ChooseFilePlaces() by its results alone; places() runs once per row of places_data().
class TstFilePlaces : public QObject {
    Q_OBJECT
private slots:
    void places_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("xdg");
        // `existing` lists the files that exists() reports; the three columns after it are the
        // expected results.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("files");
        const QString beside = "/opt/p/TB-Ridad.ini", own = "/home/u/.cfg/durax-tb-ridad/TB-Ridad.ini";
        QTest::newRow("build folder") << true << "/home/u/.cfg" << QStringList{} << beside << beside << "/opt/p";
        // A writable program folder wins even over an existing file in the XDG folder.
        QTest::newRow("build folder, XDG file there too") << true << "/home/u/.cfg" << QStringList{own} << beside << beside
                                                          << "/opt/p";
        QTest::newRow("installed, first run") << false << "/home/u/.cfg" << QStringList{} << own << own << "/home/u";
        // Reading and writing part here: settings come from /opt/p, but are saved under
        // /home/u/.cfg because the program folder cannot be written.
        QTest::newRow("installed, a file beside the program") << false << "/home/u/.cfg" << QStringList{beside} << beside
                                                              << own << "/home/u";
        // Once the user's own file exists it is read in preference to the one beside the program.
        QTest::newRow("installed, own file and one beside") << false << "/home/u/.cfg" << QStringList{beside, own} << own
                                                            << own << "/home/u";
        const QString dotConfig = "/home/u/.config/durax-tb-ridad/TB-Ridad.ini";
        // The empty string becomes a null pointer in places(), as for a variable that is not set;
        // the result falls back to .config in the home folder.
        QTest::newRow("installed, no XDG_CONFIG_HOME") << false << "" << QStringList{} << dotConfig << dotConfig
                                                       << "/home/u";
        QTest::newRow("installed, relative XDG_CONFIG_HOME ignored") << false << "cfg" << QStringList{} << dotConfig
                                                                     << dotConfig << "/home/u";
    }
    void places() {
        QFETCH(bool, writable);
        QFETCH(QString, xdg);
        QFETCH(QStringList, existing);
        QFETCH(QString, read);
        QFETCH(QString, write);
        QFETCH(QString, files);
        // The set outlives a row, so the paths of the row before have to go first.
        g_existing.clear();
        for (const QString& e : existing) g_existing.insert(e.toStdString());
        // Holds the bytes that constData() points to until the call is over.
        const QByteArray x = xdg.toUtf8();
        const FilePlaces p = ChooseFilePlaces("/opt/p", writable, "/home/u", xdg.isEmpty() ? nullptr : x.constData(), exists);
        QCOMPARE(QString(p.settingsRead), read);
        QCOMPARE(QString(p.settingsWrite), write);
        QCOMPARE(QString(p.files), files);
    }

    // Without a home folder there is nowhere else: everything stays beside the program.
    void noHome() {
        // The folder is not writable here either, so the result comes from the missing home and
        // not from write access.
        const FilePlaces p = ChooseFilePlaces("/opt/p", false, nullptr, nullptr, exists);
        QCOMPARE(QString(p.settingsWrite), QString("/opt/p/TB-Ridad.ini"));
        QCOMPARE(QString(p.files), QString("/opt/p"));
    }
};

// Only strings are compared, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TstFilePlaces)
#include "tst_file_places.moc"
