/*
 * Checks FileLogSaver, which writes Message records to one log file per day, named
 * kavrixagent_dd_MM_yyyy.log inside a chosen folder. Most tests give the saver a ManualClock fixed
 * at 23:59 on 13 December 2026 and move it across midnight when needed. Each record carries a
 * fixed time, so whole written lines can be compared. The tests cover the line format, reopening
 * and appending, switching files at a day change, truncating at a size cap, and deleting files
 * older than the kept days. They also cover moving to another folder and the path from LogSystem
 * to the file.
 */
#include "foundation/filelogsaver.h"
#include "foundation/logsystem.h"
#include "foundation/message.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Names the expected file the way the saver does, e.g. 13 December 2026 gives folder +
// "/kavrixagent_13_12_2026.log".
QString dayFile(const QString &folder, const QDate &date)
{
    return folder + QStringLiteral("/kavrixagent") + date.toString(QStringLiteral("_dd_MM_yyyy"))
        + QStringLiteral(".log");
}

// An unreadable file yields "<missing>", which no expected log text equals.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A fixed time makes each line predictable; the default 09:41:07 matches the expected strings.
Message record(
    const QString &who, const QString &what, int type, const QString &time = QStringLiteral("09:41:07"))
{
    Message message(who, what, type);
    message.setTime(time);
    return message;
}

// A clock the test moves by hand.
struct ManualClock
{
    // One minute before midnight, so moving to the next day is a single assignment.
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 0));
    FileLogSaver::Clock function()
    {
        // The lambda holds this, so the clock must outlive every saver given its function, as each
        // test's declaration order keeps; a copy of the clock would not move what the saver sees.
        return [this] { return now; };
    }
};

} // namespace

class TestFileLogSaver : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat_data();
    void lineFormat();
    void constructionOpensTodaysFileAndMakesFolder();
    void twoRecordsOneFileAndRestartAppends();
    void dayChange();
    void sizeCap_data();
    void sizeCap();
    void retention_data();
    void retention();
    void setDaysDeletesAtOnce();
    void deletedFileIsMadeAgain();
    void setDirectory();
    void throughLogSystem();
};

void TestFileLogSaver::lineFormat_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("line");
    QTest::newRow("debug with separator") << "A::b" << 2 << "a :^: b"
                                          << "~09:41:07 A::b [Debug]:\t\ta b\n";
    QTest::newRow("error") << "C::d" << 4 << "bad"
                           << "~09:41:07 C::d [Error]:\t\tbad\n";
    // %1, %2 and %4 stay literal in both the name and the text, so no placeholder substitution
    // takes place.
    QTest::newRow("literal placeholders") << "A::%2" << 6 << "value %1 and %4 :^: 100%"
                                          << "~09:41:07 A::%2 [SystemDebug]:\t\tvalue %1 and %4 100%\n";
    // Type 11 has no name of its own and prints as "[Unknow]".
    QTest::newRow("unknown type") << "X::y" << 11 << "z"
                                  << "~09:41:07 X::y [Unknow]:\t\tz\n";
    QTest::newRow("Russian text") << "LogSystem::LogSystem" << 6
                                  << QStringLiteral("Успешно добавлен логгер: :^: DefaultFileLogSaver")
                                  << QStringLiteral(
                                         "~09:41:07 LogSystem::LogSystem [SystemDebug]:\t\tУспешно добавлен "
                                         "логгер: DefaultFileLogSaver\n");
    QTest::newRow("several separators") << "A::b" << 1 << "x :^: y :^: z"
                                        << "~09:41:07 A::b [Complete]:\t\tx y z\n";
}

void TestFileLogSaver::lineFormat()
{
    QFETCH(QString, who);
    QFETCH(int, type);
    QFETCH(QString, what);
    QFETCH(QString, line);
    QTemporaryDir dir;
    ManualClock clock;
    // Seven days kept and a maximum size of 0, which sizeCap shows means no limit.
    FileLogSaver saver(clock.function(), 7, 0, dir.path());
    saver.appendMessage(record(who, what, type));
    QCOMPARE(readText(dayFile(dir.path(), clock.now.date())), line);
}

