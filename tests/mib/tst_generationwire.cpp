// The MIB generation (20) and alarm table (58) commands on the wire: an agent in this process
// serves their integer objects and those of the task progress (30) and task stop (31) commands,
// the real processors work on a small station model and the fixture np.dat, and net-snmp's tools
// ask over loopback UDP. This thread stands for the map manager's thread and owns the model.
#include "commands/avaryprocessor.h"
#include "commands/mibprocessor.h"
#include "commands/processormanager.h"
#include "discovery/npconfigholder.h"
#include "foundation/constants.h"
#include "foundation/zipmanager.h"
#include "mib/intmibentry.h"
#include "snmp/snmpagent.h"
#include "tests/commands/generationfixture.h"
#include "tests/tools/loghold.h"
#include "tests/tools/snmptoolrunner.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using np::network::NpConfigHolder;

namespace {

// Scalar instances (ending in .0) of the four objects the agent serves: generation, alarm table,
// task progress and task stop. The tests reach the agent only through these four OIDs.
const QString kMibOid = PRODUCT_OID + QStringLiteral(".1.4.1.0");
const QString kAvaryOid = PRODUCT_OID + QStringLiteral(".1.4.8.0");
const QString kProgressOid = PRODUCT_OID + QStringLiteral(".2.4.0");
const QString kStopOid = PRODUCT_OID + QStringLiteral(".2.5.0");

// The running task's progress (30) and its stop (31), as the task status commands answer them
// from the processor manager.
class TaskProgress : public CommandInterface
{
    Q_OBJECT
public:
    // The percent starts at 0 and the manager may overwrite it, so the answer is 0 if the manager
    // leaves it as it is; answeredWhenDoneWithRisingProgress expects this 0 once a run has ended.
    CommandResult get(const QVariant&, QVariant& result) override
    {
        quint8 percent = 0;
        ProcessorManager::instance()->currentCommandProgress(percent);
        result = QVariant::fromValue(percent);
        return COMMAND_OK;
    }
    // Sets are accepted and ignored: the object is read-write on the agent, but only its GET
    // carries meaning.
    CommandResult setx(const QVariant&) override { return COMMAND_OK; }
    // Not blocking, so progress() can read it while a blocking generation holds the manager.
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return CURRENT_TASK_PROGRESS_COMMAND; }
};

class TaskStop : public CommandInterface
{
    Q_OBJECT
public:
    // Reads always answer 0; only a set does anything.
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = 0;
        return COMMAND_OK;
    }
    // A value of 0 is refused with COMMAND_ERROR, which the set map turns into badValue; any other
    // value, such as the 1 that stopThenRunAgain sends, asks the manager to stop the running
    // command and answers with its result.
    CommandResult setx(const QVariant& value) override
    {
        return value.toInt() == 0 ? COMMAND_ERROR : ProcessorManager::instance()->stopCurrentCommand();
    }
    // Not blocking: the stop must be accepted while the generation it stops still runs.
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return STOP_CURRENT_TASK_COMMAND; }
};

// Plain files only, sorted by name, so the expected lists in the data rows must be in alphabetical
// order, and any subfolder in the output folder is left out.
QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Releasing first drops the holder that was read before; the new instance is pointed at the folder
// before init(), so init() reads the new folder.
void pointHolderAt(const QString& folder)
{
    NpConfigHolder::release();
    NpDatFixture::pointAt(*NpConfigHolder::instance(), folder);
    NpConfigHolder::instance()->init();
}

} // namespace

// The slots run in their declared order against one agent, one model and one output folder, all
// made in initTestCase; init() puts the holder back on the fixture and empties the output folder
// before each slot, so a test's file checks see only what its own requests wrote.
class TestGenerationWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void mibFilesForEachValue_data();
    void mibFilesForEachValue();
    void mibTextKeepsQuotesAndPlaceholders();
    void alarmTable();
    void alarmTableOfStationWithoutBlocks();
    void answeredWhenDoneWithRisingProgress_data();
    void answeredWhenDoneWithRisingProgress();
    void stopThenRunAgain_data();
    void stopThenRunAgain();

