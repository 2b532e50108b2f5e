// File paths through the widget layer: they are the file system's bytes in the
// local 8-bit encoding, while display texts stay Windows-1252 bytes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iterator>
#include <vector>

#include "popup.h"
#include "testform.h"
#include "ui.h"

using namespace testform;

namespace {

// The top-level widget is compared first because findChild looks at descendants only and would
// miss a panel that is itself a window. The first match wins, so panels left over from an earlier
// test could be found instead.
QWidget* Widget(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String(name)) return top;
        if (QWidget* w = top->findChild<QWidget*>(QLatin1String(name))) return w;
    }
    return nullptr;
}

// A folder named `name` inside `base`, made on the spot.
QString MakeFolder(const QTemporaryDir& base, const QString& name) {
    QDir(base.path()).mkdir(name);
    // The folder vanishes with the temporary one, so the base has to outlive every use of this
    // path.
    return QDir(base.path()).filePath(name);
}

// True only if the file opened and took all the bytes. The QFile closes on return, so the content
// is there for whoever opens the file next.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty. The caller compares with text that is not empty, so
// a missing file still fails the test.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same path as the widget layer used to misread it: its bytes taken for Latin-1.
QString Mangled(const QString& path) { return QString::fromLatin1(QFile::encodeName(path)); }

