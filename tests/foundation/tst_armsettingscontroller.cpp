/*
 * Tests the board settings controller against a temporary folder tree laid out like the board: a
 * flash folder with the stored copies, a memory folder with the working copies, and an output
 * folder for files handed out. The Board helper builds the controller over that tree and tears it
 * down with clear and a flush of deferred deletions. This lets a test stop and restart the
 * controller to play cold and warm starts. Tests cover start-up copying and defaults, the dump
 * archive made with tar (replaced by a script found first on the search path), and removal of
 * temporary files left by cut saves. Others cover stop requests written into the settings from
 * outside, parsing of port and segment values, writes the file cannot hold, network files, copies
 * to output and flash, factory reset, and keeping secrets out of handed-out files and logs.
 */
#include "foundation/abstractlogsaver.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/imapstore.h"
#include "foundation/istopobserver.h"
#include "foundation/logsystem.h"
#include "foundation/secrets.h"
#include "foundation/settingschecker.h"
#include "foundation/settingsglobal.h"
#include "tests/tools/fakeprograms.h"
#include "tests/tools/filesizelimit.h"

#include <QDomDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Matches the dd.MM.yyyy hh:mm:ss text that the warm start file holds, e.g. 05.01.2024 13:07:42.
const QString DATE_TIME_PATTERN = QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Gives a marker text instead of empty bytes for a file that cannot be opened, so an absent
    // file never compares equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failure in this helper is recorded and returns from the helper only; the calling test goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A change made from outside, with a modification time the store's watch must notice.
void writeFromOutside(const QString &path, const QByteArray &bytes)
{
    writeAll(path, bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A modification time five seconds ahead differs from any time the store recorded for its own
    // saves, so the watch treats the file as changed.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
}

int run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Gives -1 if the program has not finished within a minute. The output, merged with standard
    // error, is read only after it ends.
    if (!process.waitForFinished(60000))
        return -1;
    *output = process.readAll();
    return process.exitCode();
}

// branch/key=value of every value element, in document order.
QStringList leafValues(const QString &path)
{
    QDomDocument document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return {"<unreadable>"};
    QStringList result;
    // Walks the tree recursively. An element with no child elements is a leaf and yields
    // path=text, and any other element extends the branch. For example,
    // <root><log><days>7</days></log></root> gives log/days=7, since the root tag is not part of
    // the path.
    std::function<void(const QDomElement &, const QString &)> walk
        = [&](const QDomElement &element, const QString &branch) {
              for (QDomElement child = element.firstChildElement(); !child.isNull();
                   child = child.nextSiblingElement()) {
                  if (child.firstChildElement().isNull())
                      result << (branch.isEmpty() ? QString() : branch + "/") + child.tagName() + "="
                              + child.text();
                  else
                      walk(child, (branch.isEmpty() ? QString() : branch + "/") + child.tagName());
              }
          };
    walk(document.documentElement(), QString());
    return result;
}

QStringList defaultLeaves()
{
    // The 23 defaults in the order the stored file holds them: 6 listed here, 10 trap addresses,
    // then 7 more.
    QStringList leaves {"log/days=7", "log/max_size_per_day=3145728",
        "configuration/device-configuration/port=161", "configuration/device-configuration/np-address=1",
        "configuration/device-configuration/np-type=COM", "configuration/device-configuration/np-port="};
    for (int i = 1; i <= 10; ++i)
        leaves << QString("configuration/control-management/trap-address-%1=0.0.0.0").arg(i);
    leaves << "configuration/control-management/network-updating-period=60"
           << "configuration/control-management/parameters-updating-period=30"
           << "configuration/network-configuration/network-segment=1"
           << "configuration/network-configuration/routing-table="
           << "configuration/network-configuration/update-network-on-startup=1"
           << "configuration/allowed-usb-vids-pids=FFFF:0001"
           << "device-state/responce-timeout=4";
    return leaves;
}

class CountingObserver : public IStopObserver
{
public:
    // The count is atomic and read with loadAcquire, so it stays correct if stop is called from a
    // thread other than the test's.
    void stop() override { count.ref(); }
    QAtomicInt count;
};

