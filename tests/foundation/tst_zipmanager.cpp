/*
 * Integration tests for the process-wide ZipManager, run against real archives built by the zip
 * tool and checked with unzip and python3. initTestCase builds, in a temporary folder, an
 * encrypted archive (two deflated members and one stored member) and a plain one that later slots
 * reuse. Reading follows a set order: addResource registers a path with its password, then hasFile
 * and getZipContent look members up by name, and removeResource ends it. Each slot removes what it
 * registered, because the manager outlives the slot. decompress fills a hash or a folder, compress
 * builds new archives, and every int result is compared with a Zip* enumerator.
 */
#include "foundation/zipmanager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Returns the exit code, or -1 if the program crashes, cannot start or runs past 60 seconds. A
// hanging tool therefore fails the comparison with 0 instead of blocking the run. Output is read
// only after the program has finished.
int run(const QString &program, const QStringList &arguments, const QString &folder = QString(),
    QByteArray *output = nullptr)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first so that nested paths such as src/devices/dev1.xml can be
    // written. A failing QVERIFY here returns only from this helper, so the calling test carries
    // on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, and the caller's comparison then fails on it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes this process has read through system calls so far (Linux).
qint64 bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = io.readAll();
    const int at = text.indexOf("rchar:");
    // Takes the text between "rchar:" and the end of that line. For example, "rchar: 12345\n"
    // gives 12345. Returns -1 when the file or the field is missing.
    return at < 0 ? -1 : text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().toLongLong();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed makes the bytes identical on every run. Random bytes do not shrink under
    // deflate.
    QRandomGenerator generator(7);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

QByteArray bigText()
{
    QByteArray text;
    // 2000 nearly identical lines make a member that is large yet compresses well.
    for (int i = 0; i < 2000; ++i)
        text += "<parameter id=\"" + QByteArray::number(i) + "\" name=\"level\"/>\n";
    return text;
}

} // namespace

class TestZipManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addResource();
    void readsOnlyTheRequestedMember();
    void readEncryptedMembers_data();
    void readEncryptedMembers();
    void wrongPasswordsNeverYieldContent();
    void decompressIntoMembers();
    void decompressIntoFolder();
    void decompressFromDevice();
    void compressVerifiedByInfoZipAndPython_data();
    void compressVerifiedByInfoZipAndPython();
    void compressChoosesStoreOrDeflate();
    void compressFailures();
    void hostileMembersRefused_data();
    void hostileMembersRefused();
    void symlinkInTargetFolderRefused();
    void twoThreadsShareTheManager();
    void clearGivesFreshInstance();

private:
    // Holds every file the tests create and is deleted with the test object. m_archive is the
    // encrypted archive and m_plainArchive the unencrypted one.
    QTemporaryDir m_dir;
    QString m_archive;
    QString m_plainArchive;
};

void TestZipManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString src = m_dir.filePath("src");
    writeBytes(src + "/list.xml", "<list><device type=\"1\"/></list>\n");
    writeBytes(src + "/devices/dev1.xml", bigText());
    writeBytes(src + "/stored.txt", "stored member text, not deflated\n");
    m_archive = m_dir.filePath("np.dat");
    // Deflated members and one stored member, all with the traditional PKWARE encryption.
    QCOMPARE(run("zip", {"-q", "-P", "s3cret", m_archive, "list.xml", "devices/dev1.xml"}, src), 0);
    // -0 stores stored.txt without compression, which gives readEncryptedMembers its "stored" row.
    // Both zip runs add to the same archive with the same password.
    QCOMPARE(run("zip", {"-q", "-0", "-P", "s3cret", m_archive, "stored.txt"}, src), 0);
    m_plainArchive = m_dir.filePath("plain.zip");
    // -r recurses into devices, and without -P this archive is not encrypted.
    QCOMPARE(run("zip", {"-q", "-r", m_plainArchive, "list.xml", "devices"}, src), 0);
}

