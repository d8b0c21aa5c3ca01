/*
 * Tests the file helpers writeFile, readFile, fileMd5, filesDiffer and copyFile against real files
 * in a temporary directory that init creates fresh before every test function. The put and get
 * helpers write and read raw bytes with QFile directly, so each check compares exact file contents
 * without relying on the code under test. The replace tests first hard-link the target: if a
 * helper rewrote the old file in place, the link would show the new bytes, so unchanged link
 * content proves a new file was put under the name. Failure cases expect a critical log message
 * and check that nothing partial is left behind.
 */
#include "foundation/fileutils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Fails the running test if the file cannot be opened or not every byte is written; QVERIFY
// returns only from this helper, so the calling test goes on after a failure.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray get(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as the text "<missing>", so it cannot silently match an
    // expected empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writeFileReplacesAtomically();
    void writeFileFailure();
    void readFile_data();
    void readFile();
    void md5();
    void differ_data();
    void differ();
    void copyReplacesAtomically();
    void failedCopyKeepsTarget();

private:
    // Replaced by init before each test function, which deletes the previous directory together
    // with the files in it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestFileUtils::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestFileUtils::writeFileReplacesAtomically()
{
    const QString path = m_dir->filePath("ip");
    put(path, "192.168.0.1 and a long old tail\n");
    // A second name for the same file; it keeps the old bytes only if writeFile puts a new file
    // under the path instead of truncating and rewriting the existing one.
    QVERIFY(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(m_dir->filePath("hard")).constData())
        == 0);
    // The new text is shorter than the old one, so a leftover tail would show if the old file were
    // only overwritten.
    QVERIFY(writeFile(path, QStringLiteral("10.0.0.1 ")));
    QCOMPARE(get(path), QByteArray("10.0.0.1 "));
    // The old file was replaced as a whole, not rewritten in place.
    QCOMPARE(get(m_dir->filePath("hard")), QByteArray("192.168.0.1 and a long old tail\n"));
    // The written file stops at the embedded null character: "before" is kept and everything from
    // QChar(0) on is dropped.
    QVERIFY(writeFile(path, QStringLiteral("before") + QChar(0) + QStringLiteral("after")));
    QCOMPARE(get(path), QByteArray("before"));
    // Non-Latin text must reach the file as its UTF-8 bytes.
    QVERIFY(writeFile(path, QStringLiteral("Уровень")));
    QCOMPARE(get(path), QStringLiteral("Уровень").toUtf8());
}

void TestFileUtils::writeFileFailure()
{
    const QString path = m_dir->filePath("no-folder/ip");
    // The message has to name both the path and the content; ignoreMessage also fails the test if
    // the message is never printed.
    QTest::ignoreMessage(
        QtCriticalMsg, QRegularExpression("^Can not open file: .*no-folder/ip.* to write content: .*x"));
    QVERIFY(!writeFile(path, "x"));
    // A write into a missing folder must leave no file under the path.
    QVERIFY(!QFile::exists(path));
}

void TestFileUtils::readFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("first line") << QByteArray("10.0.0.1\nmore\nlines\n") << "10.0.0.1";
    // When the first line is empty, the expected text is the next line with its line end kept,
    // unlike the first row, where the line end is dropped.
    QTest::newRow("empty first line") << QByteArray("\n10.0.0.1\n") << "10.0.0.1\n";
    QTest::newRow("empty first line no end") << QByteArray("\n10.0.0.1") << "10.0.0.1";
    QTest::newRow("no line end") << QByteArray("255.255.0.0") << "255.255.0.0";
    // A CRLF ending is dropped together with everything after it.
    QTest::newRow("crlf") << QByteArray("1.2.3.4\r\nx") << "1.2.3.4";
    // An empty file is still a successful read and yields an empty string.
    QTest::newRow("empty") << QByteArray() << "";
}

void TestFileUtils::readFile()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir->filePath("f");
    put(path, content);
    // Seeded with other text so the check proves readFile replaces the output, including setting
    // it to empty for the empty row.
    QString text = "previous";
    // The leading :: selects the free function; inside this class the bare name would find the
    // test slot readFile.
    QVERIFY(::readFile(path, text));
    QTEST(text, "text");
    QString untouched = "kept";
    // A failed read returns false and must leave the output argument as it was.
    QVERIFY(!::readFile(m_dir->filePath("missing"), untouched));
    QCOMPARE(untouched, QString("kept"));
}