class FakeMapStore : public IMapStore
{
public:
    explicit FakeMapStore(const QString &mapPath)
        : m_mapPath(mapPath)
    { }
    // Stands in for the map store. It writes content to the working map path, and counts saves and
    // resets so tests can check that each flash save calls both once.
    bool saveAllMaps() override
    {
        ++saves;
        QFile file(m_mapPath);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    void resetModified() override { ++resets; }
    QByteArray content = "<map name=\"map\"/>\n";
    int saves = 0;
    int resets = 0;

private:
    QString m_mapPath;
};

class CapturingSaver : public AbstractLogSaver
{
public:
    // Keeps the sender and text of each message, so tests can look for a given error line or for a
    // leaked secret.
    void appendMessage(const Message &message) override { texts << message.who() + " " + message.what(); }
    QStringList texts;
};

// Programs that the code under test finds on the search path are looked for in this folder first.
class SearchedFirst
{
public:
    explicit SearchedFirst(const QString &folder)
        : m_path(qgetenv("PATH"))
    {
        // Puts the folder ahead of the old search path, and the destructor restores it, so fake
        // programs are used only while this object lives.
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~SearchedFirst() { qputenv("PATH", m_path); }

private:
    QByteArray m_path;
};

// The board's folders below a temporary root, as on the board: program (flash) folder
// mnt/mtd1/kavrixagent with the network files beside it, output home/ftp, memory home/kavrixagent.
struct Board
{
    Board()
    {
        // Creates the flash folder and home but not output or memory; coldStart checks that init
        // creates the output folder.
        root = dir.path();
        flash = root + "/mnt/mtd1/kavrixagent";
        output = root + "/home/ftp";
        memory = root + "/home/kavrixagent";
        QDir().mkpath(flash);
        QDir().mkpath(root + "/home");
    }
    ArmSettingsController *make()
    {
        // Resetting deletes an earlier controller without calling clear, so tests call stop before
        // making another one.
        controller.reset(new ArmSettingsController(flash + "/settings.xml", output, flash, memory, flash));
        return controller.data();
    }
    void stop()
    {
        // Clears the controller before deleting it, then runs the deferred deletions. The next
        // make and init then start with nothing loaded, as a restarted agent would.
        if (controller)
            controller->clear();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ~Board() { stop(); }
    QString flashFile(const QString &name) const { return flash + "/" + name; }
    QString memoryFile(const QString &name) const { return memory + "/" + name; }
    // The board's network files (ip, netmask, gateway) lie one level above the flash folder.
    QString boardFile(const QString &name) const { return root + "/mnt/mtd1/" + name; }

    // Declared first so it is destroyed last, after the destructor has stopped the controller that
    // writes into it.
    QTemporaryDir dir;
    QString root, flash, output, memory;
    QScopedPointer<ArmSettingsController> controller;
};

} // namespace

class TestArmSettingsController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coldStart();
    void warmStartKeepsWorkingCopies();
    void markerMissingDumpsAndNextStartSucceeds();
    void dumpKeepsArchiveInOutput();
    void dumpReplacedOnlyByWholeArchive_data();
    void dumpReplacedOnlyByWholeArchive();
    void startRemovesLeftoversOfInterruptedSaves_data();
    void startRemovesLeftoversOfInterruptedSaves();
    void outsideStopReachesObserverOnce_data();
    void outsideStopReachesObserverOnce();
    void stoppedAtStartHasNoEffect();
    void snmpPort_data();
    void snmpPort();
    void defaultsLeavePresentKeys();
    void trapAddresses();
    void networkSegment();
    void keyWritesTheFileCannotHold();
    void boardFiles();
    void copiesToOutputAndFlash();
    void factoryReset();
    void secretsStayApart();
};

void TestArmSettingsController::initTestCase()
{
    SettingsChecker::setDefaultInterval(200);
}

void TestArmSettingsController::coldStart()
{
    Board board;
    ArmSettingsController *controller = board.make();
    QVERIFY(controller->init());
    QVERIFY(controller->isColdStart());
    QCOMPARE(controller->settingsName(), board.memoryFile("settings.xml"));
    // A cold start writes the start time into the warm start file.
    QVERIFY(QString::fromUtf8(readAll(board.memoryFile("warm_start_file")))
                .contains(QRegularExpression(DATE_TIME_PATTERN)));
    for (const char *name : {"ip", "netmask", "gateway"}) {
        // The network files are created empty, both on the board and in memory; readAll would give
        // a marker text for an absent file.
        QCOMPARE(readAll(board.boardFile(name)), QByteArray());
        QCOMPARE(readAll(board.memoryFile(name)), QByteArray());
    }
    QCOMPARE(readAll(board.flashFile("ntp_ips")), QByteArray());
    QCOMPARE(readAll(board.memoryFile("ntp_ips")), QByteArray());
    QVERIFY(QFileInfo(board.output).isDir());
    // A cold start makes no working map; only the settings are copied.
    QVERIFY(!QFile::exists(board.memoryFile("map.map")));
    // The defaults went into the stored copy, which became the working copy: exactly 23 keys.
    QCOMPARE(leafValues(board.flashFile("settings.xml")), defaultLeaves());
    QCOMPARE(readAll(board.memoryFile("settings.xml")), readAll(board.flashFile("settings.xml")));
    QByteArray output;
    // Needs xmllint on the search path; exit code 0 means the working copy is well-formed XML.
    QCOMPARE(run("xmllint", {"--noout", board.memoryFile("settings.xml")}, &output), 0);
    // Only the working copy is loaded into the shared store, not the stored copy in flash.
    QVERIFY(SettingsGlobal::instance()->isLoaded(board.memoryFile("settings.xml")));
    QVERIFY(!SettingsGlobal::instance()->isLoaded(board.flashFile("settings.xml")));
}

void TestArmSettingsController::warmStartKeepsWorkingCopies()
{
    Board board;
    QVERIFY(board.make()->init());
    board.controller->writeIp("10.0.0.1");
    // The warm start file and map marker left by this run make the next start a warm one.
    board.controller->createMapMarkerFile();
    const QByteArray warm = readAll(board.memoryFile("warm_start_file"));
    board.stop();

    // Changes the stored copies behind the controller's back; a warm start must keep the working
    // copies instead.
    writeAll(board.boardFile("ip"), "192.168.1.1");
    writeAll(board.flashFile("map.map"), "stored map");
    QByteArray stored = readAll(board.flashFile("settings.xml"));
    stored.replace("<port>161</port>", "<port>1161</port>");
    writeAll(board.flashFile("settings.xml"), stored);

    ArmSettingsController *controller = board.make();
    QVERIFY(controller->init());
    QVERIFY(!controller->isColdStart());
    // A warm start leaves the warm start file as it was.
    QCOMPARE(readAll(board.memoryFile("warm_start_file")), warm);
    QString ip;
    QVERIFY(controller->readIp(ip));
    QCOMPARE(ip, QString("10.0.0.1"));
    QCOMPARE(controller->snmpPort(), quint16(161));
    // A missing working map is still taken from flash.
    QCOMPARE(readAll(board.memoryFile("map.map")), QByteArray("stored map"));
}

void TestArmSettingsController::markerMissingDumpsAndNextStartSucceeds()
{
    Board board;
    QVERIFY(board.make()->init());
    board.stop();
    // This run made no map marker, so the next start finds a map without its marker.
    writeAll(board.flashFile("map.map"), "stored map");
    writeAll(board.memoryFile("map.map"), "working map");
    QVERIFY(!QFile::exists(board.memoryFile("map_marker_file")));

    // The next init logs this critical line; ignoreMessage marks it as expected, and the test
    // fails if it never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Detected problem with KAVRIX\\+ map file !!!"));
    ArmSettingsController *controller = board.make();
    // Init reports failure, treats the start as cold and removes the map in flash and in memory.
    QVERIFY(!controller->init());
    QVERIFY(controller->isColdStart());
    QVERIFY(!QFile::exists(board.flashFile("map.map")));
    QVERIFY(!QFile::exists(board.memoryFile("map.map")));
    QByteArray listing;
    const QString dump = board.flashFile("settings_dump.tar.gz");
    QCOMPARE(run("tar", {"-tzf", dump}, &listing), 0);
    const QStringList members = QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts);
    // The archive holds exactly two members, the stored map and the stored settings, named by
    // their paths under the temporary root.
    QCOMPARE(members.size(), 2);
    QVERIFY2(members.at(0).endsWith("mnt/mtd1/kavrixagent/map.map"), listing.constData());
    QVERIFY2(members.at(1).endsWith("mnt/mtd1/kavrixagent/settings.xml"), listing.constData());
    // A copy of the dump goes to output, and no temporary .part file is left in flash.
    QCOMPARE(readAll(board.output + "/settings_dump.tar.gz"), readAll(dump));
    QVERIFY(!QFile::exists(board.flashFile(".settings_dump.tar.gz.part")));
    // The archive holds the stored copies as they were.
    QByteArray content;
    QCOMPARE(run("tar", {"-xzOf", dump, members.at(0)}, &content), 0);
    QCOMPARE(content, QByteArray("stored map"));
    // The failed start still leaves a marker, which is what lets the next start go on.
    QVERIFY(QFile::exists(board.memoryFile("map_marker_file")));
    board.stop();