void TestZipManager::addResource()
{
    ZipManager *zm = ZipManager::instance();
    const QString missing = m_dir.filePath("missing.dat");
    QCOMPARE(zm->addResource(missing, "x"), int(ZipFileMissing));
    QVERIFY(!zm->hasResource(missing));
    QCOMPARE(zm->addResource(m_archive, "s3cret"), int(ZipSuccess));
    QVERIFY(zm->hasResource(m_archive));
    // Registration goes by the exact path string: "./np.dat" names the same file but is not found.
    QVERIFY(!zm->hasResource(m_dir.filePath("./np.dat")));

    const QString cwd = QDir::currentPath();
    // Running from inside the temp folder lets the check below show that reading a member leaves
    // no temp.dat in the working directory.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(zm->getZipContent(missing, "list.xml").isEmpty());
    QVERIFY(!zm->getZipContent(m_archive, "list.xml").isEmpty());
    QVERIFY(!QFile::exists(m_dir.filePath("temp.dat")));
    QVERIFY(QDir::setCurrent(cwd));

    zm->removeResource(m_archive);
    QVERIFY(!zm->hasResource(m_archive));
    // Once removed, the archive is not reopened on demand, and its content reads empty. The second
    // removal of an already removed path must pass without effect.
    QVERIFY(zm->getZipContent(m_archive, "list.xml").isEmpty());
    zm->removeResource(m_archive);
}

// A registered archive stays open: reading one small member costs that member, not the whole
// archive each time (np.dat is read member by member).
void TestZipManager::readsOnlyTheRequestedMember()
{
    // 4 MiB of random data stays about 4 MiB after deflate, so reading through big.bin even once
    // would break the limit checked at the end.
    constexpr int bigSize = 4 * 1024 * 1024;
    const QString src = m_dir.filePath("big");
    writeBytes(src + "/big.bin", randomBytes(bigSize));
    writeBytes(src + "/list.xml", "<list/>\n");
    const QString archive = m_dir.filePath("big.dat");
    QCOMPARE(run("zip", {"-q", "-P", "s3cret", archive, "big.bin", "list.xml"}, src), 0);
    ZipManager *zm = ZipManager::instance();
    QCOMPARE(zm->addResource(archive, "s3cret"), int(ZipSuccess));
    // rchar counts every read system call of the whole process, so only the difference taken
    // around the loop is measured.
    const qint64 before = bytesReadByProcess();
    QVERIFY(before >= 0);
    for (int i = 0; i < 20; ++i) {
        QVERIFY(zm->hasFile(archive, "list.xml"));
        QCOMPARE(zm->getZipContent(archive, "list.xml"), QByteArray("<list/>\n"));
    }
    const qint64 read = bytesReadByProcess() - before;
    // Twenty lookups of the small member must together cost less than one pass over big.bin, which
    // holds only if no lookup reads through big.bin.
    QVERIFY2(read < bigSize, qPrintable(QString::number(read)));
    zm->removeResource(archive);
}

void TestZipManager::readEncryptedMembers_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("present");
    QTest::newRow("deflated") << "list.xml"
                              << "src/list.xml" << true;
    QTest::newRow("in folder") << "devices/dev1.xml"
                               << "src/devices/dev1.xml" << true;
    QTest::newRow("stored") << "stored.txt"
                            << "src/stored.txt" << true;
    // Names must match exactly: a different case, or a name without its folder, counts as absent
    // and reads empty.
    QTest::newRow("other case") << "LIST.XML" << QString() << false;
    QTest::newRow("without folder") << "dev1.xml" << QString() << false;
}

void TestZipManager::readEncryptedMembers()
{
    QFETCH(QString, member);
    QFETCH(QString, source);
    QFETCH(bool, present);
    ZipManager *zm = ZipManager::instance();
    QCOMPARE(zm->addResource(m_archive, "s3cret"), int(ZipSuccess));
    QCOMPARE(zm->hasFile(m_archive, member), present);
    const QByteArray content = zm->getZipContent(m_archive, member);
    if (present)
        QCOMPARE(content, readBytes(m_dir.filePath(source)));
    else
        QVERIFY(content.isEmpty());
    zm->removeResource(m_archive);
}

