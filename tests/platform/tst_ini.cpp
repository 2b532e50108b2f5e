/*
 * Drives the Ini_* C functions through Qt Test and checks the exact bytes they write, the values
 * they read back and the codes they return. A typical case fills an object through the Put calls
 * or hand-writes a file, passes it through Ini_WriteToFile or Ini_ReadFromFile, then compares raw
 * bytes or looks values up. Round-trip cases read into a second, fresh object, so a value can only
 * have come from the file. The scratch directory is shared by most cases, with a fixed file name
 * per test that is overwritten for each row. Cases that list a directory or change its permissions
 * create one of their own.
 */
#include "ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one handle for the length of a scope, so a check that returns early still disposes it.
// Copying is deleted because two owners would dispose the same handle twice.
struct Ini {
    explicit Ini(int sorting = 0) : p(Ini_New(sorting)) {}
    ~Ini() { Ini_Dispose(p); }
    Ini(const Ini&) = delete;
    Ini& operator=(const Ini&) = delete;
    IniText p;
};

// An unreadable file yields a marker text instead of an empty array, so a comparison fails with a
// visible reason and cannot pass by matching empty content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return f.readAll();
}

// The check macros return only from this helper: a failure is recorded against the running test,
// but the caller carries on with its next line. The QFile destructor flushes and closes, so the
// bytes are in the file once this returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Any return code other than 1 becomes nullopt, so callers cannot tell a missing key from an error
// here. An empty text that was found is a value and not nullopt.
std::optional<QByteArray> getString(IniText ini, const char* section, const char* key)
{
    // The X filling means that the text ends where it should only if the callee wrote the
    // terminating NUL itself. Test values must stay below 8192 bytes to come back whole.
    QByteArray buffer(8192, 'X');
    const int rc = Ini_GetStringIntoBuffer(ini, section, key, buffer.data(), size_t(buffer.size()));
    if (rc != 1)
        return std::nullopt;
    return QByteArray(buffer.constData());
}