// Rows of folder names that are no ASCII.
void FolderNames() {
    // Shared by two data functions, so both tests run over the same folder names.
    QTest::addColumn<QString>("folder");
    QTest::newRow("u umlaut") << QStringLiteral("pr\u00FCf");
    QTest::newRow("micro sign and blank") << QStringLiteral("Messung \u00B5m");
    // These characters exist in Windows-1252 but not in Latin-1, so converting the path through
    // Latin-1 would lose them.
    QTest::newRow("beyond Latin-1") << QStringLiteral("\u0161ar\u017Ee \u20AC");
}

}  // namespace

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests. Some of them call LoadPanel directly, so the control table
    // has to be registered by then.
    void initTestCase() { ui::RegisterControls(kControls, std::size(kControls)); }

    // The form of a folder with such a name loads, both panels from one read.
    void formFromNonAsciiFolder_data() { FolderNames(); }
    void formFromNonAsciiFolder() {
        QFETCH(QString, folder);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString dir = MakeFolder(base, folder);
        const QString form = QDir(dir).filePath(QStringLiteral("DURAX-TB-RidadV40.uir"));
        QVERIFY(WriteFile(form, kFormText));
        const QByteArray bytes = QFile::encodeName(form);
        QVERIFY(bytes.contains(QFile::encodeName(folder)));

        // Parent 0 makes the main panel a window of its own. The returned handle is positive on
        // success and then serves as the parent of the help panel.
        const int main = ui::LoadPanel(0, bytes.constData(), ui::kResourceMainPanel);
        QVERIFY2(main > 0, ui::LastLoadError());
        const int help = ui::LoadPanel(main, bytes.constData(), ui::kResourceHelpPanel);
        QVERIFY2(help > 0, ui::LastLoadError());
        QVERIFY(Widget("HelpPanel") && Widget("HelpPanel")->parentWidget() == Widget("MainPanel"));
        // After successful loads no error text is left over.
        QCOMPARE(QByteArray(ui::LastLoadError()), QByteArray());

        // Display texts on that panel are still Windows-1252 bytes.
        QCOMPARE(ui::SetCtrlVal(main, kTextStatus, "Band 12.5 \xB5m"), ui::kOk);
        // The text is one byte, B5, and arrives as the micro sign. A UTF-8 file system writes the
        // same sign in a path as the two bytes C2 B5, so the two kinds of string cannot share one
        // conversion.
        QCOMPARE(qobject_cast<QLabel*>(Widget("TEXTstatus"))->text(), QStringLiteral("Band 12.5 \u00B5m"));
        char text[64];
        QCOMPARE(ui::GetCtrlVal(main, kTextStatus, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("Band 12.5 \xB5m"));
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // f of the next word is one.
        QCOMPARE(ui::SetPanelAttribute(main, ui::kPanelTitle, "Pr\xFC" "fstand \xB5"), ui::kOk);
        QCOMPARE(Widget("MainPanel")->windowTitle(), QStringLiteral("Pr\u00FC" "fstand \u00B5"));
        QCOMPARE(ui::GetPanelAttribute(main, ui::kPanelTitle, text, int(sizeof text)), ui::kOk);
        QCOMPARE(QByteArray(text), QByteArray("Pr\xFC" "fstand \xB5"));
        // The next row loads panels of the same names, and Widget would return whichever it met
        // first.
        QCOMPARE(ui::DiscardPanel(main), ui::kOk);
    }

    // A missing form is reported under its real name, not a misread one.
    void missingFormNamedAsItIs_data() { FolderNames(); }
    void missingFormNamedAsItIs() {
        QFETCH(QString, folder);
        QTemporaryDir base;
        const QString form = QDir(MakeFolder(base, folder)).filePath(QStringLiteral("DURAX-TB-RidadV40.uir"));
        // The folder is made but no form is written into it, so the failure comes from the missing
        // file alone.
        QCOMPARE(ui::LoadPanel(0, QFile::encodeName(form).constData(), ui::kResourceMainPanel), int(ui::kErrFile));
        // The message carries a path, so it is decoded with the local encoding and not as
        // Windows-1252.
        const QString why = QString::fromLocal8Bit(ui::LastLoadError());
        QVERIFY2(why.contains(QStringLiteral("form file %1 does not exist").arg(form)), qPrintable(why));
        // With UTF-8 names the bytes C3 BC of a u umlaut would show up as two Latin-1 characters.
        // Finding the right path is not enough: the misread form must be absent as well.
        QVERIFY2(!why.contains(Mangled(form)), qPrintable(why));
    }

    void imageFromNonAsciiPath() {
        Panels p;
        QVERIFY(p.ok());
        QTemporaryDir base;
        const QString image = QDir(MakeFolder(base, QStringLiteral("Logos \u00E4\u00F6"))).filePath(QStringLiteral("Firmenlogo-\u00DF.png"));
        // Unequal sides reveal swapped dimensions, and the size check below also shows that the
        // picture is not scaled to the label.
        QImage logo(24, 10, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        // Qt writes the picture from the QString path, so the file's name does not depend on the
        // conversion being tested.
        QVERIFY(logo.save(image, "PNG"));
        QCOMPARE(ui::DisplayImageFile(p.main, kTextStatus, QFile::encodeName(image).constData()), ui::kOk);
        auto* label = qobject_cast<QLabel*>(Widget("TEXTstatus"));
        QCOMPARE(label->pixmap().size(), QSize(24, 10));

        // A missing one is named as it is.
        const QString absent = QDir(base.path()).filePath(QStringLiteral("fehlt-\u00FC.png"));
        QCOMPARE(ui::DisplayImageFile(p.main, kTextStatus, QFile::encodeName(absent).constData()), int(ui::kErrFile));
        // A failed load also removes the picture shown before, so the logo from the first call
        // does not stay on the label.
        QVERIFY(label->pixmap().isNull());
        const QString why = QString::fromLocal8Bit(ui::LastErrorText());
        QVERIFY2(why.contains(absent), qPrintable(why));
    }

    // The chosen path comes back as the file system's bytes: writing through
    // it reaches the very file that was chosen, and no other file appears.
    void fileSelectionKeepsTheBytes_data() {
        QTest::addColumn<QString>("folder");      // the dialog's folder, inside a temporary one
        QTest::addColumn<QString>("answer");      // as the user picks it; "<abs>" stands for the folder
        QTest::addColumn<QString>("chosen");      // the file that is meant, in the folder
        QTest::addColumn<int>("result");

        // Has to match the name of the file that the test function creates, or the rows for an
        // existing file would find none.
        const QString existing = QStringLiteral("param\u00E4.ini");
        QTest::newRow("existing non-ASCII name") << QStringLiteral("daten") << existing << existing << int(ui::kFileExisting);
        QTest::newRow("existing, in a non-ASCII folder") << QStringLiteral("pr\u00FCf") << existing << existing
                                                         << int(ui::kFileExisting);
        // The temporary folder is not known while the rows are built, so the test puts its path in
        // place of the mark later.
        QTest::newRow("absolute answer") << QStringLiteral("pr\u00FCf") << "<abs>/" + existing << existing
                                         << int(ui::kFileExisting);
        // The extension is added to a name with a two-byte character in UTF-8, which must not be
        // damaged by it.
        QTest::newRow("new name, extension added") << QStringLiteral("pr\u00FCf") << QStringLiteral("Messk\u00F6pfe")
                                                   << QStringLiteral("Messk\u00F6pfe.ini") << int(ui::kFileNewName);
        QTest::newRow("beyond Latin-1") << QStringLiteral("\u20AC") << QStringLiteral("\u0161ar\u017Ee.ini")
                                        << QStringLiteral("\u0161ar\u017Ee.ini") << int(ui::kFileNewName);
    }
    void fileSelectionKeepsTheBytes() {
        QFETCH(QString, folder);
        QFETCH(QString, answer);
        QFETCH(QString, chosen);
        QFETCH(int, result);
        QTemporaryDir base;
        const QString dir = MakeFolder(base, folder);
        const QString existing = QDir(dir).filePath(QStringLiteral("param\u00E4.ini"));
        const QByteArray before("[PARAMETER]\r\nPower = 100\r\n");
        QVERIFY(WriteFile(existing, before));
        answer.replace(QStringLiteral("<abs>"), dir);

        ui::testing::ScriptedPopups script;
        // The script takes bytes, so the answer is encoded just as a path coming from the file
        // system would be.
        script.AnswerFile(QFile::encodeName(answer).toStdString());
        const QByteArray dirBytes = QFile::encodeName(dir);
        char out[512];
        // One call carries both kinds of string: the folder in local bytes and the title in
        // Windows-1252.
        QCOMPARE(ui::FileSelectPopup(dirBytes.constData(), "DURAX-TBpara.ini", "*.ini", "Parameter-File \xB5",
                                     "OK", true, true, true, out, int(sizeof out)),
                 result);
        const QString target = QDir(dir).filePath(chosen);
        QCOMPARE(QByteArray(out), QFile::encodeName(target));
        QCOMPARE(int(script.Shown().size()), 1);
        QCOMPARE(QByteArray::fromStdString(script.Shown()[0].directory), dirBytes);
        QCOMPARE(QByteArray::fromStdString(script.Shown()[0].title), QByteArray("Parameter-File \xB5"));

        // Written through the bytes handed back, as the program writes its files.
        const QByteArray after("[PARAMETER]\r\nPower = 321\r\n");
        // The C library gets the returned bytes as they are, without Qt converting them. Binary
        // mode keeps the line ends unchanged for the comparison.
        std::FILE* f = std::fopen(out, "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(after.constData(), 1, std::size_t(after.size()), f), std::size_t(after.size()));
        // Closing flushes the buffered bytes, so it has to succeed before the file is read back.
        QCOMPARE(std::fclose(f), 0);
        QCOMPARE(ReadFile(target), after);
        // For a new name the file that was there before must keep its old content.
        QCOMPARE(ReadFile(existing), target == existing ? after : before);
        QStringList expected{QStringLiteral("param\u00E4.ini")};
        if (target != existing) expected << chosen;
        expected.sort();
        // A wrongly converted path would have made fopen create a further file, which would show
        // up in this listing.
        QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), expected);
    }

    // The scripted file answer arrives as the bytes given; it is not taken for Latin-1.
    void scriptedAnswerIsLocalBytes() {
        QTemporaryDir base;
        const QString existing = QDir(base.path()).filePath(QStringLiteral("param\u00E4.ini"));
        QVERIFY(WriteFile(existing, "x"));
        ui::testing::ScriptedPopups script;
        // C3 A4 is the UTF-8 form of the a umlaut, written out by hand. Finding the existing file
        // therefore needs UTF-8 as the local encoding.
        script.AnswerFile("param\xC3\xA4.ini");  // the name as a UTF-8 file system holds it
        const QByteArray dirBytes = QFile::encodeName(base.path());
        char out[512];
        QCOMPARE(ui::FileSelectPopup(dirBytes.constData(), "", "*.ini", "", "", true, true, true, out, int(sizeof out)),
                 int(ui::kFileExisting));
        QCOMPARE(QByteArray(out), QFile::encodeName(existing));
        QCOMPARE(QFile::decodeName(out), existing);
    }

    // The observer sees each pop-up as it shows, before its answer is taken.
    void observerSeesEachPopupBeforeItsAnswer() {
        QTemporaryDir base;
        const QString existing = QDir(base.path()).filePath(QStringLiteral("param\u00E4.ini"));
        QVERIFY(WriteFile(existing, "[PARAMETER]\r\n"));
        ui::testing::ScriptedPopups script;
        script.AnswerFile(QFile::encodeName(QStringLiteral("param\u00E4.ini")).toStdString());
        script.AnswerYes();
        // Holds copies taken while the observer runs. The queue and the record go on changing, so
        // reading them afterwards would not show their state at that moment.
        struct Seen {
            ui::testing::PopupKind kind;
            std::size_t pending, recorded;
            QByteArray text;
        };
        std::vector<Seen> seen;
        // The lambda refers to script and seen directly, so both have to exist for as long as
        // pop-ups are shown with it installed.
        script.OnShow([&](const ui::testing::PopupShown& shown) {
            seen.push_back({shown.kind, script.PendingAnswers(), script.Shown().size(), QByteArray::fromStdString(shown.text)});
        });
        const QByteArray dirBytes = QFile::encodeName(base.path());
        char out[512];
        QCOMPARE(ui::FileSelectPopup(dirBytes.constData(), "", "*.ini", "", "", true, true, true, out, int(sizeof out)),
                 int(ui::kFileExisting));
        QCOMPARE(ui::ConfirmPopup("ATTENTION!", "overwrite \xB5?"), 1);
        QCOMPARE(ui::MessagePopup("t", "unanswered"), 0);
        QCOMPARE(int(seen.size()), 3);
        QVERIFY(seen[0].kind == ui::testing::PopupKind::FileSelect);
        // Both answers are still queued while the file dialog is observed, yet the dialog is
        // already in the record. The observer thus runs after recording and before the answer is
        // taken.
        QCOMPARE(int(seen[0].pending), 2);
        QCOMPARE(int(seen[0].recorded), 1);
        QVERIFY(seen[1].kind == ui::testing::PopupKind::Confirm);
        // The file answer is gone by now, and the Yes for this confirmation is still waiting.
        QCOMPARE(int(seen[1].pending), 1);
        QCOMPARE(int(seen[1].recorded), 2);
        QCOMPARE(seen[1].text, QByteArray("overwrite \xB5?"));
        QVERIFY(seen[2].kind == ui::testing::PopupKind::Message);
        // The Yes was used by the confirmation before. The message needs no answer and is observed
        // all the same.
        QCOMPARE(int(seen[2].pending), 0);

        // An empty observer removes it.
        script.OnShow({});
        QCOMPARE(ui::MessagePopup("t", "unseen"), 0);
        QCOMPARE(int(seen.size()), 3);
        // Recording goes on without an observer: four pop-ups are on record, while seen stays at
        // three.
        QCOMPARE(int(script.Shown().size()), 4);
    }
};

QTEST_MAIN(TestPaths)
#include "tst_paths.moc"