void TestZipManager::wrongPasswordsNeverYieldContent()
{
    ZipManager *zm = ZipManager::instance();
    const QString out = m_dir.filePath("wrong-out");
    QDir().mkpath(out);
    // Enough passwords that some pass the one-byte header check and must be caught by the CRC.
    for (int i = 0; i < 600; ++i) {
        const QString password = QStringLiteral("wrong%1").arg(i);
        // A wrong password still registers with ZipSuccess. It shows up only as empty content when
        // a member is read.
        QCOMPARE(zm->addResource(m_archive, password), int(ZipSuccess));
        QVERIFY2(zm->getZipContent(m_archive, "list.xml").isEmpty(), qPrintable(password));
        QVERIFY2(zm->getZipContent(m_archive, "stored.txt").isEmpty(), qPrintable(password));
        QVERIFY2(zm->getZipContent(m_archive, "devices/dev1.xml").isEmpty(), qPrintable(password));
        zm->removeResource(m_archive);
        QHash<QString, QByteArray> members;
        // Decompressing into a hash must fail as a whole and leave the hash empty, with no partial
        // members.
        QCOMPARE(zm->decompress(members, m_archive, password), int(ZipExtractFailed));
        QVERIFY(members.isEmpty());
        // The folder variant runs for every 50th password only, i = 0, 50, …, 550, which is 12 of
        // the 600. The folder must stay empty through all of them.
        if (i % 50 == 0)
            QCOMPARE(zm->decompress(out, m_archive, password), int(ZipExtractFailed));
    }
    QVERIFY(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // An empty password on the encrypted archive also registers, and also reads empty.
    QCOMPARE(zm->addResource(m_archive, QString()), int(ZipSuccess));
    QVERIFY(zm->getZipContent(m_archive, "list.xml").isEmpty());
    zm->removeResource(m_archive);
}

void TestZipManager::decompressIntoMembers()
{
    ZipManager *zm = ZipManager::instance();
    QHash<QString, QByteArray> members;
    // A missing archive is reported as ZipFileMissing. The run with the right password then fills
    // the hash with exactly three entries: list.xml, devices/dev1.xml and stored.txt.
    QCOMPARE(zm->decompress(members, m_dir.filePath("none.zip"), QString()), int(ZipFileMissing));
    QCOMPARE(zm->decompress(members, m_archive, "s3cret"), int(ZipSuccess));
    QCOMPARE(members.size(), 3);
    QCOMPARE(members.value("devices/dev1.xml"), bigText());
    QCOMPARE(members.value("stored.txt"), readBytes(m_dir.filePath("src/stored.txt")));

    const QString notZip = m_dir.filePath("not-a-zip.dat");
    writeBytes(notZip, "this is no archive at all");
    // A file that exists but is not an archive gives ZipOpenFailed, which is distinct from
    // ZipFileMissing.
    QCOMPARE(zm->decompress(members, notZip, QString()), int(ZipOpenFailed));

    // A member that reads empty ends the loop with a failed extraction.
    const QString withEmpty = m_dir.filePath("with-empty.zip");
    writeBytes(m_dir.filePath("e/empty.txt"), QByteArray());
    QCOMPARE(run("zip", {"-q", withEmpty, "empty.txt"}, m_dir.filePath("e")), 0);
    QHash<QString, QByteArray> empty;
    QCOMPARE(zm->decompress(empty, withEmpty, QString()), int(ZipExtractFailed));
}

void TestZipManager::decompressIntoFolder()
{
    ZipManager *zm = ZipManager::instance();
    // out/nested does not exist yet and this overload succeeds anyway. The device overload, by
    // contrast, needs an existing folder.
    const QString out = m_dir.filePath("out/nested");
    QCOMPARE(zm->decompress(out, m_dir.filePath("none.zip"), QString()), int(ZipFileMissing));
    QCOMPARE(zm->decompress(out, m_archive, "s3cret"), int(ZipSuccess));
    QCOMPARE(readBytes(out + "/devices/dev1.xml"), bigText());
    QCOMPARE(readBytes(out + "/list.xml"), readBytes(m_dir.filePath("src/list.xml")));
    // Unpacking the plain archive over files that are already there, list.xml and
    // devices/dev1.xml, still returns ZipSuccess.
    QCOMPARE(zm->decompress(out, m_plainArchive, QString()), int(ZipSuccess));
}

void TestZipManager::decompressFromDevice()
{
    ZipManager *zm = ZipManager::instance();
    QBuffer buffer;
    buffer.setData(readBytes(m_archive));
    const QString out = m_dir.filePath("from-device");
    // Before mkpath the target folder is missing, and the device overload answers ZipNotAFolder.
    QCOMPARE(zm->decompress(out, &buffer, "s3cret"), int(ZipNotAFolder));
    QVERIFY(QDir().mkpath(out));
    // The cast selects the QIODevice overload for nullptr, and a null device is reported as
    // ZipFileMissing.
    QCOMPARE(zm->decompress(out, static_cast<QIODevice *>(nullptr), "s3cret"), int(ZipFileMissing));
    QCOMPARE(zm->decompress(out, &buffer, "s3cret"), int(ZipSuccess));
    // The buffer was never opened by the test, so decompress opens it itself and leaves it open
    // afterwards.
    QVERIFY(buffer.isOpen());
    QCOMPARE(readBytes(out + "/stored.txt"), readBytes(m_dir.filePath("src/stored.txt")));
    QBuffer garbage;
    garbage.setData("garbage");
    // Bytes that are not an archive give ZipOpenFailed on this overload too.
    QCOMPARE(zm->decompress(out, &garbage, QString()), int(ZipOpenFailed));
}

void TestZipManager::compressVerifiedByInfoZipAndPython_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << QString();
    QTest::newRow("password") << "pa55word";
}

