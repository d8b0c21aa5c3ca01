/*
 * Checks AtomicFile, whose write and copy replace a file's whole content so that a failed or
 * interrupted save leaves the old content in place. Each test works in its own QTemporaryDir,
 * saves through AtomicFile, then reads the result back with readAll. Most tests also list the
 * folder to see that no temporary file is left over; the exception is the test whose saving
 * process is killed mid-write. Permission tests compare modes through kPermissionMask, and two
 * tests set a tiny file-size limit so that the write to disk fails partway.
 */
#include "foundation/atomicfile.h"
#include "tests/tools/filesizelimit.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives "<missing>" when the file can't be opened, so the "empty" row can't pass on a vanished
// file, since an empty file reads back as an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the Owner, Group and Other bits of QFile::permissions and drops the User bits (0x0F00),
// which Qt derives from the running user's access rather than from the stored mode.
const int kPermissionMask = 0xF0FF;

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT
private slots:
    void writeNewAndReplace_data();
    void writeNewAndReplace();
    void keepsPermissionsOfExistingFile();
    void givenPermissions();
    void failureKeepsOldContent();
    void failedFlushKeepsOldContent();
    void copy();
    void copyMissingSourceKeepsTarget();
    void linkStaysLink();
    void cutShortLeavesOnlyItsTemporary();
};

void TestAtomicFile::writeNewAndReplace_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("longer") << QByteArray("short") << QByteArray("a much longer content");
    // Short content replacing long content must not leave the old bytes after it.
    QTest::newRow("shorter, no stale tail") << QByteArray("a much longer content") << QByteArray("short");
    // An empty second content must still leave an existing, empty file.
    QTest::newRow("empty") << QByteArray("x") << QByteArray();
}

void TestAtomicFile::writeNewAndReplace()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(AtomicFile::write(path, first));
    QCOMPARE(readAll(path), first);
    QVERIFY(AtomicFile::write(path, second));
    QCOMPARE(readAll(path), second);
    // Hidden files are listed too, so a leftover temporary under a dot name would also fail this.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("f")});
}

void TestAtomicFile::keepsPermissionsOfExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(AtomicFile::write(path, "1"));
    // A mode no default would give, so the second save must carry it over from the existing file.
    QVERIFY(QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    QVERIFY(AtomicFile::write(path, "2"));
    QCOMPARE(int(QFile::permissions(path)) & kPermissionMask,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
}

void TestAtomicFile::givenPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret"));
    // Permissions passed to write apply to the newly created file.
    QVERIFY(AtomicFile::write(path, "s", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(int(QFile::permissions(path)) & kPermissionMask,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestAtomicFile::failureKeepsOldContent()
{
    QTemporaryDir dir;
    QString error;
    // A missing parent folder makes the save fail and fills the error text; an empty path fails as
    // well.
    QVERIFY(!AtomicFile::write(dir.filePath(QStringLiteral("missing/f")), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!AtomicFile::write(QString(), "x", &error));

    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(AtomicFile::write(path, "old"));
    // Without write permission on the folder, nothing new can be created beside the target.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // A user who ignores folder permissions still finds the folder writable, and the save would
    // succeed, so the failure is expected only otherwise.
    const bool privileged = QFileInfo(dir.path()).isWritable();
    if (!privileged)
        QVERIFY(!AtomicFile::write(path, "new"));
    // Write permission returns before the skip, because QSKIP leaves the test at once and
    // QTemporaryDir needs it to delete the content.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (privileged)
        QSKIP("running with rights that ignore folder permissions");
    QCOMPARE(readAll(path), QByteArray("old"));
}

void TestAtomicFile::failedFlushKeepsOldContent()
{
    // The data fits the write buffer, so the failure comes only when it reaches the disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const QString source = dir.filePath(QStringLiteral("src"));
    QVERIFY(AtomicFile::write(path, "old"));
    // Saved before the limit exists, so the source is whole when copy reads it.
    QVERIFY(AtomicFile::write(source, "a new content longer than the limit"));
    {
        FileSizeLimit limit(4);
        QString error;
        QVERIFY(!AtomicFile::write(path, "a new content longer than the limit", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!AtomicFile::copy(source, path, &error));
    }
    QCOMPARE(readAll(path), QByteArray("old"));
    // Both failed saves removed their temporaries; only the two saved files remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"f", "src"}));
}

void TestAtomicFile::copy()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    const QString target = dir.filePath(QStringLiteral("dst"));
    // The single 'y' at offset 12345 makes any shifted or repeated block of the 300 KiB content
    // compare unequal.
    QByteArray big(300 * 1024, 'x');
    big[12345] = 'y';
    QVERIFY(AtomicFile::write(source, big, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(AtomicFile::write(target, "old target that is longer"));
    QVERIFY(AtomicFile::copy(source, target));
    QCOMPARE(readAll(target), big);
    // The target ends with the source's owner-only mode, not the mode it had before.
    QCOMPARE(int(QFile::permissions(target)) & kPermissionMask,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestAtomicFile::copyMissingSourceKeepsTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("dst"));
    QVERIFY(AtomicFile::write(target, "stored copy"));
    QString error;
    QVERIFY(!AtomicFile::copy(dir.filePath(QStringLiteral("none")), target, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(target), QByteArray("stored copy"));
}

void TestAtomicFile::linkStaysLink()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(AtomicFile::write(file, "old"));
    QVERIFY(QFile::link(file, link));
    // Writing through the symbolic link replaces the file it points to and keeps the link itself.
    QVERIFY(AtomicFile::write(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(file), QByteArray("new"));
}

// A save killed before its rename leaves its temporary file, and only a name of the form that
// start-up looks for.
void TestAtomicFile::cutShortLeavesOnlyItsTemporary()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    QVERIFY(AtomicFile::write(path, "old"));
    // Forking lets the signal kill only the child, while this process inspects what the save left.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The write beyond the limit raises the signal, which kills the child in the middle of the save.
        struct rlimit limit = {4, 4};
        ::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // With a 4-byte limit, the first write past 4 bytes raises SIGXFSZ, whose default action
        // ends the child here.
        AtomicFile::write(path, "a new content longer than the limit");
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Reaching _exit gives a normal exit status, so this also fails if the save never hit the
    // limit.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGXFSZ);
    QCOMPARE(readAll(path), QByteArray("old"));
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(names.removeOne(QStringLiteral("settings.xml")));
    QCOMPARE(names.size(), 1);
    // The name is escaped before temporaryPattern builds on it so its dot matches only a dot, and
    // anchoring makes the pattern cover the whole name.
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        AtomicFile::temporaryPattern(QRegularExpression::escape(QStringLiteral("settings.xml")))));
    QVERIFY2(temporary.match(names.first()).hasMatch(), qPrintable(names.first()));
    // The temporary holds exactly the 4 bytes the limit let through before the signal.
    QCOMPARE(readAll(dir.filePath(names.first())), QByteArray("a ne"));
}

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