    // The next start goes on without a map, so the map manager builds a default one.
    controller = board.make();
    QVERIFY(controller->init());
    QVERIFY(!controller->isColdStart());
    QVERIFY(!QFile::exists(board.memoryFile("map.map")));
}

void TestArmSettingsController::dumpKeepsArchiveInOutput()
{
    Board board;
    QVERIFY(board.make()->init());
    // An archive already in output is kept rather than overwritten; the new dump is still made in
    // flash.
    writeAll(board.output + "/settings_dump.tar.gz", "archive the operator has not fetched yet");
    writeAll(board.flashFile("map.map"), "stored map");
    board.controller->lightDumpSettings();
    QCOMPARE(readAll(board.output + "/settings_dump.tar.gz"),
        QByteArray("archive the operator has not fetched yet"));
    QByteArray listing;
    QCOMPARE(run("tar", {"-tzf", board.flashFile("settings_dump.tar.gz")}, &listing), 0);
    QVERIFY(listing.contains("map.map"));
}

void TestArmSettingsController::dumpReplacedOnlyByWholeArchive_data()
{
    // The script stands in for tar; TAR is the real one. Its arguments: cf, the part file, the two
    // members, -z.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("code");

    // The real tar run whole replaces the old dump and logs no error.
    QTest::newRow("whole archive") << QByteArray("exec \"$TAR\" \"$@\"") << true << 0;
    // tar fails for a missing member and still archives the others.
    QTest::newRow("member missing") << QByteArray("exec \"$TAR\" \"$@\" \"$3.missing\"") << true << 2;
    // Its gzip sees the end of its input and closes a whole gzip stream of a cut archive.
    const QByteArray cut("\"$TAR\" cf - \"$3\" \"$4\" | head -c 20480 | gzip > \"$2\"; ");
    // The cut rows and the last row keep the old dump. The last row shows that a whole archive in
    // the part file is still thrown away when the program is killed.
    QTest::newRow("killed part-way") << cut + "kill -KILL $$" << false << -1;
    QTest::newRow("failed part-way") << cut + "exit 2" << false << 2;
    QTest::newRow("killed after the whole archive")
        << QByteArray("\"$TAR\" cf - \"$3\" \"$4\" | gzip > \"$2\"; kill -KILL $$") << false << -1;
}