void TestZipManager::compressVerifiedByInfoZipAndPython()
{
    QFETCH(QString, password);
    ZipManager *zm = ZipManager::instance();
    const QString mibs = m_dir.filePath("gen/mibs");
    writeBytes(mibs + "/A-MIB.mib", bigText());
    writeBytes(mibs + "/sub/B-MIB.mib", "B-MIB DEFINITIONS ::= BEGIN END\n");
    writeBytes(m_dir.filePath("gen/alarms.csv"), "time;sid;pid\n");
    const QString zipPath = m_dir.filePath(password.isEmpty() ? "plain-out.zip" : "secret-out.zip");
    // compress must replace this stale file rather than add to it.
    writeBytes(zipPath, "old content that must be replaced");
    // The first list holds folders, stored under their own name along with entries for each
    // subfolder. The second holds single files, stored by file name at the root. This yields the
    // five names checked below.
    QCOMPARE(zm->compress({mibs}, {m_dir.filePath("gen/alarms.csv")}, zipPath, password), int(ZipSuccess));

    QByteArray output;
    QStringList unzipArgs {"-t"};
    if (!password.isEmpty())
        unzipArgs << "-P" << password;
    // << appends zipPath to unzipArgs in place. unzip -t tests every member, decrypting each one
    // when a password is given.
    QCOMPARE(run("unzip", unzipArgs << zipPath, QString(), &output), 0);
    QVERIFY2(output.contains("No errors detected"), output.constData());

    // testzip checks every member's CRC. Every non-folder entry must carry the encryption flag
    // exactly when a password was given. The sorted names and the length of the big member confirm
    // that it decompresses in full.
    const QString script
        = QStringLiteral("import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "if sys.argv[2]: z.setpassword(sys.argv[2].encode())\n"
                         "assert z.testzip() is None\n"
                         "enc = [bool(i.flag_bits & 1) for i in z.infolist() if not i.is_dir()]\n"
                         "assert all(enc) == bool(sys.argv[2]) and any(enc) == bool(sys.argv[2]), enc\n"
                         "print(sorted(z.namelist()))\n"
                         "print(len(z.read('mibs/A-MIB.mib')))\n");
    // With no password, an empty argument is passed, and the script reads it as false.
    QCOMPARE(run("/usr/bin/python3", {"-c", script, zipPath, password}, QString(), &output), 0);
    QVERIFY2(output.contains("['alarms.csv', 'mibs/', 'mibs/A-MIB.mib', 'mibs/sub/', 'mibs/sub/B-MIB.mib']"),
        output.constData());
    QVERIFY2(output.contains(QByteArray::number(bigText().size())), output.constData());

    if (!password.isEmpty()) {
        // A wrong password must make unzip fail, which shows that the entries are really
        // encrypted.
        QCOMPARE(run("unzip", {"-t", "-P", "not-it", zipPath}, QString(), &output) == 0, false);
        // The archive written by compress must also read back through ZipManager's own reader with
        // the same password.
        QCOMPARE(zm->addResource(zipPath, password), int(ZipSuccess));
        QCOMPARE(zm->getZipContent(zipPath, "mibs/sub/B-MIB.mib"),
            QByteArray("B-MIB DEFINITIONS ::= BEGIN END\n"));
        zm->removeResource(zipPath);
    }
}