void TestFileLogSaver::constructionOpensTodaysFileAndMakesFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    ManualClock clock;
    // 3145728 bytes is 3 MiB.
    FileLogSaver saver(clock.function(), 7, 3145728, folder);
    // The constructor makes the missing folder and creates today's file before any record.
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(saver.fileName(), folder + QStringLiteral("/kavrixagent_13_12_2026.log"));
    QVERIFY(QFile::exists(saver.fileName()));
    QCOMPARE(saver.directory(), folder);
    QCOMPARE(saver.property("Directory").toString(), folder);

    // The real clock by default.
    FileLogSaver real(7, 0, folder);
    // Without a clock argument the saver names its file after the current date.
    QCOMPARE(real.fileName(), dayFile(folder, QDate::currentDate()));
}

void TestFileLogSaver::twoRecordsOneFileAndRestartAppends()
{
    QTemporaryDir dir;
    ManualClock clock;
    {
        FileLogSaver saver(clock.function(), 7, 0, dir.path());
        saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("one"), 2));
        saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("two"), 2));
    }
    // A second saver on the same day appends to the existing file instead of emptying it.
    FileLogSaver again(clock.function(), 7, 0, dir.path());
    again.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("three"), 2));
    QCOMPARE(readText(dayFile(dir.path(), clock.now.date())),
        QStringLiteral("~09:41:07 A::b [Debug]:\t\tone\n~09:41:07 A::b [Debug]:\t\ttwo\n"
                       "~09:41:07 A::b [Debug]:\t\tthree\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestFileLogSaver::dayChange()
{
    QTemporaryDir dir;
    ManualClock clock;
    const QDate today = clock.now.date();
    const QDate tomorrow = today.addDays(1);
    // Six days before tomorrow stays, seven days before goes at the change of day.
    touch(dayFile(dir.path(), tomorrow.addDays(-6)));
    touch(dayFile(dir.path(), tomorrow.addDays(-7)));

    FileLogSaver saver(clock.function(), 7, 0, dir.path());
    QVERIFY(QFile::exists(dayFile(dir.path(), tomorrow.addDays(-7)))); // six days old today
    saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("before midnight"), 2));

    // The append after moving the clock is what makes the saver see the new date.
    clock.now = QDateTime(tomorrow, QTime(0, 0, 1));
    saver.appendMessage(
        record(QStringLiteral("A::b"), QStringLiteral("after midnight"), 2, QStringLiteral("00:00:01")));

    const QString newFile = dayFile(dir.path(), tomorrow);
    QCOMPARE(saver.fileName(), newFile);
    // The finished day's file ends with a tab-led note giving the new file's path, then a blank
    // line.
    QCOMPARE(readText(dayFile(dir.path(), today)),
        QStringLiteral("~09:41:07 A::b [Debug]:\t\tbefore midnight\n")
            + QStringLiteral("\tПродолжение лога можно найти в файле: ") + newFile + QStringLiteral("\n\n"));
    QCOMPARE(readText(newFile), QStringLiteral("~00:00:01 A::b [Debug]:\t\tafter midnight\n"));
    QVERIFY(QFile::exists(dayFile(dir.path(), tomorrow.addDays(-6))));
    // Retention runs again for the new date: the file seven days before tomorrow goes, the one six
    // days before stays.
    QVERIFY(!QFile::exists(dayFile(dir.path(), tomorrow.addDays(-7))));
}

void TestFileLogSaver::sizeCap_data()
{
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<bool>("truncates");
    QTest::newRow("100 bytes") << qint64(100) << true;
    QTest::newRow("no limit") << qint64(0) << false;
    QTest::newRow("negative is no limit") << qint64(-5) << false;
}