// Ends every line, including the last, so a final "" in the list stands for the blank line after a
// section: {"[S]", "A = 1", ""} gives "[S]\r\nA = 1\r\n\r\n".
QByteArray crlfLines(const QByteArrayList& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

// Steps through the digits by 7, which visits all 16 before repeating, and shifts by one more
// after every 16. The text starts 0, 7, E, 5, and position 16 holds 1. Pieces of 80 therefore
// start with different digits (0, 5, A and so on, for up to 16 pieces), so a lost, doubled or
// swapped piece changes the result.
QByteArray hexDigits(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "0123456789ABCDEF"[(i * 7 + i / 16) % 16];
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data runs before its namesake
// and fills a table, and the namesake then runs once per row, fetching columns by name with
// QFETCH. Column names and types must therefore agree between the two.
class TstIni : public QObject {
    Q_OBJECT

private slots:
    void writesExactBytes_data();
    void writesExactBytes();
    void putReplacesInPlace();
    void splitsLongTexts_data();
    void splitsLongTexts();
    void roundTripsTexts_data();
    void roundTripsTexts();
    void findsKeysIgnoringCaseAndBlanks_data();
    void findsKeysIgnoringCaseAndBlanks();
    void getInt_data();
    void getInt();
    void readsTolerantly_data();
    void readsTolerantly();
    void readsEveryLineEnd_data();
    void readsEveryLineEnd();
    void readFailuresLeaveObjectEmpty_data();
    void readFailuresLeaveObjectEmpty();
    void survivesTruncatedFiles();
    void survivesGarbage();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void writeKeepsPermissionsAndLinks();
    void rejectsBadArguments();

private:
    // Lives as long as the test object and deletes its content with it. Names used here must not
    // collide between tests that expect a file to be absent, such as missing.ini.
    QTemporaryDir tmp_;
};

// Both rows come from the same Put calls. With sorting on, the sections and also the keys inside
// them are ordered, so UM-OFFSET: moves ahead of XF-SIZE: although it was put later.
void TstIni::writesExactBytes_data()
{
    QTest::addColumn<int>("sorting");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("insertion order") << 0
        << crlfLines({"[CONNECTION]", "COMM TYPE = 0", "IP ADDRESS = \"192.168.0.10\"", "",
                      "[CALIBDATA]", "XF-SIZE:  = 7", "UM-OFFSET: = -250", "",
                      "[APPLICATION]", "Panel width  = 800", ""});
    QTest::newRow("sorted") << 1
        << crlfLines({"[APPLICATION]", "Panel width  = 800", "",
                      "[CALIBDATA]", "UM-OFFSET: = -250", "XF-SIZE:  = 7", "",
                      "[CONNECTION]", "COMM TYPE = 0", "IP ADDRESS = \"192.168.0.10\"", ""});
}

// The exact form other tools and older files share: CR LF, "key = value",
// a blank line after each section, trailing blanks of keys kept.
void TstIni::writesExactBytes()
{
    QFETCH(int, sorting);
    QFETCH(QByteArray, expected);
    Ini ini(sorting);
    QCOMPARE(Ini_PutInt(ini.p, "CONNECTION", "COMM TYPE", 1), 0);
    QCOMPARE(Ini_PutString(ini.p, "CONNECTION", "IP ADDRESS", "192.168.0.10"), 0);
    // The key's own trailing blank is followed by the separator " = ", which is why the expected
    // line has two blanks: "XF-SIZE:  = 7".
    QCOMPARE(Ini_PutInt(ini.p, "CALIBDATA", "XF-SIZE: ", 7), 0);
    QCOMPARE(Ini_PutInt(ini.p, "CALIBDATA", "UM-OFFSET:", -250), 0);
    QCOMPARE(Ini_PutInt(ini.p, "APPLICATION", "Panel width ", 800), 0);
    // Names match regardless of case and outer blanks, so this overwrites the 1 put first instead
    // of adding a second item. The expected text shows the new value 0 under the spelling and in
    // the position of the first put.
    QCOMPARE(Ini_PutInt(ini.p, " connection", "comm type ", 0), 0);

    // A longer old file must be replaced as a whole, not overwritten in front.
    const QString path = tmp_.filePath("exact.ini");
    writeBytes(path, QByteArray(10000, 'z'));
    QCOMPARE(Ini_WriteToFile(ini.p, path.toLocal8Bit().constData()), 0);
    QCOMPARE(readBytes(path), expected);
}

// A long text occupies several lines in the file but counts as one item. Replacing it must remove
// all its lines and put the new form in the same place, here between A and B, in both directions:
// long to short and short to long.
void TstIni::putReplacesInPlace()
{
    Ini ini;
    const QByteArray longText = hexDigits(200);
    Ini_PutInt(ini.p, "S", "A", 1);
    Ini_PutString(ini.p, "S", "K", longText.constData());
    Ini_PutInt(ini.p, "S", "B", 2);
    const QString path = tmp_.filePath("replace.ini");
    const QByteArray p = path.toLocal8Bit();

    // Put with a lower-case k, yet the file must show K: the first spelling stays. If any of the
    // three old lines were left behind, the byte comparison would show it.
    QCOMPARE(Ini_PutString(ini.p, "S", "k", "short"), 0);
    QCOMPARE(Ini_WriteToFile(ini.p, p.constData()), 0);
    QCOMPARE(readBytes(path), crlfLines({"[S]", "A = 1", "K = \"short\"", "B = 2", ""}));

    QCOMPARE(Ini_PutString(ini.p, "S", "K", longText.constData()), 0);
    QCOMPARE(Ini_PutInt(ini.p, "S", "a", 3), 0);
    QCOMPARE(Ini_WriteToFile(ini.p, p.constData()), 0);
    // The 200 digits come back as pieces of 80, 80 and 40, again between A and B.
    QCOMPARE(readBytes(path),
             crlfLines({"[S]", "A = 3", "K Line0001 = \"" + longText.left(80) + "\"",
                        "K Line0002 = \"" + longText.mid(80, 80) + "\"",
                        "K Line0003 = \"" + longText.mid(160) + "\"", "B = 2", ""}));
}

// A text is split once its written form exceeds 80 characters. The pieces get the key plus " Line"
// and a four-digit number counting from 1, while a text of exactly 80 keeps its plain key.
void TstIni::splitsLongTexts_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArrayList>("itemLines");

    const QByteArray a80(80, 'a');
    QTest::newRow("80 characters stay one item") << QByteArray("K") << a80
        << QByteArrayList{"K = \"" + a80 + "\""};
    QTest::newRow("81 characters") << QByteArray("K") << a80 + "b"
        << QByteArrayList{"K Line0001 = \"" + a80 + "\"", "K Line0002 = \"b\""};
    const QByteArray t200 = hexDigits(200);
    QTest::newRow("200 characters") << QByteArray("RIDAD VERSION:") << t200
        << QByteArrayList{"RIDAD VERSION: Line0001 = \"" + t200.left(80) + "\"",
                          "RIDAD VERSION: Line0002 = \"" + t200.mid(80, 80) + "\"",
                          "RIDAD VERSION: Line0003 = \"" + t200.mid(160) + "\""};
    // The limit counts characters as written, after escaping. The quote becomes two characters, so
    // 79 + 2 would be 81; the first piece ends at 79 and the whole escape moves to the second,
    // which a reader can then decode by itself.
    QTest::newRow("an escape is never cut") << QByteArray("K") << QByteArray(79, 'a') + "\"b"
        << QByteArrayList{"K Line0001 = \"" + QByteArray(79, 'a') + "\"", "K Line0002 = \"\\\"b\""};
    // The key's four trailing blanks stay and the suffix adds one of its own, giving five blanks
    // before Line0001.
    QTest::newRow("key with trailing blanks") << QByteArray("FILE TYPE:    ") << a80 + "c"
        << QByteArrayList{"FILE TYPE:     Line0001 = \"" + a80 + "\"",
                          "FILE TYPE:     Line0002 = \"c\""};

    const QByteArray hex = hexDigits(1024);
    QByteArrayList hexLines;
    // 1024 digits make 12 full pieces of 80 and a last one of 64; mid() simply returns what is
    // left for the thirteenth.
    for (int i = 0; i < 13; ++i)
        hexLines << QByteArray("DATA Line") + QByteArray::number(i + 1).rightJustified(4, '0') +
                        " = \"" + hex.mid(i * 80, 80) + "\"";
    QTest::newRow("hardware block, 1024 digits") << QByteArray("DATA") << hex << hexLines;
}

void TstIni::splitsLongTexts()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArrayList, itemLines);
    const QString path = tmp_.filePath("split.ini");
    const QByteArray p = path.toLocal8Bit();
    {
        Ini ini;
        QCOMPARE(Ini_PutString(ini.p, "HARDWARE INFO", key.constData(), value.constData()), 0);
        QCOMPARE(Ini_WriteToFile(ini.p, p.constData()), 0);
    }
    QCOMPARE(readBytes(path), crlfLines(QByteArrayList{"[HARDWARE INFO]"} + itemLines + QByteArrayList{""}));

    Ini back;
    QCOMPARE(Ini_ReadFromFile(back.p, p.constData()), 0);
    QCOMPARE(getString(back.p, "HARDWARE INFO", key.constData()), value);
    // The joined text must also be found under a lower-case key without outer blanks, so the
    // tolerant name match has to work on the base name of the numbered lines too.
    QCOMPARE(getString(back.p, "hardware info", key.toLower().trimmed().constData()), value);
}