private:
    SnmpToolRunner::Result set(const QString& oid, int value);
    // The set of 20 or 58 as a tool of its own; long generations answer late.
    std::unique_ptr<QProcess> startSet(const QString& oid, int value);
    int progress();
    // The station 30 with many blocks of the types of a large archive, which the holder then reads.
    void useLargeArchive();

    // Runs net-snmp's command-line tools; initTestCase fails at once if they cannot be used.
    SnmpToolRunner m_tools;
    // Owns the stations both generation processors are built on; it must outlive them and the
    // agent's request threads, as cleanupTestCase orders it.
    std::unique_ptr<GenerationFixture> m_model;
    std::unique_ptr<QTemporaryDir> m_output;
    // Made on the first useLargeArchive() call and kept for the rest of the run, like the blocks
    // it adds to station 30.
    std::unique_ptr<QTemporaryDir> m_largeArchive;
    // Keeps the processors alive, since the manager is given only raw pointers. Index 0 is the MIB
    // processor and 1 the alarm processor, and stopThenRunAgain reads them by these indexes.
    QList<std::shared_ptr<CommandInterface>> m_processors;
    std::unique_ptr<SnmpAgent> m_agent;
    quint16 m_port = 0;
};

void TestGenerationWire::initTestCase()
{
    QVERIFY(m_tools.isValid());
    // Made here, on this thread, before any request thread can first ask for it.
    ZipManager::instance();
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    m_model = std::make_unique<GenerationFixture>();
    // The block types 0x0B, 0xE20 and 0xE60 are 11, 3616 and 3680 in decimal, and 0x0103 is 259;
    // with their versions they give the names mib_a12_id11_v2, mib_a12_id3616_v1 and
    // mib_a12_id3680_v259 that mibFilesForEachValue expects. Station 14 gets one block, and
    // station 30 gets none until useLargeArchive adds some.
    const auto twelve = m_model->addStation(12);
    GenerationFixture::addBlock(twelve, 0x0B, 2, QStringLiteral("buks_v2.xml"));
    GenerationFixture::addBlock(twelve, 0xE20, 1, QStringLiteral("ibep_e20.xml"));
    GenerationFixture::addBlock(twelve, 0xE60, 0x0103, QStringLiteral("block_e60.xml"));
    GenerationFixture::addBlock(m_model->addStation(14), 0x0B, 2, QStringLiteral("buks_v2.xml"));
    m_model->addStation(30);
    // All three stations form the segment; a value naming a station outside it, such as 7,
    // generates every station's files.
    m_model->setSegment({12, 14, 30});

    m_output = std::make_unique<QTemporaryDir>();
    m_processors = {std::make_shared<MibProcessor>(m_model->network, m_output->path()),
                    std::make_shared<AvaryProcessor>(m_model->network, m_output->path()),
                    std::make_shared<TaskProgress>(), std::make_shared<TaskStop>()};
    // Each processor is registered under its command type, which the agent's entries below name.
    for (const auto& p : qAsConst(m_processors))
        ProcessorManager::instance()->registerProcessor(p.get());

    m_agent = std::make_unique<SnmpAgent>();
    m_agent->setStateFolder(m_tools.folder() + QStringLiteral("/agent"));
    // Up to five tries, each on a freshly found port, because a port found free can be taken
    // before the agent binds it. The entries are made only on the first try, and later tries pass
    // an empty list.
    for (int attempt = 0; attempt < 5 && !m_agent->isStarted(); ++attempt) {
        m_port = SnmpToolRunner::freeUdpPort();
        QList<SnmpMibEntry*> entries;
        if (attempt == 0) {
            entries << new IntMibEntry(kMibOid, 0, MIB_COMMAND, SnmpMibLeaf::ReadWrite)
                    << new IntMibEntry(kAvaryOid, 0, AVARY_COMMAND, SnmpMibLeaf::ReadWrite)
                    << new IntMibEntry(kProgressOid, 0, CURRENT_TASK_PROGRESS_COMMAND, SnmpMibLeaf::ReadWrite)
                    << new IntMibEntry(kStopOid, 0, STOP_CURRENT_TASK_COMMAND, SnmpMibLeaf::ReadWrite);
        }
        // GETs use the community public and SETs use private, as progress() and startSet() do.
        m_agent->start(QHostAddress::LocalHost, m_port, QStringLiteral("KAVRIX+"), QStringLiteral("2.2.0"), PRODUCT_OID,
                       entries, 4, QStringLiteral("public"), QStringLiteral("private"));
    }
    QVERIFY(m_agent->isStarted());
}