void TestFileLogSaver::sizeCap()
{
    QFETCH(qint64, maximum);
    QFETCH(bool, truncates);
    QTemporaryDir dir;
    ManualClock clock;
    FileLogSaver saver(clock.function(), 7, maximum, dir.path());
    const QString path = saver.fileName();
    // Each line is 42 bytes: two lines stay below 100, three make 126.
    const QString text = QStringLiteral("0123456789012345");
    const QString line = QStringLiteral("~09:41:07 A::b [Debug]:\t\t") + text + QStringLiteral("\n");
    QCOMPARE(line.toUtf8().size(), 42);
    for (int i = 0; i < 3; ++i)
        saver.appendMessage(record(QStringLiteral("A::b"), text, 2));
    QCOMPARE(QFileInfo(path).size(), qint64(3 * 42)); // over the limit by the last line, not cut yet
    // The fourth append finds 126 > 100, empties the file, writes the truncation notice naming the
    // limit, then its own line.
    saver.appendMessage(record(QStringLiteral("A::b"), text, 2));
    if (truncates) {
        QCOMPARE(readText(path),
            QStringLiteral(
                "\tlog-file was truncated, it exceeded maximum size of log-file per day (100 bytes).\n")
                + line);
    } else {
        // With no limit the four lines simply add up to 168 bytes.
        QCOMPARE(QFileInfo(path).size(), qint64(4 * 42));
    }
}

void TestFileLogSaver::retention_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("deleted"); // how many of the eight days before today go
    // With 7, back 7 and 8 go; -7 acts like 7; 0 deletes nothing; 1 deletes every day before
    // today.
    QTest::newRow("7") << 7 << 2;
    QTest::newRow("-7") << -7 << 2;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 8;
}

void TestFileLogSaver::retention()
{
    QFETCH(int, days);
    QFETCH(int, deleted);
    QTemporaryDir dir;
    ManualClock clock;
    const QDate today = clock.now.date();
    for (int back = 0; back <= 8; ++back)
        touch(dayFile(dir.path(), today.addDays(-back)));
    // Names outside the pattern, with impossible or non-numeric dates, an extra suffix, or a date
    // after today must all survive.
    const QStringList others = {QStringLiteral("kavrixagent_01_01_2020.log.bak"), QStringLiteral("other.log"),
        QStringLiteral("kavrixagent_99_99_2020.log"), QStringLiteral("kavrixagent_aa_01_2020.log"),
        QStringLiteral("a_b_c.log"), dayFile(QString(), today.addDays(3)).mid(1)};
    for (const QString &name : others)
        touch(dir.filePath(name));
    // Named ".log" twice: it is judged by its date and, when old, deleted by its own name.
    const QString doubled = QStringLiteral("kavrixagent_01_01.log_2020.log");
    touch(dir.filePath(doubled));

    FileLogSaver saver(clock.function(), days, 0, dir.path());
    for (int back = 0; back <= 8; ++back) {
        // Deletion takes the oldest days first: with deleted 2, back 7 and 8 are gone, and today's
        // file (back 0) stays even when deleted is 8.
        const bool gone = back > 8 - deleted;
        QVERIFY2(QFile::exists(dayFile(dir.path(), today.addDays(-back))) != gone,
            qPrintable(QString::number(back)));
    }
    for (const QString &name : others)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    // Dated 2020, it is old enough to go under any nonzero setting, so only days 0 keeps it.
    QCOMPARE(QFile::exists(dir.filePath(doubled)), days == 0);
}

void TestFileLogSaver::setDaysDeletesAtOnce()
{
    QTemporaryDir dir;
    ManualClock clock;
    const QDate today = clock.now.date();
    touch(dayFile(dir.path(), today.addDays(-3)));
    FileLogSaver saver(clock.function(), 0, 0, dir.path());
    QVERIFY(QFile::exists(dayFile(dir.path(), today.addDays(-3))));
    // Setting the same 0 again deletes nothing either.
    saver.setDays(0);
    QVERIFY(QFile::exists(dayFile(dir.path(), today.addDays(-3))));
    // Changing to 3 deletes the file from three days ago at once, without waiting for an append or
    // a new day.
    saver.setDays(3);
    QCOMPARE(saver.days(), 3);
    QVERIFY(!QFile::exists(dayFile(dir.path(), today.addDays(-3))));
    QVERIFY(QFile::exists(dayFile(dir.path(), today)));
    saver.setMaxSize(10);
    QCOMPARE(saver.maxSize(), qint64(10));
}