// As the archive kit's automatic level: what deflate makes smaller is deflated, the rest stored.
void TestZipManager::compressChoosesStoreOrDeflate()
{
    const QString src = m_dir.filePath("mixed");
    writeBytes(src + "/text.mib", bigText());
    writeBytes(src + "/packed.bin", randomBytes(100000));
    writeBytes(src + "/empty.txt", QByteArray());
    const QString zipPath = m_dir.filePath("mixed.zip");
    // In the zip format, compress_type 0 is stored and 8 is deflated. The random bytes and the
    // empty file are expected stored, and the repetitive text deflated.
    QCOMPARE(ZipManager::instance()->compress({}, {src + "/text.mib", src + "/packed.bin", src + "/empty.txt"},
                 zipPath, "pa55word"),
        int(ZipSuccess));
    QByteArray output;
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1])\n"
                                          "z.setpassword(b'pa55word')\n"
                                          "assert z.testzip() is None\n"
                                          "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                                          "    print(i.filename, i.compress_type)\n");
    QCOMPARE(run("/usr/bin/python3", {"-c", script, zipPath}, QString(), &output), 0);
    QCOMPARE(output, QByteArray("empty.txt 0\npacked.bin 0\ntext.mib 8\n"));
}

void TestZipManager::compressFailures()
{
    ZipManager *zm = ZipManager::instance();
    const QString zipPath = m_dir.filePath("fail.zip");
    // An empty archive path is reported as ZipEmptyPath even though the folder and file are
    // missing too.
    QCOMPARE(zm->compress({m_dir.filePath("no-such-dir")}, {"/no/such/file"}, QString(), QString()),
        int(ZipEmptyPath));
    // A missing folder gives ZipNotAFolder and leaves no archive file behind.
    QCOMPARE(zm->compress({m_dir.filePath("no-such-dir")}, {}, zipPath, QString()), int(ZipNotAFolder));
    QVERIFY(!QFile::exists(zipPath));
    QCOMPARE(zm->compress({}, {m_dir.filePath("no-such-file")}, zipPath, QString()), int(ZipFileMissing));
    // A folder passed in the file list is reported as a missing file.
    QCOMPARE(zm->compress({}, {m_dir.path()}, zipPath, QString()), int(ZipFileMissing));
    QVERIFY(!QFile::exists(zipPath));
    // With nothing to add, the path is still created, and it fails because its parent folder does
    // not exist.
    QCOMPARE(zm->compress({}, {}, m_dir.filePath("no-such-dir/x.zip"), QString()), int(ZipCreateFailed));

    const QString emptyZip = m_dir.filePath("empty.zip");
    // Empty lists and a valid path give a valid archive with zero entries: python counts 0 and
    // decompress fills nothing.
    QCOMPARE(zm->compress({}, {}, emptyZip, QString()), int(ZipSuccess));
    QByteArray output;
    QCOMPARE(run("/usr/bin/python3",
                 {"-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))", emptyZip},
                 QString(), &output),
        0);
    QCOMPARE(output.trimmed(), QByteArray("0"));
    QHash<QString, QByteArray> members;
    QCOMPARE(zm->decompress(members, emptyZip, QString()), int(ZipSuccess));
    QVERIFY(members.isEmpty());
}

void TestZipManager::hostileMembersRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("symlink");
    // Each row names an entry whose extraction would land outside the target folder. The forms are
    // parent steps at the start or after a folder, an absolute path into the temp folder, a
    // backslash parent step, and a symbolic link entry.
    QTest::newRow("parent steps") << "../../evil.txt" << false;
    QTest::newRow("parent inside") << "ok/../../evil.txt" << false;
    QTest::newRow("absolute") << QString(m_dir.filePath("abs-evil.txt")) << false;
    QTest::newRow("backslash parent") << "..\\evil.txt" << false;
    QTest::newRow("symlink") << "link" << true;
}