// useLargeArchive() points the holder at its own folder, so each test starts back on the fixture
// np.dat; removing the files left by the last test keeps files() equal to what this test's
// requests wrote.
void TestGenerationWire::init()
{
    pointHolderAt(NpDatFixture::folder());
    for (const QString& name : files(m_output->path()))
        QFile::remove(m_output->filePath(name));
}

void TestGenerationWire::cleanupTestCase()
{
    // The request threads end before the processors and the model they reach.
    m_agent.reset();
    m_processors.clear();
    m_model.reset();
    NpConfigHolder::release();
}

// Waits up to 300000 ms, longer than the 240 s snmpset gives itself, so snmpset's own time-out
// comes first.
SnmpToolRunner::Result TestGenerationWire::set(const QString& oid, int value)
{
    return SnmpToolRunner::finish(*startSet(oid, value), QElapsedTimer(), 300000);
}

// -r 0 stops snmpset from resending the SET, which would reach the agent as a second request; -On
// prints numeric OIDs.
std::unique_ptr<QProcess> TestGenerationWire::startSet(const QString& oid, int value)
{
    // One try with a long time-out: the answer comes when the work is done.
    return m_tools.start(QStringLiteral("snmpset"),
                         {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("private"), QStringLiteral("-r"),
                          QStringLiteral("0"), QStringLiteral("-t"), QStringLiteral("240"), QStringLiteral("-On"),
                          QStringLiteral("127.0.0.1:%1").arg(m_port), oid, QStringLiteral("i"), QString::number(value)});
}

// Asks with -Oqv, which prints the bare value, and with a short 10 s time-out; answers -1 when the
// tool fails or prints something that is not an integer, so a caller can skip that poll.
int TestGenerationWire::progress()
{
    const SnmpToolRunner::Result result = m_tools.run(
        QStringLiteral("snmpget"), {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"), QStringLiteral("-r"),
                                    QStringLiteral("0"), QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-Oqv"),
                                    QStringLiteral("127.0.0.1:%1").arg(m_port), kProgressOid});
    bool ok = false;
    const int percent = result.out.trimmed().toInt(&ok);
    return result.exitCode == 0 && ok ? percent : -1;
}

void TestGenerationWire::useLargeArchive()
{
    // Every description read inflates and parses a large comment: a run takes a while.
    const int count = 40;
    // The archive and the 40 blocks are made once, because the model lives across tests and data
    // rows and adding the blocks again would give station 30 more than 40 blocks.
    if (!m_largeArchive) {
        m_largeArchive = std::make_unique<QTemporaryDir>();
        QVERIFY(GenerationArchive::write(m_largeArchive->path(), count, 1 << 20));
        const auto station = m_model->network->deviceByAddress(30);
        for (int i = 0; i < count; ++i)
            GenerationFixture::addBlock(station, GenerationArchive::typeOf(i), 1, QStringLiteral("tuts_v0102.xml"));
    }
    // Every call repoints the holder, because init() has put it back on the fixture.
    pointHolderAt(m_largeArchive->path());
}

// Any value that is not a station address (0, 300, -1) writes the dictionary, and 12 writes the
// files of its three blocks. The value 7 lies outside the segment, so it writes every station's
// files: the three of 12 plus the one of 14, while 30 has no blocks. The lists are sorted, as
// files() returns them.
void TestGenerationWire::mibFilesForEachValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("written");
    const QStringList dictionary{"dictionary_mib_id11_v2.mib.zip",   "dictionary_mib_id11_v2818.mib.zip",
                                 "dictionary_mib_id15_v258.mib.zip", "dictionary_mib_id3616_v1.mib.zip",
                                 "dictionary_mib_id3632_v513.mib.zip", "dictionary_mib_id3680_v259.mib.zip"};
    const QStringList twelve{"mib_a12_id11_v2.mib.zip", "mib_a12_id3616_v1.mib.zip", "mib_a12_id3680_v259.mib.zip"};
    QTest::newRow("0: the dictionary") << 0 << dictionary;
    QTest::newRow("300: the dictionary") << 300 << dictionary;
    QTest::newRow("-1: the dictionary") << -1 << dictionary;
    QTest::newRow("a station") << 12 << twelve;
    QTest::newRow("not in the segment: every station") << 7 << QStringList(twelve + QStringList{"mib_a14_id11_v2.mib.zip"});
}