// Pairs each text with its escaped form in the file. Quotes, backslashes, CR, LF and tab get short
// escapes, other control bytes become \x with two upper-case hex digits, and bytes such as 0xB5
// stay raw.
void TstIni::roundTripsTexts_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("inFile");  // empty: not checked

    QTest::newRow("ip address") << QByteArray("192.168.0.10") << QByteArray("\"192.168.0.10\"");
    QTest::newRow("quotes and backslashes") << QByteArray("say \"hi\" C:\\dir\\")
                                            << QByteArray("\"say \\\"hi\\\" C:\\\\dir\\\\\"");
    QTest::newRow("line breaks and tab") << QByteArray("a\r\nb\tc") << QByteArray("\"a\\r\\nb\\tc\"");
    QTest::newRow("control bytes") << QByteArray("\x01\x1b\x7f") << QByteArray("\"\\x01\\x1B\\x7F\"");
    QTest::newRow("micro sign stays one byte") << QByteArray("12 \xB5m") << QByteArray("\"12 \xB5m\"");
    QTest::newRow("blanks around kept") << QByteArray("  padded  ") << QByteArray("\"  padded  \"");
    QTest::newRow("empty") << QByteArray("") << QByteArray("\"\"");
    QTest::newRow("ini syntax inside") << QByteArray("[x] a = b ; c") << QByteArray("\"[x] a = b ; c\"");
    // The text already looks like an escape. Its backslashes must be doubled, or reading would
    // turn \x41 into the letter A.
    QTest::newRow("escape look-alike") << QByteArray("\\x41\\q") << QByteArray("\"\\\\x41\\\\q\"");
    QByteArray all;
    // Starts at 1 because values pass through the interface as C strings, which end at NUL. The
    // 255 bytes exceed one line, so no single expected line is given and only the round trip is
    // checked.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QTest::newRow("every byte but NUL, split") << all << QByteArray();
}

void TstIni::roundTripsTexts()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, inFile);
    const QString path = tmp_.filePath("text.ini");
    const QByteArray p = path.toLocal8Bit();
    {
        Ini ini;
        QCOMPARE(Ini_PutString(ini.p, "T", "V", value.constData()), 0);
        QCOMPARE(Ini_PutInt(ini.p, "T", "after", 5), 0);
        QCOMPARE(Ini_WriteToFile(ini.p, p.constData()), 0);
    }
    const QByteArray bytes = readBytes(path);
    if (!inFile.isEmpty())
        QCOMPARE(bytes, crlfLines({"[T]", "V = " + inFile, "after = 5", ""}));
    // Raw line breaks inside a value would tear the item apart.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));

    Ini back;
    QCOMPARE(Ini_ReadFromFile(back.p, p.constData()), 0);
    QCOMPARE(getString(back.p, "T", "V"), value);
    // The item behind the text proves that the text ended where it should: a badly closed quote or
    // a stray line break would damage or swallow this one.
    int after = 0;
    QCOMPARE(Ini_GetInt(back.p, "T", "after", &after), 1);
    QCOMPARE(after, 5);
}