void TestArmSettingsController::dumpReplacedOnlyByWholeArchive()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, replaced);
    QFETCH(int, code);
    // The real tar is looked up before the search path changes, so the script can call it through
    // TAR.
    const QString tar = QStandardPaths::findExecutable("tar");
    QVERIFY(!tar.isEmpty());
    FakePrograms programs({"tar"});
    QVERIFY(programs.isValid());
    programs.setScript("tar", "#!/bin/sh\nTAR='" + QFile::encodeName(tar) + "'\n" + script + "\n");
    // From here until this object is destroyed, the controller's tar is the script.
    const SearchedFirst searched(programs.folder());
    CapturingSaver *saver = new CapturingSaver;
    // The log system receives the saver; removeSaver hands it back at the end, and the test
    // deletes it.
    LogSystem::instance()->addSaver("capture", saver);
    Board board;
    QVERIFY(board.make()->init());
    // Large enough that the archive spans several of tar's records.
    QByteArray map;
    // Grows the map past 64 KiB, so cutting the tar stream at 20480 bytes leaves it incomplete.
    for (int i = 0; map.size() < 64 * 1024; ++i)
        map += "<station address=\"" + QByteArray::number(i) + "\"/>\n";
    writeAll(board.flashFile("map.map"), map);
    const QString dump = board.flashFile("settings_dump.tar.gz");
    writeAll(dump, "the dump made before");

    board.controller->lightDumpSettings();
    // The controller ran tar exactly once.
    QCOMPARE(programs.calls().size(), 1);
    QVERIFY(!QFile::exists(board.flashFile(".settings_dump.tar.gz.part")));
    if (replaced) {
        QByteArray content;
        // mid(1) drops the leading slash, because tar stores member names without it.
        QCOMPARE(run(tar, {"-xzOf", dump, board.flashFile("map.map").mid(1)}, &content), 0);
        QCOMPARE(content, map);
    } else {
        QCOMPARE(readAll(dump), QByteArray("the dump made before"));
    }
    // Output always ends up with the same bytes as the flash dump, old or new.
    QCOMPARE(readAll(board.output + "/settings_dump.tar.gz"), readAll(dump));
    const QString failed
        = "ArmSettingsController::lightDumpSettings Creating settings_dump.tar.gz is finished with error=";
    // Lets queued log messages reach the saver before they are checked.
    QCoreApplication::processEvents();
    // Expects one error line ending in the exit code, e.g. error=2, or a killed run as error=-1. A
    // whole run expects none.
    QCOMPARE(saver->texts.filter(failed),
        code == 0 ? QStringList() : QStringList(failed + QString::number(code)));
    delete LogSystem::instance()->removeSaver("capture");
}

void TestArmSettingsController::startRemovesLeftoversOfInterruptedSaves_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("target");

    QTest::newRow("working settings") << "memory" << "settings.xml";
    QTest::newRow("working map") << "memory" << "map.map";
    QTest::newRow("working secrets") << "memory" << "secrets.xml";
    QTest::newRow("warm start file") << "memory" << "warm_start_file";
    QTest::newRow("map marker") << "memory" << "map_marker_file";
    QTest::newRow("working address") << "memory" << "ip";
    QTest::newRow("working servers") << "memory" << "ntp_ips";
    QTest::newRow("stored settings") << "flash" << "settings.xml";
    QTest::newRow("stored map") << "flash" << "map.map";
    QTest::newRow("stored servers") << "flash" << "ntp_ips";
    QTest::newRow("board gateway") << "board" << "gateway";
    QTest::newRow("handed out map") << "output" << "map.map";
    QTest::newRow("handed out dump") << "output" << "settings_dump.tar.gz";
    QTest::newRow("alarm table") << "output" << "traps_table_5.csv";
    QTest::newRow("zipped alarm table") << "output" << "traps_table_5.csv.zip";
    QTest::newRow("zipped MIB module") << "output" << "KAVRIX_a5_id11_v2.mib.zip";
}

void TestArmSettingsController::startRemovesLeftoversOfInterruptedSaves()
{
    QFETCH(QString, folder);
    QFETCH(QString, target);
    Board board;
    QVERIFY(board.make()->init());
    board.controller->createMapMarkerFile();
    board.stop();
    // Maps the row's folder name to its path in this board's tree.
    const QString dir = QMap<QString, QString> {{"memory", board.memory}, {"flash", board.flash},
        {"board", board.root + "/mnt/mtd1"}, {"output", board.output}}.value(folder);
    // What a save cut short leaves: this version's temporary file, and the temporary files of Qt's save
    // file that former versions used (names as its random letters come).
    const QStringList leftovers {"." + target + ".aJPXTz.part", "." + target + ".q0Zx9b.part",
        target + ".aJPXTz", target + ".Q9kLmz", target + ".0aB3c4"};
    // Each leftover is written after a normal run and must be gone after the next init.
    for (const QString &name : leftovers)
        writeAll(dir + "/" + name, "<cut");
    writeAll(board.flashFile(".settings_dump.tar.gz.part"), "tar cut short");
    // What the board or an operator may keep: none of them is ours.
    const QStringList keep {"settings.xml.backup", "map.map.before", target + ".backup", target + ".Before",
        target + ".BACKUP", target + ".240105", target + ".bak001", target + ".Bak001", target + ".bak",
        target + ".AbCdE", target + ".AbCdEfG", target + ".Ab-dEf", target + ".AbCdEf.old",
        target + ".AbCdEf.part", "." + target + ".AbCdE.part", "." + target + ".AbCdEf.part2",
        "." + target + ".backup", "notes.AbCdEf", "mapXmap.AbCdEf", ".notes.AbCdEf.part",
        ".settings_dump.tar.gz.part2", "settings_dump.tar.gz.part", "traps_table_x.csv.AbCdEf"};
    for (const QString &name : keep)
        writeAll(dir + "/" + name, "kept");
    // The dump's part file is removed only in flash; the same name in memory is kept.
    writeAll(board.memoryFile(".settings_dump.tar.gz.part"), "not where the dump is made");

    QVERIFY(board.make()->init());
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(dir + "/" + name), qPrintable(name));
    QVERIFY(!QFile::exists(board.flashFile(".settings_dump.tar.gz.part")));
    for (const QString &name : keep)
        QVERIFY2(readAll(dir + "/" + name) == "kept", qPrintable(name));
    QCOMPARE(readAll(board.memoryFile(".settings_dump.tar.gz.part")),
        QByteArray("not where the dump is made"));
}