// Each archive is checked by its first file only: it must hold one member named like the archive
// without .zip, so dictionary_mib_id11_v2.mib.zip holds dictionary_mib_id11_v2.mib.
void TestGenerationWire::mibFilesForEachValue()
{
    QFETCH(int, value);
    QFETCH(QStringList, written);
    const SnmpToolRunner::Result result = set(kMibOid, value);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(files(m_output->path()), written);
    QCOMPARE(unzipMembers(m_output->filePath(written.first()), m_output->filePath("out")).keys(),
             QStringList{written.first().chopped(4)});
}

// Both texts must appear verbatim: the quotation mark is not escaped and %2 is not replaced.
void TestGenerationWire::mibTextKeepsQuotesAndPlaceholders()
{
    const SnmpToolRunner::Result result = set(kMibOid, 12);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    const QMap<QString, QByteArray> members =
        unzipMembers(m_output->filePath("mib_a12_id3680_v259.mib.zip"), m_output->filePath("out"));
    const QString text = QString::fromUtf8(members.value("mib_a12_id3680_v259.mib"));
    // The unit of the fixture holds a quotation mark and a "%2".
    QVERIFY2(text.contains("\nParam value measured in 'oshibok 'CRC' za %2 s'\n"
                           "Constant parameter ID (PID) = "),
             qPrintable(text));
    QVERIFY2(text.contains("-channel_errors\nSchjotchik oshibok kanala \"\n"
                           "        ::= { current-3680-259-1 12 }\n"),
             qPrintable(text));
}

// Each row is fields split by '|': a numeric OID, a name, a label and a final number. The text
// ends with a newline, so splitting it gives 7 + 1 + 1 + 1 = 10 parts, and the last part is the
// empty string that the final compare checks.
void TestGenerationWire::alarmTable()
{
    const SnmpToolRunner::Result result = set(kAvaryOid, 12);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(files(m_output->path()), QStringList{"traps_table_12.csv.zip"});
    const QStringList rows = QString::fromUtf8(unzipMembers(m_output->filePath("traps_table_12.csv.zip"),
                                                            m_output->filePath("out"))
                                                   .value("traps_table_12.csv"))
                                 .split('\n');
    QCOMPARE(rows.size(), 7 + 1 + 1 + 1);
    QCOMPARE(rows.at(0), "1.3.6.1.4.1.52814.8.4.1.11.2.2.1.2.12.0|994B072F3DAE8F669F8156CF8A260B74-temperature|Температура|1");
    // Row 8 belongs to the 0xE60 block: its OID carries 3680.259, and its name starts with that
    // block's hash for type 0xE60 and version 0x0103, in upper-case hex.
    QCOMPARE(rows.at(8), "1.3.6.1.4.1.52814.8.4.1.3680.259.2.1.2.12.0|" +
                             QString::fromLatin1(np::network::TarvexNpBlock::hashOf(0xE60, 0x0103).toHex().toUpper()) +
                             "-channel_errors|Ошибки канала|0");
    QCOMPARE(rows.last(), QString());
}

// Station 30 has no blocks yet, because useLargeArchive runs only in later slots, so the set fails
// with badValue and writes nothing.
void TestGenerationWire::alarmTableOfStationWithoutBlocks()
{
    const SnmpToolRunner::Result result = set(kAvaryOid, 30);
    QVERIFY2(result.all().contains("badValue"), qPrintable(result.all()));
    QVERIFY(files(m_output->path()).isEmpty());
}