// Hand-written files are used here, so the lookup rules are tested against spellings that the
// writer itself might not produce.
void TstIni::findsKeysIgnoringCaseAndBlanks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");  // null: missing

    QTest::newRow("lower-case key, no trailing blank") << QByteArray("[CALIBDATA]\r\nxf-size: = 7\r\n")
        << QByteArray("CALIBDATA") << QByteArray("XF-SIZE: ") << QByteArray("7");
    QTest::newRow("written with trailing blank") << QByteArray("[APPLICATION]\r\nPanel width  = 800\r\n")
        << QByteArray("application") << QByteArray("panel WIDTH") << QByteArray("800");
    QTest::newRow("blanks around section and key")
        << QByteArray("[ IP ADDRESSES ]\r\n  IP ADDR 1\t= \"10.0.0.1\"\r\n")
        << QByteArray("ip addresses") << QByteArray("  ip addr 1") << QByteArray("10.0.0.1");
    QTest::newRow("LF line ends") << QByteArray("[S]\nkey = v\n")
        << QByteArray("s") << QByteArray("KEY") << QByteArray("v");
    // The numbered suffix is matched without regard to case as well, so "DATA Line0001" and "data
    // LINE0002" join to "1234".
    QTest::newRow("split text, other case")
        << QByteArray("[HARDWARE INFO]\r\nDATA Line0001 = \"12\"\r\ndata LINE0002 = \"34\"\r\n")
        << QByteArray("hardware info") << QByteArray("Data") << QByteArray("1234");
    QTest::newRow("split text of a key with trailing blanks")
        << QByteArray("[G]\r\nFILE TYPE:     Line0001 = \"ab\"\r\nFILE TYPE:     Line0002 = \"c\"\r\n")
        << QByteArray("G") << QByteArray("file type:") << QByteArray("abc");
    // Joining counts up from 1 and ends at the first missing number. Line0002 is absent, so the
    // result is "ab" and Line0003 is not appended.
    QTest::newRow("split text stops at a gap")
        << QByteArray("[G]\r\nK Line0001 = \"ab\"\r\nK Line0003 = \"c\"\r\n")
        << QByteArray("G") << QByteArray("K") << QByteArray("ab");
    // Only outer blanks are ignored. "Panel pos. x" and "Panel pos.x" are different keys, so the
    // lookup must miss.
    QTest::newRow("inner blanks still count") << QByteArray("[A]\r\nPanel pos. x = 1\r\n")
        << QByteArray("A") << QByteArray("Panel pos.x") << QByteArray();
    QTest::newRow("key of another section") << QByteArray("[A]\r\nk = 1\r\n[B]\r\n")
        << QByteArray("B") << QByteArray("k") << QByteArray();
}

void TstIni::findsKeysIgnoringCaseAndBlanks()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    const QString path = tmp_.filePath("lookup.ini");
    writeBytes(path, file);
    Ini ini;
    QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), 0);
    const auto got = getString(ini.p, section.constData(), key.constData());
    // Tests for null and not for empty, because an empty text is a legitimate found value while a
    // null column means the key must be missing.
    if (expected.isNull())
        QVERIFY(!got);
    else
        QCOMPARE(got, expected);
}

// Result 1 means found and converted, 0 means missing, and a negative code tells malformed text
// from a number that does not fit. Rows without success expect 4711, the value preset by the test,
// so the output must stay untouched.
void TstIni::getInt_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << QByteArray("K") << QByteArray("500") << 1 << 500;
    QTest::newRow("negative") << QByteArray("K") << QByteArray("-250") << 1 << -250;
    QTest::newRow("plus sign, blanks") << QByteArray("K") << QByteArray("  +7\t ") << 1 << 7;
    QTest::newRow("int max") << QByteArray("K") << QByteArray("2147483647") << 1 << 2147483647;
    // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
    // would not be an int expression.
    QTest::newRow("int min") << QByteArray("K") << QByteArray("-2147483648") << 1 << int(-2147483647 - 1);
    QTest::newRow("quoted digits") << QByteArray("K") << QByteArray("\"12\"") << 1 << 12;
    QTest::newRow("above 16 bits is the caller's business") << QByteArray("K") << QByteArray("70000") << 1 << 70000;
    QTest::newRow("missing key") << QByteArray("absent") << QByteArray("1") << 0 << 4711;
    QTest::newRow("trailing garbage") << QByteArray("K") << QByteArray("12abc") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("inner blank") << QByteArray("K") << QByteArray("1 2") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("empty") << QByteArray("K") << QByteArray("") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("sign only") << QByteArray("K") << QByteArray("-") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("two signs") << QByteArray("K") << QByteArray("+-5") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("hex") << QByteArray("K") << QByteArray("0x10") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("text") << QByteArray("K") << QByteArray("\"abc\"") << int(kIniErrNotInteger) << 4711;
    QTest::newRow("above int") << QByteArray("K") << QByteArray("2147483648") << int(kIniErrOutOfRange) << 4711;
    QTest::newRow("below int") << QByteArray("K") << QByteArray("-2147483649") << int(kIniErrOutOfRange) << 4711;
    // Forty nines overflow 64-bit arithmetic too, so the conversion has to notice the overflow
    // while it accumulates digits and not only compare the final result.
    QTest::newRow("far above int") << QByteArray("K") << QByteArray(40, '9') << int(kIniErrOutOfRange) << 4711;
}