void TestFileLogSaver::deletedFileIsMadeAgain()
{
    QTemporaryDir dir;
    ManualClock clock;
    FileLogSaver saver(clock.function(), 7, 0, dir.path());
    saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("one"), 2));
    QVERIFY(QFile::remove(saver.fileName()));
    saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("two"), 2));
    // The next append recreates the removed file holding only the new line.
    QCOMPARE(readText(saver.fileName()), QStringLiteral("~09:41:07 A::b [Debug]:\t\ttwo\n"));
}

void TestFileLogSaver::setDirectory()
{
    QTemporaryDir dir;
    ManualClock clock;
    // 09:41:30 makes the move note read 09:41, the clock's hour and minute.
    clock.now.setTime(QTime(9, 41, 30));
    const QString oldFolder = dir.filePath(QStringLiteral("old"));
    const QString newFolder = dir.filePath(QStringLiteral("new"));
    FileLogSaver saver(clock.function(), 7, 0, oldFolder);
    saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("first"), 2));
    // Changing the folder through the property system takes the same path as the setter named in
    // the moved record.
    saver.setProperty("Directory", newFolder);

    const QString newFile = dayFile(newFolder, clock.now.date());
    QCOMPARE(saver.directory(), newFolder);
    QCOMPARE(saver.fileName(), newFile);
    QCOMPARE(readText(dayFile(oldFolder, clock.now.date())),
        QStringLiteral("~09:41:07 A::b [Debug]:\t\tfirst\n\tПродолжение лога можно найти в файле: ") + newFile
            + QStringLiteral("\n\n"));
    const QString moved = readText(newFile);
    // The new file starts with one SystemComplete record from FileLogSaver::setDirectory naming
    // the quoted new folder; its leading time is matched as any digits.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^~\\d\\d:\\d\\d:\\d\\d FileLogSaver::setDirectory \\[SystemComplete\\]:\t\t"
                                "\tЛог был перемещен в: \"%1\" в 09:41\n$")
                     .arg(QRegularExpression::escape(newFolder)))
                 .match(moved)
                 .hasMatch(),
        qPrintable(moved));
    saver.appendMessage(record(QStringLiteral("A::b"), QStringLiteral("second"), 2));
    QVERIFY(readText(newFile).endsWith(QStringLiteral("~09:41:07 A::b [Debug]:\t\tsecond\n")));
}

void TestFileLogSaver::throughLogSystem()
{
    QTemporaryDir dir;
    LogSystem log;
    auto *saver = new FileLogSaver(7, 3145728, dir.path());
    log.addSaver(QStringLiteral("DefaultFileLogSaver"), saver);
    // "COM\\ttyS0" is a backslash followed by ttyS0, written through unchanged.
    log.debug(QStringLiteral("ComPortUnit::openPort"), QStringLiteral("port :^: COM\\ttyS0"));
    const QString path = saver->fileName();
    // QTRY_VERIFY keeps the event loop running while it retries, so lines reaching the file after
    // the call returns still count; two newlines mean both records are in.
    QTRY_VERIFY(readText(path).count(QLatin1Char('\n')) == 2);
    const QStringList lines = readText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // LogSystem logs the added saver itself as a SystemDebug record, which becomes the first line.
    QVERIFY(lines[0].endsWith(QStringLiteral(
        " LogSystem::LogSystem [SystemDebug]:\t\tУспешно добавлен логгер: DefaultFileLogSaver")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" ComPortUnit::openPort [Debug]:\t\tport COM\\ttyS0")));
    // removeSaver hands back the saver, which the test then deletes.
    delete log.removeSaver(QStringLiteral("DefaultFileLogSaver"));
}

// The GUI-less main makes a QCoreApplication, giving QTRY_VERIFY the event loop it spins.
QTEST_GUILESS_MAIN(TestFileLogSaver)
#include "tst_filelogsaver.moc"