void TestArmSettingsController::outsideStopReachesObserverOnce_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("stops");
    // True, 1 and yes are taken as a stop request; 0, FALSE and an empty value are not.
    QTest::newRow("True") << QByteArray("True") << 1;
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("yes") << QByteArray("yes") << 1;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("FALSE") << QByteArray("FALSE") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
}

void TestArmSettingsController::outsideStopReachesObserverOnce()
{
    QFETCH(QByteArray, value);
    QFETCH(int, stops);
    Board board;
    ArmSettingsController *controller = board.make();
    CountingObserver observer;
    CountingObserver detached;
    // One observer is attached twice, and another is attached and then detached again before init.
    controller->attach(&observer);
    controller->attach(&observer);
    controller->attach(&detached);
    controller->detach(&detached);
    QVERIFY(controller->init());
    // The spy is made after init, so it counts only reloads caused by the outside change.
    QSignalSpy reloads(SettingsGlobal::instance(), &SettingsGlobal::storagesModified);

    QByteArray settings = readAll(controller->settingsName());
    settings.replace("</root>", "<stopped>" + value + "</stopped>\n</root>");
    writeFromOutside(controller->settingsName(), settings);
    QTRY_VERIFY_WITH_TIMEOUT(reloads.count() >= 1, 20000);
    QCoreApplication::processEvents();
    // Waits for the expected count, which is zero for the values that are not a stop request, then
    // waits again below to catch a late second call.
    QTRY_COMPARE_WITH_TIMEOUT(observer.count.loadAcquire(), stops, 5000);
    // Registered twice during init (stored and working copy), still told only once.
    QTest::qWait(300);
    QCOMPARE(observer.count.loadAcquire(), stops);
    QCOMPARE(detached.count.loadAcquire(), 0);
}

void TestArmSettingsController::stoppedAtStartHasNoEffect()
{
    Board board;
    QVERIFY(board.make()->init());
    CountingObserver observer;
    board.controller->attach(&observer);
    // Writes a stop flag already set into the saved working copy, and adds a marker so the next
    // start is a normal warm one.
    SettingsGlobal::instance()->setValue("true", "stopped", QString(), board.controller->settingsName());
    SettingsGlobal::instance()->save(board.controller->settingsName());
    board.controller->createMapMarkerFile();
    board.stop();
    // The new controller starts with the flag already true; this alone must not tell the observer.
    board.make()->attach(&observer);
    QVERIFY(board.controller->init());
    QSignalSpy reloads(SettingsGlobal::instance(), &SettingsGlobal::storagesModified);
    // An unrelated storage changed from outside does not count either.
    writeFromOutside(board.controller->secretsName(), "<root/>\n");
    QTRY_VERIFY_WITH_TIMEOUT(reloads.count() >= 1, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(observer.count.loadAcquire(), 0);
}

void TestArmSettingsController::snmpPort_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("default") << "161" << 161;
    QTest::newRow("other") << "1161" << 1161;
    // The value is cut to 16 bits, so 70000 gives 70000 - 65536 = 4464. A result of zero, as from
    // 65536 or 131072, gives the default 161, as do negative, non-numeric and empty values.
    QTest::newRow("wraps") << "70000" << 4464;
    QTest::newRow("low bits zero") << "65536" << 161;
    QTest::newRow("131072") << "131072" << 161;
    QTest::newRow("zero") << "0" << 161;
    QTest::newRow("negative") << "-5" << 161;
    QTest::newRow("text") << "abc" << 161;
    QTest::newRow("empty") << "" << 161;
}

void TestArmSettingsController::snmpPort()
{
    QFETCH(QString, stored);
    QFETCH(int, port);
    Board board;
    QVERIFY(board.make()->init());
    SettingsGlobal::instance()->setValue(
        stored, "port", "configuration/device-configuration", board.controller->settingsName());
    QCOMPARE(int(board.controller->snmpPort()), port);
    // setSnmpPort writes through to the working file, not only to memory.
    board.controller->setSnmpPort(2161);
    QCOMPARE(int(board.controller->snmpPort()), 2161);
    QVERIFY(readAll(board.controller->settingsName()).contains("<port>2161</port>"));
}