void TstIni::getInt()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    QFETCH(int, value);
    const QString path = tmp_.filePath("int.ini");
    writeBytes(path, "[PARAMETER]\r\nK = " + text + "\r\n\r\n");
    Ini ini;
    QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), 0);
    int got = 4711;
    QCOMPARE(Ini_GetInt(ini.p, "PARAMETER", key.constData(), &got), result);
    QCOMPARE(got, value);
    // The text for -9999 stands for the answer to an unknown code; a real error code must have a
    // message different from it.
    if (result < 0)
        QVERIFY(QByteArray(Ini_ErrorText(result)) != Ini_ErrorText(-9999));
    // A missing section counts like a missing key: 0, whatever the row's key is, and no error.
    QCOMPARE(Ini_GetInt(ini.p, "NOSECTION", key.constData(), &got), 0);
}

// Every row queries the same file, which is built in the test function. A row names one odd line
// in it and tells whether that line yields a value or is skipped.
void TstIni::readsTolerantly_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");  // null: missing

    QTest::newRow("item before any section") << QByteArray("S") << QByteArray("early") << QByteArray();
    QTest::newRow("after comment and blank lines") << QByteArray("S") << QByteArray("a") << QByteArray("1");
    QTest::newRow("LF line among CR LF") << QByteArray("S") << QByteArray("b") << QByteArray("2");
    QTest::newRow("commented item") << QByteArray("S") << QByteArray("c") << QByteArray();
    QTest::newRow("line without '='") << QByteArray("S") << QByteArray("no equals sign") << QByteArray();
    QTest::newRow("value after empty key") << QByteArray("S") << QByteArray("") << QByteArray();
    QTest::newRow("unterminated quote skipped") << QByteArray("S") << QByteArray("open") << QByteArray();
    QTest::newRow("text after closing quote ignored") << QByteArray("S") << QByteArray("q") << QByteArray("x");
    QTest::newRow("later duplicate wins") << QByteArray("S") << QByteArray("dup") << QByteArray("second");
    QTest::newRow("items under a broken header dropped") << QByteArray("S") << QByteArray("lost") << QByteArray();
    QTest::newRow("repeated section merged") << QByteArray("S") << QByteArray("late") << QByteArray("9");
    QTest::newRow("value with '=' in it") << QByteArray("S") << QByteArray("eq") << QByteArray("a=b");
    QTest::newRow("last line without line end") << QByteArray("T") << QByteArray("end") << QByteArray("42");
}

void TstIni::readsTolerantly()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    const QString path = tmp_.filePath("tolerant.ini");
    // One malformed line must not fail the read or harm its neighbours. After "[broken" there is
    // no valid section, so "lost" is dropped and not added to S. "[ s ]" then reopens S for
    // "late", and the second "[T]" receives "end", which is ended by the end of the file.
    writeBytes(path, "early = 0\r\n"
                     "[S]\r\n"
                     "; a comment\r\n"
                     "\r\n"
                     "   \t\r\n"
                     "a = 1\r\n"
                     "b = 2\n"
                     "  ;c = 3\r\n"
                     "no equals sign\r\n"
                     " = 5\r\n"
                     "open = \"never closed\r\n"
                     "q = \"x\" trailing\r\n"
                     "dup = first\r\n"
                     "dup = second\r\n"
                     "eq = a=b\r\n"
                     "[broken\r\n"
                     "lost = 1\r\n"
                     "[T]\r\n"
                     "[ s ]\r\n"
                     "late = 9\r\n"
                     "[T]\r\n"
                     "end = 42");
    Ini ini;
    QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), 0);
    const auto got = getString(ini.p, section.constData(), key.constData());
    if (expected.isNull())
        QVERIFY(!got);
    else
        QCOMPARE(got, expected);
}

// In the CR CR LF row the extra CR must produce at most blank lines, which reading skips, and must
// not become part of a value.
void TstIni::readsEveryLineEnd_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
}

// Whatever line ends a file has, it reads the same, and written back it is
// the writer's own CR LF form, byte for byte.
void TstIni::readsEveryLineEnd()
{
    QFETCH(QByteArray, lineEnd);
    // Unquoted numbers and quoted digits are mixed on purpose: since the output must equal these
    // lines, the object has to remember which of the two forms each value had. The Note value
    // holds an escaped line break, which must not be taken for a real one.
    const QByteArrayList lines = {"[CONNECTION]", "COMM TYPE = 1", "IP ADDRESS = \"10.0.0.7\"",
                                  "PORT NUMBER = \"5001\"", "", "[APPLICATION]", "Panel pos. x = 700",
                                  "Panel height = -3", "Note = \"a\\r\\nb\"", ""};
    const QString path = tmp_.filePath("line-ends.ini");
    writeBytes(path, lines.join(lineEnd) + lineEnd);
    Ini ini;
    QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), 0);
    int v = 0;
    QCOMPARE(Ini_GetInt(ini.p, "CONNECTION", "COMM TYPE", &v), 1);
    QCOMPARE(v, 1);
    QCOMPARE(getString(ini.p, "CONNECTION", "IP ADDRESS"), QByteArray("10.0.0.7"));
    QCOMPARE(getString(ini.p, "CONNECTION", "PORT NUMBER"), QByteArray("5001"));
    QCOMPARE(Ini_GetInt(ini.p, "APPLICATION", "panel POS. X", &v), 1);
    QCOMPARE(v, 700);
    QCOMPARE(Ini_GetInt(ini.p, "APPLICATION", "Panel height", &v), 1);
    QCOMPARE(v, -3);
    QCOMPARE(getString(ini.p, "APPLICATION", "Note"), QByteArray("a\r\nb"));

    const QString out = tmp_.filePath("line-ends-out.ini");
    QCOMPARE(Ini_WriteToFile(ini.p, out.toLocal8Bit().constData()), 0);
    QCOMPARE(readBytes(out), crlfLines(lines));
}