void TestFileUtils::md5()
{
    const QString path = m_dir->filePath("abc");
    put(path, "abc");
    // fileMd5 returns the digest as lowercase hex text, as the toHex comparison for the big file
    // below also shows.
    QCOMPARE(fileMd5(path), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    put(m_dir->filePath("empty"), QByteArray());
    // An empty file gives an empty result, the same as a missing file, not the digest of zero
    // bytes.
    QVERIFY(fileMd5(m_dir->filePath("empty")).isEmpty());
    QVERIFY(fileMd5(m_dir->filePath("missing")).isEmpty());
    QByteArray big(600000, 'k');
    put(m_dir->filePath("big"), big);
    // Compared with QCryptographicHash over the same 600000 bytes, so the whole content must be
    // hashed, not only a first block.
    QCOMPARE(fileMd5(m_dir->filePath("big")), QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
}

void TestFileUtils::differ_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // filesDiffer returns 0 for equal content and 1 in every other row here.
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << QByteArray("same") << QByteArray("same") << 0;
    QTest::newRow("same size") << QByteArray("samf") << QByteArray("same") << 1;
    QTest::newRow("other size") << QByteArray("same!") << QByteArray("same") << 1;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
    // The "<missing>" value tells differ not to create the second file, so a missing file counts
    // as differing.
    QTest::newRow("second missing") << QByteArray("x") << QByteArray("<missing>") << 1;
}

void TestFileUtils::differ()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QString a = m_dir->filePath("a");
    const QString b = m_dir->filePath("b");
    put(a, first);
    if (second != "<missing>")
        put(b, second);
    QTEST(filesDiffer(a, b), "result");
    QCOMPARE(filesDiffer(a, a), 0);
    // The temporary directory compared with itself gives 1, so equal paths alone do not make a
    // match.
    QCOMPARE(filesDiffer(m_dir->path(), m_dir->path()), 1);
    // Two missing files also give 1.
    QCOMPARE(filesDiffer(m_dir->filePath("none"), m_dir->filePath("none")), 1);
}

void TestFileUtils::copyReplacesAtomically()
{
    const QString source = m_dir->filePath("settings.xml");
    const QString target = m_dir->filePath("flash-settings.xml");
    put(source, "<root>new</root>\n");
    put(target, "<root>old and longer</root>\n");
    // Same hard-link check as for writeFile: after the copy the link must still hold the old,
    // longer content.
    QVERIFY(
        ::link(QFile::encodeName(target).constData(), QFile::encodeName(m_dir->filePath("hard")).constData())
        == 0);
    QVERIFY(copyFile(source, target));
    QCOMPARE(get(target), QByteArray("<root>new</root>\n"));
    QCOMPARE(get(m_dir->filePath("hard")), QByteArray("<root>old and longer</root>\n"));
    // Copying to a name that does not exist yet creates it with equal content.
    QVERIFY(copyFile(source, m_dir->filePath("fresh.xml")));
    QCOMPARE(filesDiffer(source, m_dir->filePath("fresh.xml")), 0);
}

void TestFileUtils::failedCopyKeepsTarget()
{
    const QString target = m_dir->filePath("map.map");
    put(target, "stored map");
    QTest::ignoreMessage(
        QtCriticalMsg, QRegularExpression("^Can not copy file: .*missing.map.*It is not exist\\.$"));
    QVERIFY(!copyFile(m_dir->filePath("missing.map"), target));
    QCOMPARE(get(target), QByteArray("stored map"));
    // A source that cannot be read: the stored copy stays as it was.
    QVERIFY(QDir().mkpath(m_dir->filePath("folder")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not copy file: .*folder.* to .*map.map"));
    QVERIFY(!copyFile(m_dir->filePath("folder"), target));
    QCOMPARE(get(target), QByteArray("stored map"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not remove file: .*folder"));
    // With a directory as the target the old entry cannot be removed, and the copy fails with that
    // message.
    QVERIFY(!copyFile(target, m_dir->filePath("folder")));
    // Only map.map may remain among the files, hidden ones included, so the failed copies left no
    // temporary file behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