void TestArmSettingsController::defaultsLeavePresentKeys()
{
    Board board;
    QVERIFY(board.make()->init());
    board.controller->createMapMarkerFile();
    board.stop();
    QByteArray stored = readAll(board.flashFile("settings.xml"));
    stored.replace("<port>161</port>", "<port>abc</port>");
    writeAll(board.flashFile("settings.xml"), stored);
    QFile file(board.flashFile("settings.xml"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moves the stored file's modification time an hour back, so any rewrite during the next init
    // would show as a newer time.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(board.make()->init());
    // A complete file is not saved again, and a wrong value is not replaced.
    QCOMPARE(QFileInfo(board.flashFile("settings.xml")).lastModified(), old);
    QCOMPARE(readAll(board.flashFile("settings.xml")), stored);
    // The wrong value stays in the file, while snmpPort reads it as the default 161.
    QCOMPARE(board.controller->snmpPort(), quint16(161));
}

void TestArmSettingsController::trapAddresses()
{
    Board board;
    QVERIFY(board.make()->init());
    SettingsGlobal *store = SettingsGlobal::instance();
    const QString name = board.controller->settingsName();
    store->setValue("10.0.0.5", "trap-address-3", "configuration/control-management", name);
    store->setValue("", "trap-address-7", "configuration/control-management", name);
    store->setValue("10.0.0.9", "trap-address-10", "configuration/control-management", name);
    QStringList addresses {"kept"};
    board.controller->trapAddresses(addresses);
    QCOMPARE(addresses, QStringList({"kept", "10.0.0.5", "10.0.0.9"}));
    QString text;
    // Address 7, stored empty, is still read as 0.0.0.0.
    QVERIFY(board.controller->trapAddress(7, text));
    QCOMPARE(text, QString("0.0.0.0"));
    // Indexes outside 1 to 10 fail.
    QVERIFY(!board.controller->trapAddress(0, text));
    QVERIFY(!board.controller->trapAddress(11, text));
}

void TestArmSettingsController::networkSegment()
{
    Board board;
    QVERIFY(board.make()->init());
    QList<quint8> stations;
    board.controller->networkSegmentStations(stations);
    QCOMPARE(stations, QList<quint8> {1});
    // 300 does not fit a station number and is dropped from the list, while the text is stored as
    // given.
    board.controller->setNetworkSegment("3,5,300");
    stations.clear();
    board.controller->networkSegmentStations(stations);
    QCOMPARE(stations, QList<quint8>({3, 5}));
    QVERIFY(readAll(board.controller->settingsName()).contains("<network-segment>3,5,300</network-segment>"));
}

void TestArmSettingsController::keyWritesTheFileCannotHold()
{
    // A key or the missing defaults that the file cannot hold: memory keeps what the file holds.
    struct Controller : ArmSettingsController
    {
        using ArmSettingsController::ArmSettingsController;
        using ArmSettingsController::initDefaults;
    };
    Board board;
    Controller *controller = new Controller(
        board.flashFile("settings.xml"), board.output, board.flash, board.memory, board.flash);
    board.controller.reset(controller);
    QVERIFY(controller->init());
    SettingsGlobal *store = SettingsGlobal::instance();
    const QString name = controller->settingsName();
    // Removes two default keys and saves, so the file lacks them when the defaults run again.
    store->remove("configuration/device-configuration/np-type", name);
    store->remove("device-state/responce-timeout", name);
    QVERIFY(store->save(name));
    const QByteArray stored = readAll(name);
    {
        FileSizeLimit full(1);
        // Under the one-byte limit, each write fails. Memory and file stay unchanged, and
        // initDefaults, unable to save, leaves the missing keys out of memory as well.
        QVERIFY(!controller->setSnmpPort(2161));
        QVERIFY(!controller->setNetworkSegment("3,5"));
        controller->initDefaults();
    }
    QCOMPARE(readAll(name), stored);
    QCOMPARE(controller->snmpPort(), quint16(161));
    QList<quint8> stations;
    controller->networkSegmentStations(stations);
    QCOMPARE(stations, QList<quint8> {1});
    QVERIFY(!store->contains("np-type", "configuration/device-configuration", name));
    QVERIFY(!store->contains("responce-timeout", "device-state", name));

    // With the limit gone, initDefaults adds the two keys to memory and saves them to the file.
    controller->initDefaults();
    QCOMPARE(store->value("np-type", "configuration/device-configuration", name).toString(), QString("COM"));
    QCOMPARE(store->value("responce-timeout", "device-state", name).toString(), QString("4"));
    QVERIFY(readAll(name).contains("<responce-timeout>4</responce-timeout>"));
}

void TestArmSettingsController::boardFiles()
{
    Board board;
    ArmSettingsController *controller = board.make();
    QVERIFY(controller->init());
    QString text = "old";
    // With the empty files of a cold start, readIp and readNetmask fail, while readGateway
    // succeeds and empties the text.
    QVERIFY(!controller->readIp(text));
    QVERIFY(!controller->readNetmask(text));
    QVERIFY(controller->readGateway(text));
    QCOMPARE(text, QString());
    controller->writeIp("10.0.0.2");
    controller->writeNetmask("255.255.255.0");
    controller->writeGateway("10.0.0.254");
    controller->writeNtpServers("10.0.0.100 10.0.0.101");
    // The servers are written with a trailing newline, and readNtpServers gives them back without
    // it.
    QCOMPARE(readAll(board.memoryFile("ntp_ips")), QByteArray("10.0.0.100 10.0.0.101\n"));
    QVERIFY(controller->readIp(text));
    QCOMPARE(text, QString("10.0.0.2"));
    QVERIFY(controller->readNetmask(text));
    QCOMPARE(text, QString("255.255.255.0"));
    QVERIFY(controller->readGateway(text));
    QCOMPARE(text, QString("10.0.0.254"));
    QVERIFY(controller->readNtpServers(text));
    QCOMPARE(text, QString("10.0.0.100 10.0.0.101"));

    // Removing a marker that does not exist reports failure.
    QVERIFY(!controller->removeMapMarker());
    const QDateTime written = controller->createMapMarkerFile();
    QVERIFY(controller->mapMarkerExists());
    // The marker holds the time that createMapMarkerFile returns, in dd.MM.yyyy hh:mm:ss form.
    QCOMPARE(QString::fromUtf8(readAll(board.memoryFile("map_marker_file"))),
        written.toString("dd.MM.yyyy hh:mm:ss"));
    QVERIFY(controller->removeMapMarker());
    QVERIFY(!controller->mapMarkerExists());
    QCOMPARE(controller->outputFolder(), board.output);
    QCOMPARE(controller->flashFolder(), board.flash);
    QCOMPARE(controller->memoryFolder(), board.memory);
}

void TestArmSettingsController::copiesToOutputAndFlash()
{
    Board board;
    ArmSettingsController *controller = board.make();
    FakeMapStore maps(board.memoryFile("map.map"));
    controller->setMapStore(&maps);
    QVERIFY(controller->init());
    controller->writeIp("10.0.0.3");
    controller->writeNtpServers("ntp");
    controller->setSnmpPort(1161);
    // One flash save copies the ip to the board and the servers and settings to flash, and saves
    // the map through the store once. The netmask, never written, stays empty on the board.
    controller->saveConfigurationToFlash();
    QCOMPARE(readAll(board.boardFile("ip")), QByteArray("10.0.0.3"));
    QCOMPARE(readAll(board.flashFile("ntp_ips")), QByteArray("ntp\n"));
    QCOMPARE(readAll(board.flashFile("settings.xml")), readAll(board.memoryFile("settings.xml")));
    QCOMPARE(readAll(board.flashFile("map.map")), maps.content);
    QCOMPARE(maps.saves, 1);
    QCOMPARE(maps.resets, 1);
    QCOMPARE(readAll(board.boardFile("netmask")), QByteArray());

    maps.content = "<map name=\"map\" version=\"2\"/>\n";
    // saveMapToFlash saves and resets the map store again and copies the new content to flash.
    controller->saveMapToFlash();
    QCOMPARE(readAll(board.flashFile("map.map")), maps.content);
    QCOMPARE(maps.saves, 2);
    QCOMPARE(maps.resets, 2);

    controller->copyMapToOutput();
    controller->copySettingsToOutput();
    QCOMPARE(readAll(board.output + "/map.map"), maps.content);
    QCOMPARE(readAll(board.output + "/settings.xml"), readAll(board.memoryFile("settings.xml")));
}

void TestArmSettingsController::factoryReset()
{
    Board board;
    ArmSettingsController *controller = board.make();
    FakeMapStore maps(board.memoryFile("map.map"));
    controller->setMapStore(&maps);
    QVERIFY(controller->init());
    CountingObserver observer;
    controller->attach(&observer);
    SettingsGlobal *store = SettingsGlobal::instance();
    store->setValue(
        "10.0.0.5", "trap-address-3", "configuration/control-management", controller->settingsName());
    store->setValue("70000", "port", "configuration/device-configuration", controller->settingsName());
    store->setValue("17", "days", "log", controller->settingsName());
    store->save(controller->settingsName());
    controller->writeIp("10.1.1.1");
    controller->writeNetmask("255.0.0.0");
    controller->writeNtpServers("pool");
    controller->saveConfigurationToFlash();
    writeAll(board.memoryFile("secrets.xml"),
        "<root><secrets><snmp-write-community>w</snmp-write-community></secrets></root>");
    controller->createMapMarkerFile();
    // The temporary file of a save that another thread is making at the time.
    const QString running = board.memoryFile(".map.map.Xy3kQz.part");
    writeAll(running, "<map");

    maps.content.clear();
    controller->resetToFactorySettings();
    QCOMPARE(readAll(running), QByteArray("<map"));
    QVERIFY(controller->isColdStart());
    QCOMPARE(controller->settingsName(), board.memoryFile("settings.xml"));
    // The reset replaces the shared store, just as clear followed by init does.
    QVERIFY(SettingsGlobal::instance() != store);
    QStringList expected = defaultLeaves();
    // Writing the port moves its element to the end of its branch.
    expected.removeAt(2);
    expected.insert(5, "configuration/device-configuration/port=4464");
    QCOMPARE(leafValues(board.memoryFile("settings.xml")), expected);
    QCOMPARE(readAll(board.flashFile("settings.xml")), readAll(board.memoryFile("settings.xml")));
    QCOMPARE(controller->snmpPort(), quint16(4464));
    // The servers become an empty line in memory and in flash, while ip and netmask keep their
    // values.
    QCOMPARE(readAll(board.memoryFile("ntp_ips")), QByteArray("\n"));
    QCOMPARE(readAll(board.flashFile("ntp_ips")), QByteArray("\n"));
    QCOMPARE(readAll(board.memoryFile("ip")), QByteArray("10.1.1.1"));
    QCOMPARE(readAll(board.boardFile("netmask")), QByteArray("255.0.0.0"));
    QVERIFY(QFile::exists(board.memoryFile("warm_start_file")));
    QVERIFY(QFile::exists(board.memoryFile("map_marker_file")));
    // The secrets are reset too: the write community falls back to its default, and the working
    // secrets file holds no keys.
    QCOMPARE(Secrets::value(Secrets::SNMP_WRITE_COMMUNITY, "private"), QString("private"));
    QCOMPARE(leafValues(board.memoryFile("secrets.xml")), QStringList());
    // The reset itself tells no observer to stop.
    QCOMPARE(observer.count.loadAcquire(), 0);

    // The new store follows outside changes for the same controller, once.
    QByteArray settings = readAll(controller->settingsName());
    settings.replace("</root>", "<stopped>true</stopped>\n</root>");
    writeFromOutside(controller->settingsName(), settings);
    QTRY_COMPARE_WITH_TIMEOUT(observer.count.loadAcquire(), 1, 20000);
    QTest::qWait(300);
    QCOMPARE(observer.count.loadAcquire(), 1);
}

void TestArmSettingsController::secretsStayApart()
{
    // A text that must never appear in a handed-out file, the dump or a log line.
    const QString secret = QStringLiteral("n0t-for-logs-7Q");
    CapturingSaver *saver = new CapturingSaver;
    LogSystem::instance()->addSaver("capture", saver);
    {
        Board board;
        ArmSettingsController *controller = board.make();
        FakeMapStore maps(board.memoryFile("map.map"));
        controller->setMapStore(&maps);
        // Before init, the read community gives the caller's default.
        QCOMPARE(Secrets::value(Secrets::SNMP_READ_COMMUNITY, "public"), QString("public"));
        QVERIFY(controller->init());
        const QString secrets = board.memoryFile("secrets.xml");
        QCOMPARE(Secrets::storageName(), secrets);
        QVERIFY(QFile::exists(secrets));
        // Only the owner's read and write bits are allowed; 0x0FFF masks off the owner-specific
        // flags, which Qt reports separately.
        QCOMPARE(QFileInfo(secrets).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(Secrets::value(Secrets::SNMP_READ_COMMUNITY, "public"), QString("public"));

        writeFromOutside(secrets,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <secrets>\n  <snmp-read-community>"
                + secret.toUtf8() + "</snmp-read-community>\n </secrets>\n</root>\n");
        // The secrets file is watched like the settings, so a change from outside becomes visible
        // through Secrets.
        QTRY_COMPARE_WITH_TIMEOUT(Secrets::value(Secrets::SNMP_READ_COMMUNITY, "public"), secret, 20000);
        QCOMPARE(Secrets::value(Secrets::SNMP_WRITE_COMMUNITY, "private"), QString("private"));

        controller->saveConfigurationToFlash();
        // The flash copy of the secrets matches the working copy and keeps the owner-only
        // permissions.
        QCOMPARE(readAll(board.flashFile("secrets.xml")), readAll(secrets));
        QCOMPARE(QFileInfo(board.flashFile("secrets.xml")).permissions() & 0x0FFF,
            QFileDevice::ReadUser | QFileDevice::WriteUser);
        controller->copySettingsToOutput();
        controller->copyMapToOutput();
        controller->lightDumpSettings();
        QStringList handedOut;
        QDirIterator it(board.output, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            handedOut << it.next();
        // Exactly three files are handed out (settings, map and dump), and none is the secrets
        // file or holds the secret.
        QCOMPARE(handedOut.size(), 3);
        for (const QString &file : qAsConst(handedOut))
            QVERIFY2(!readAll(file).contains(secret.toUtf8()) && !file.contains("secrets"), qPrintable(file));
        QByteArray listing;
        // The dump archive has no secrets member.
        QCOMPARE(run("tar", {"-tzf", board.flashFile("settings_dump.tar.gz")}, &listing), 0);
        QVERIFY(!listing.contains("secrets"));
        QVERIFY(!readAll(board.memoryFile("settings.xml")).contains("secrets"));
        // The working settings still hold only the 23 default keys.
        QCOMPARE(leafValues(board.memoryFile("settings.xml")).size(), 23);

        // The working copy comes back from flash at the next cold start, still for the owner only.
        board.stop();
        // Removing the working secrets and the warm start file forces a cold start, which copies
        // the secrets back from flash.
        QVERIFY(QFile::remove(secrets));
        QVERIFY(QFile::remove(board.memoryFile("warm_start_file")));
        QVERIFY(board.make()->init());
        QCOMPARE(Secrets::value(Secrets::SNMP_READ_COMMUNITY, "public"), secret);
        QCOMPARE(QFileInfo(secrets).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    // Once the board is stopped, the secret is no longer served and the default comes back.
    QCOMPARE(Secrets::value(Secrets::SNMP_READ_COMMUNITY, "public"), QString("public"));
    QCoreApplication::processEvents();
    // The log did receive messages, and none of them contains the secret.
    QVERIFY(!saver->texts.isEmpty());
    for (const QString &text : qAsConst(saver->texts))
        QVERIFY2(!text.contains(secret), qPrintable(text));
    delete LogSystem::instance()->removeSaver("capture");
}

QTEST_GUILESS_MAIN(TestArmSettingsController)
#include "tst_armsettingscontroller.moc"