// Each row makes the read stop at a different stage. The limit row is the exception: it succeeds
// and pins down the largest size still accepted.
void TstIni::readFailuresLeaveObjectEmpty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: not created
    QTest::addColumn<int>("result");

    QTest::newRow("missing file") << "missing.ini" << QByteArray() << int(kIniErrOpen);
    // The directory is expected to pass the opening step and fail on the first read, hence a read
    // error and not an open error.
    QTest::newRow("a directory") << "adir" << QByteArray() << int(kIniErrRead);
    // The length 13 is given explicitly because a QByteArray built from a plain literal would stop
    // at the embedded NUL.
    QTest::newRow("NUL byte") << "nul.ini" << QByteArray("[S]\r\nK = 1\0\r\n", 13) << int(kIniErrNulByte);
    QByteArray big = "[S]\r\nK = 1\r\n";
    // The 12 bytes of real content are padded with blanks up to exactly kIniMaxFileSize. The
    // padding forms one blank line, so K stays readable, and one more blank tips the next row over
    // the limit.
    QByteArray limit = big + QByteArray(int(kIniMaxFileSize) - big.size(), ' ');
    QTest::newRow("exactly 4 MiB") << "limit.ini" << limit << 0;
    QTest::newRow("one byte over 4 MiB") << "big.ini" << limit + " " << int(kIniErrTooLarge);
}

void TstIni::readFailuresLeaveObjectEmpty()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    const QString path = tmp_.filePath(name);
    if (name == "adir")
        QVERIFY(QDir(tmp_.path()).mkpath(name));
    else if (!content.isNull())
        writeBytes(path, content);

    Ini ini;
    // Puts in an old item so that the test can tell clearing from merging: it must be gone after a
    // failed read and equally after a successful one.
    Ini_PutInt(ini.p, "OLD", "K", 1);
    QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), result);
    QVERIFY(!getString(ini.p, "OLD", "K"));
    // In the NUL row "K = 1" comes before the bad byte, yet it must not be found: a failed read
    // leaves no partial content.
    QCOMPARE(getString(ini.p, "S", "K").has_value(), result == 0);
    QVERIFY(QByteArray(Ini_ErrorText(result)) != Ini_ErrorText(-9999));
}

// A file cut anywhere (a crash of some other writer, a copy stopped halfway)
// still reads, and every item whose line is complete keeps its value.
void TstIni::survivesTruncatedFiles()
{
    struct Entry { const char* section; const char* key; QByteArray value; };
    // 170 digits are written as three lines of 80, 80 and 10, which gives the cut positions a
    // split text to fall into.
    const QByteArray data = hexDigits(170);
    const Entry entries[] = {
        {"GENERAL INFO", "FILE TYPE:    ", "Hardware Initial File"},
        {"GENERAL INFO", "NOTE", "tab\there \"q\" \xB5m"},
        {"HARDWARE INFO", "DATA", data},
        {"PARAMETER", "Power", "500"},
        {"CALIBDATA", "XF-SIZE: ", "7"},
    };
    const QString full = tmp_.filePath("full.ini");
    {
        Ini ini;
        for (const Entry& e : entries) {
            // Values that parse as int are stored with Ini_PutInt and so written without quotes.
            // The file thus holds both forms, which behave differently when cut.
            bool isInt = false;
            const int n = e.value.toInt(&isInt);
            QCOMPARE(isInt ? Ini_PutInt(ini.p, e.section, e.key, n)
                           : Ini_PutString(ini.p, e.section, e.key, e.value.constData()), 0);
        }
        QCOMPARE(Ini_WriteToFile(ini.p, full.toLocal8Bit().constData()), 0);
    }
    const QByteArray bytes = readBytes(full);
    // Where each entry's last line ends in the file.
    const qsizetype ends[] = {
        bytes.indexOf("\"\r\n", bytes.indexOf("FILE TYPE:")) + 1,
        bytes.indexOf("\"\r\n", bytes.indexOf("NOTE")) + 1,
        bytes.indexOf("\"\r\n", bytes.indexOf("DATA Line0003")) + 1,
        bytes.indexOf("\r\n", bytes.indexOf("Power")),
        bytes.indexOf("\r\n", bytes.indexOf("XF-SIZE")),
    };

    const QString cut = tmp_.filePath("cut.ini");
    // Tries every length from the empty file up to and including the uncut one.
    for (qsizetype size = 0; size <= bytes.size(); ++size) {
        writeBytes(cut, bytes.left(size));
        Ini ini;
        QCOMPARE(Ini_ReadFromFile(ini.p, cut.toLocal8Bit().constData()), 0);
        for (size_t i = 0; i < std::size(entries); ++i) {
            const auto got = getString(ini.p, entries[i].section, entries[i].key);
            // Before its end an entry may be missing or hold a beginning of its value, such as
            // "50" for 500 or the first 80 digits of DATA. Anything else would mean that the
            // reader made up content.
            if (size >= ends[i])
                QCOMPARE(got, entries[i].value);
            else if (got)  // a cut number or the first lines of a split text
                QVERIFY2(entries[i].value.startsWith(*got), qPrintable(QString::number(size)));
        }
    }
}