// The dictionary of the large archive gives one file per block type, which makes 40; the alarm
// table of station 30 gives one file.
void TestGenerationWire::answeredWhenDoneWithRisingProgress_data()
{
    QTest::addColumn<QString>("oid");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("written");
    QTest::newRow("20, the dictionary") << kMibOid << 0 << 40;
    QTest::newRow("58, one station") << kAvaryOid << 30 << 1;
}

// snmpset runs as its own process while this loop polls progress(). A value is kept only if it was
// read while the SET still waited and differs from the last one kept, so seen lists the distinct
// steps in order.
void TestGenerationWire::answeredWhenDoneWithRisingProgress()
{
    QFETCH(QString, oid);
    QFETCH(int, value);
    QFETCH(int, written);
    useLargeArchive();
    std::unique_ptr<QProcess> setting = startSet(oid, value);
    QList<int> seen;
    while (setting->state() != QProcess::NotRunning) {
        const int percent = progress();
        // A GET answered while the SET waits for its answer.
        if (percent >= 0 && setting->state() != QProcess::NotRunning && (seen.isEmpty() || percent != seen.last()))
            seen << percent;
    }
    const SnmpToolRunner::Result result = SnmpToolRunner::finish(*setting);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(files(m_output->path()).size(), written);
    // Once the run has ended command 30 answers 0, possibly before snmpset has taken the answer in.
    while (seen.size() > 1 && seen.last() == 0)
        seen.removeLast();
    // Dropping trailing zeros turns 0, 12, 40, 0 into 0, 12, 40, and a lone 0 stays because at
    // least one value is always kept. On failure the message gives how many values were seen.
    QVERIFY2(progressRises(seen, 2), qPrintable(QString::number(seen.size())));
}

void TestGenerationWire::stopThenRunAgain_data()
{
    // The same two rows: the generation and the alarm table, both on the large archive.
    answeredWhenDoneWithRisingProgress_data();
}

// Each of two runs is held at a log record and stopped over SNMP, then let go. Its SET must then
// answer genErr, write nothing and leave the manager idle with COMMAND_CANCELLED. After the two
// stopped runs, a run left alone must still write every file.
void TestGenerationWire::stopThenRunAgain()
{
    QFETCH(QString, oid);
    QFETCH(int, value);
    QFETCH(int, written);
    useLargeArchive();
    // A stopped run keeps its progress until the next run starts again at 0.
    int last = 0;
    for (int run = 0; run < 2; ++run) {
        // The run waits at a description further on than the run before reached, until it was stopped.
        LogHold described(GenerationArchive::describedRecord(), 3 * (run + 1));
        std::unique_ptr<QProcess> setting = startSet(oid, value);
        QVERIFY(described.waitEntered());
        // last is 0 on the first pass and, on the second, the value the first run reached.
        QVERIFY(progress() > last);
        // Sent while the run is still held, so the stop arrives before the run can end on its own;
        // letting go afterwards lets the run go on and end as cancelled.
        const SnmpToolRunner::Result stop = set(kStopOid, 1);
        QVERIFY2(stop.exitCode == 0, qPrintable(stop.all()));
        described.letGo();
        const SnmpToolRunner::Result stopped = SnmpToolRunner::finish(*setting, QElapsedTimer(), 300000);
        QVERIFY2(stopped.all().contains("genErr"), qPrintable(stopped.all()));
        QVERIFY(files(m_output->path()).isEmpty());
        // QTRY spins this thread's event loop, through which the finish reaches the manager.
        QTRY_COMPARE(ProcessorManager::instance()->currentCommandType(), 0);
        QCOMPARE(ProcessorManager::instance()->lastResult(), CommandResult(COMMAND_CANCELLED));
        // Command 30 answers 0 once nothing runs; the processor keeps the value it reached.
        quint8 reached = 0;
        // Read from the processor itself, by its index in m_processors.
        m_processors.at(oid == kMibOid ? 0 : 1)->progress(reached);
        last = reached;
    }
    // After two stopped runs, a run left alone still writes every file.
    const SnmpToolRunner::Result result = set(oid, value);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(files(m_output->path()).size(), written);
}

QTEST_GUILESS_MAIN(TestGenerationWire)
#include "tst_generationwire.moc"