void TestZipManager::hostileMembersRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, symlink);
    const QString zipPath = m_dir.filePath("hostile.zip");
    // good.txt is written first, then the entry named by argv[2]. When argv[3] is "1", that entry
    // is marked as a Unix symbolic link pointing at /etc.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                          "z.writestr('good.txt', 'good')\n"
                                          "i = zipfile.ZipInfo(sys.argv[2])\n"
                                          "if sys.argv[3] == '1':\n"
                                          "    i.create_system = 3\n"
                                          "    i.external_attr = 0o120777 << 16\n"
                                          "    z.writestr(i, '/etc')\n"
                                          "else:\n"
                                          "    z.writestr(i, 'evil')\n"
                                          "z.close()\n");
    QCOMPARE(run("/usr/bin/python3", {"-c", script, zipPath, name, symlink ? "1" : "0"}), 0);

    // Extraction happens two levels deep. From there "../../evil.txt" would reach
    // hostile-out/evil.txt and "ok/../../evil.txt" would reach hostile-out/a/evil.txt, the paths
    // checked below.
    const QString out = m_dir.filePath("hostile-out/a/b");
    QVERIFY(QDir().mkpath(out));
    ZipManager *zm = ZipManager::instance();
    // The path and the device overloads must both refuse. The target must end empty, without even
    // good.txt, which comes before the bad entry.
    QCOMPARE(zm->decompress(out, zipPath, QString()), int(ZipExtractFailed));
    QFile device(zipPath);
    // The QFile is handed over unopened.
    QCOMPARE(zm->decompress(out, &device, QString()), int(ZipExtractFailed));
    QVERIFY(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
    QVERIFY(!QFile::exists(m_dir.filePath("hostile-out/evil.txt")));
    QVERIFY(!QFile::exists(m_dir.filePath("hostile-out/a/evil.txt")));
    QVERIFY(!QFile::exists(m_dir.filePath("abs-evil.txt")));
    QVERIFY(!QFile::exists(out + "/good.txt"));
    // Cleared so the next row starts from an empty tree.
    QDir(m_dir.filePath("hostile-out")).removeRecursively();
}

void TestZipManager::symlinkInTargetFolderRefused()
{
    const QString outside = m_dir.filePath("outside");
    const QString out = m_dir.filePath("planted");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QFile::link(outside, out + "/devices"));
    QCOMPARE(ZipManager::instance()->decompress(out, m_archive, "s3cret"), int(ZipExtractFailed));
    QVERIFY(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestZipManager::twoThreadsShareTheManager()
{
    ZipManager *zm = ZipManager::instance();
    QCOMPARE(zm->addResource(m_archive, "s3cret"), int(ZipSuccess));
    const QByteArray expected = bigText();
    // Counted from both reader threads and read only after every thread has finished.
    QAtomicInt failures;
    auto reader = [&]() {
        for (int i = 0; i < 60; ++i) {
            if (zm->getZipContent(m_archive, "devices/dev1.xml") != expected)
                failures.ref();
        }
    };
    // Registers, queries and removes the plain archive over and over while the readers use the
    // encrypted one, so changes to the shared registry overlap reads of another entry.
    auto churner = [&]() {
        for (int i = 0; i < 200; ++i) {
            zm->addResource(m_plainArchive, QString());
            zm->hasFile(m_plainArchive, "list.xml");
            zm->removeResource(m_plainArchive);
        }
    };
    QScopedPointer<QThread> a(QThread::create(reader));
    QScopedPointer<QThread> b(QThread::create(reader));
    QScopedPointer<QThread> c(QThread::create(churner));
    a->start();
    b->start();
    c->start();
    // Each thread gets two minutes, so a deadlock fails here instead of hanging the run.
    QVERIFY(a->wait(120000));
    QVERIFY(b->wait(120000));
    QVERIFY(c->wait(120000));
    QCOMPARE(failures.loadRelaxed(), 0);
    zm->removeResource(m_archive);
}

void TestZipManager::clearGivesFreshInstance()
{
    ZipManager *first = ZipManager::instance();
    QCOMPARE(first->addResource(m_archive, "s3cret"), int(ZipSuccess));
    // The QPointer becomes null once the old manager is deleted. It is checked only after deferred
    // deletions are delivered, which leaves room for clear() to delete by deleteLater.
    QPointer<ZipManager> old(first);
    ZipManager::clear();
    ZipManager *second = ZipManager::instance();
    // The new instance starts with no registered archives.
    QVERIFY(!second->hasResource(m_archive));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
    // A final clear() drops the second instance and the archives registered with it.
    ZipManager::clear();
}

QTEST_GUILESS_MAIN(TestZipManager)
#include "tst_zipmanager.moc"