// Whatever a file holds, reading it never crashes, and what was read writes
// out in a form that reads back to the same object.
void TstIni::survivesGarbage()
{
    const char alphabet[] = "[]=\";\\ \t\r\nxXrnt0123456789aK\xB5\x01\x7F";
    // The fixed seed makes every run produce the same files, so the round number in a failure
    // message is enough to reproduce the case.
    QRandomGenerator rng(20161128);
    const QString path = tmp_.filePath("garbage.ini");
    const QString again = tmp_.filePath("garbage2.ini");
    const QString third = tmp_.filePath("garbage3.ini");
    for (int round = 0; round < 200; ++round) {
        QByteArray junk(int(rng.bounded(1, 3000)), Qt::Uninitialized);
        // About three in four bytes come from the syntax-heavy alphabet, so that headers, quotes
        // and escapes really form; the rest are random. NUL is excluded in both branches, by the
        // lower bound 1 and by the - 1 that drops the literal's terminator, because a NUL byte
        // would make the read fail.
        for (char& c : junk)
            c = rng.bounded(4) == 0 ? char(rng.bounded(1, 256)) : alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        writeBytes(path, junk);

        Ini ini;
        QCOMPARE(Ini_ReadFromFile(ini.p, path.toLocal8Bit().constData()), 0);
        // Results are ignored here; the lookups only have to get through whatever was parsed.
        int n = 0;
        Ini_GetInt(ini.p, "x", "K", &n);
        getString(ini.p, "xX", "a");
        QCOMPARE(Ini_WriteToFile(ini.p, again.toLocal8Bit().constData()), 0);

        Ini back;
        QCOMPARE(Ini_ReadFromFile(back.p, again.toLocal8Bit().constData()), 0);
        QCOMPARE(Ini_WriteToFile(back.p, third.toLocal8Bit().constData()), 0);
        // The junk itself cannot be compared, since writing normalises it. From the first written
        // file on, however, reading and writing again must change nothing.
        QVERIFY2(readBytes(third) == readBytes(again), qPrintable(QString("round %1").arg(round)));
    }
}

// Each row stops the write at another stage: creating the temporary file, filling it, or putting
// it in the target's place. The first stage fails with the target's directory, so the temporary
// file must be created there.
void TstIni::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("disk full") << "full" << int(kIniErrWrite);
    QTest::newRow("directory not writable") << "readonly" << int(kIniErrCreateTemp);
    QTest::newRow("directory missing") << "missing" << int(kIniErrCreateTemp);
    QTest::newRow("target is a directory") << "isdir" << int(kIniErrReplace);
}

void TstIni::failedWriteKeepsOldFile()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    // Root may write into a directory without write permission, so the expected failure would not
    // occur.
    if (how == "readonly" && ::geteuid() == 0)
        QSKIP("permissions do not restrict root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString target = dir.filePath("TB-Ridad.ini");
    const QByteArray old = "[CONNECTION]\r\nCOMM TYPE = 1\r\n\r\n";
    if (how == "isdir") {
        QVERIFY(QDir(dir.path()).mkdir("TB-Ridad.ini"));
        // The file inside keeps the directory from being empty, so it cannot be replaced, and it
        // gives the test content to compare afterwards.
        writeBytes(target + "/inside", old);
    } else if (how == "missing") {
        target = dir.filePath("gone/TB-Ridad.ini");
    } else {
        writeBytes(target, old);
    }
    // Hidden entries are included so that a leftover temporary file shows up even if its name
    // starts with a dot.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Ini ini;
    const QByteArray big(8000, 'd');
    QCOMPARE(Ini_PutString(ini.p, "HARDWARE INFO", "DATA", big.constData()), 0);

    // The code is only stored here and compared after the limit or the permissions are restored,
    // because a failing comparison returns at once and would leave them changed.
    int rc = 0;
    if (how == "full") {
        // The file size limit makes write() fail just as a full disk does.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, write() returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered, so the process may raise it again. The 8000-character
        // text needs more than 4096 bytes, so the write must hit the limit.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        rc = Ini_WriteToFile(ini.p, target.toLocal8Bit().constData());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    } else if (how == "readonly") {
        // Read and search rights remain, so the target can still be reached and listed; only
        // creating entries is denied.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        rc = Ini_WriteToFile(ini.p, target.toLocal8Bit().constData());
        // Write permission must come back before the scope ends, or the temporary directory could
        // not delete its content.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        rc = Ini_WriteToFile(ini.p, target.toLocal8Bit().constData());
    }

    QCOMPARE(rc, result);
    QVERIFY(QByteArray(Ini_ErrorText(rc)) != Ini_ErrorText(-9999));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (how == "isdir")
        QCOMPARE(readBytes(target + "/inside"), old);
    else if (how != "missing")
        QCOMPARE(readBytes(target), old);
}

// Writing through a symbolic link must update the file it points to and leave the link in place. A
// write that renamed its new file over the given path would turn the link into a regular file.
void TstIni::writeKeepsPermissionsAndLinks()
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    const QString link = dir.filePath("link.ini");
    writeBytes(real, "old");
    // A mode unlike the usual defaults for new files, so it shows whether the old file's
    // permissions are carried over to the new content.
    QCOMPARE(::chmod(real.toLocal8Bit().constData(), 0640), 0);
    QVERIFY(QFile::link(real, link));

    Ini ini;
    Ini_PutInt(ini.p, "S", "K", 1);
    QCOMPARE(Ini_WriteToFile(ini.p, link.toLocal8Bit().constData()), 0);

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(real), crlfLines({"[S]", "K = 1", ""}));
    // The word struct is needed because stat names both the type and the function.
    struct stat st {};
    QCOMPARE(::stat(real.toLocal8Bit().constData(), &st), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type bits.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"link.ini", "real.ini"}));
}

void TstIni::rejectsBadArguments()
{
    Ini ini;
    QCOMPARE(Ini_PutString(ini.p, "S", "K", "192.168.0.10"), 0);
    struct Bad { const char* section; const char* key; int result; };
    // Names are refused if the file could not give them back: "=" would end the key early, a line
    // break would split the line, and a leading "[" or ";", even after blanks, would read as a
    // header or comment. Null, empty and all-blank names count as bad arguments instead.
    const Bad bad[] = {
        {"S", "a=b", kIniErrBadName},   {"S", "a\r\nb", kIniErrBadName}, {"S", "[x", kIniErrBadName},
        {"S", " ;x", kIniErrBadName},   {"S", "  ", kIniErrArgument},    {"S", nullptr, kIniErrArgument},
        {"a\nb", "K", kIniErrBadName},  {"", "K", kIniErrArgument},      {nullptr, "K", kIniErrArgument},
    };
    for (const Bad& b : bad) {
        QCOMPARE(Ini_PutInt(ini.p, b.section, b.key, 1), b.result);
        QCOMPARE(Ini_PutString(ini.p, b.section, b.key, "v"), b.result);
    }
    QCOMPARE(Ini_PutString(ini.p, "S", "K", nullptr), int(kIniErrArgument));
    QCOMPARE(Ini_PutInt(nullptr, "S", "K", 1), int(kIniErrArgument));
    QCOMPARE(Ini_ReadFromFile(nullptr, "x"), int(kIniErrArgument));
    QCOMPARE(Ini_WriteToFile(ini.p, ""), int(kIniErrArgument));
    // Disposing null must simply return.
    Ini_Dispose(nullptr);

    const QString path = tmp_.filePath("args.ini");
    QCOMPARE(Ini_WriteToFile(ini.p, path.toLocal8Bit().constData()), 0);
    // Shows that the refused calls left no trace: no new item or section, and K keeps its first
    // value after the attempt with a null text.
    QCOMPARE(readBytes(path), crlfLines({"[S]", "K = \"192.168.0.10\"", ""}));

    char buf[8];
    memset(buf, 'X', sizeof buf);
    // A buffer that is too small truncates and still returns 1. Size 4 gives "192" and the NUL,
    // and the fifth byte must still be X, which proves that nothing was written past the given
    // size.
    QCOMPARE(Ini_GetStringIntoBuffer(ini.p, "S", "K", buf, 4), 1);
    QCOMPARE(QByteArray(buf, 5), QByteArray("192\0X", 5));
    // With room for one byte only the terminator fits, so the result is an empty text.
    QCOMPARE(Ini_GetStringIntoBuffer(ini.p, "S", "K", buf, 1), 1);
    QCOMPARE(buf[0], '\0');
    buf[0] = 'X';
    // With size 0 there is no room even for the terminator, so the call is refused and the buffer
    // stays as it was.
    QCOMPARE(Ini_GetStringIntoBuffer(ini.p, "S", "K", buf, 0), int(kIniErrArgument));
    QCOMPARE(buf[0], 'X');
    // A missing key empties the buffer, so a caller that ignores the return code sees "" and not
    // the previous content.
    QCOMPARE(Ini_GetStringIntoBuffer(ini.p, "S", "missing", buf, sizeof buf), 0);
    QCOMPARE(buf[0], '\0');

    QSet<QByteArray> texts;
    // Walks all codes from kIniErrOutOfRange up to 0. If the lowest were -9 there would be 10
    // codes, and the set must then hold 10 texts; two codes sharing a message would make it
    // smaller.
    for (int code = kIniErrOutOfRange; code <= 0; ++code)
        texts.insert(Ini_ErrorText(code));
    QCOMPARE(texts.size(), 1 - int(kIniErrOutOfRange));
    QVERIFY(!texts.contains(Ini_ErrorText(-9999)));
}

// Supplies main() with a core application only, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstIni)
#include "tst_ini.moc"
