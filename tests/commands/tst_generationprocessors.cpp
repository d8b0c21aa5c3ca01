// The MIB generation (command 20) and alarm table (command 58) processors on a small station model
// and the fixture np.dat: the files each set writes, the answers, the failures, and stop and
// progress from another thread while a run goes on.
#include "commands/avaryprocessor.h"
#include "commands/mibprocessor.h"
#include "discovery/npconfigholder.h"
#include "foundation/zipmanager.h"
#include "tests/commands/generationfixture.h"
#include "tests/tools/loghold.h"
#include "tests/model/logcollector.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using np::network::NpConfigHolder;

namespace {

const QString kNoStation =
    QStringLiteral("There are no any reconfigured station. Please update network configuration.");
const QString kBuksKey = QStringLiteral("994B072F3DAE8F669F8156CF8A260B74");
const QString kIbepKey = QStringLiteral("FBBBAA3E598B1E193ED2A4F3FBEBA59E");

// Lists files and folders alike, sorted by name, so a folder that blocks an archive shows up in
// the comparisons and every list can be compared in a fixed order.
QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList dictionaryFiles()
{
    // The archives a dictionary run (value 0) writes from the fixture np.dat, in the name order
    // that files() returns. Each name carries type and version in decimal, so version 0x0102
    // appears as v258.
    return {"dictionary_mib_id11_v2.mib.zip",   "dictionary_mib_id11_v2818.mib.zip",
            "dictionary_mib_id15_v258.mib.zip", "dictionary_mib_id3616_v1.mib.zip",
            "dictionary_mib_id3632_v513.mib.zip", "dictionary_mib_id3680_v259.mib.zip"};
}

// The holder is a singleton, so it is released first; the next instance() then builds a fresh
// holder. That holder is pointed at the folder before init() reads np.dat from it.
void pointHolderAt(const QString& folder)
{
    NpConfigHolder::release();
    NpDatFixture::pointAt(*NpConfigHolder::instance(), folder);
    NpConfigHolder::instance()->init();
}

// Runs the processor's set on a thread of its own, as an SNMP request thread does.
class SetRunner
{
public:
    // The thread is started in the body, not in the initializer list, so m_result already holds -1
    // when set() can write it. The lambda captures this, so a runner must not be copied or moved
    // while its thread runs.
    SetRunner(CommandInterface* processor, const QVariant& value)
        : m_thread(QThread::create([this, processor, value] { m_result = processor->set(value); }))
    {
        m_thread->start();
    }
    // Waits without a limit, because Qt does not allow a QThread to be destroyed while it is still
    // running.
    ~SetRunner() { m_thread->wait(); }
    bool wait(int ms) { return m_thread->wait(ms); }
    // Meaningful only after wait() has returned true; until set() returns it holds -1.
    CommandResult result() const { return m_result; }

private:
    std::unique_ptr<QThread> m_thread;
    CommandResult m_result = -1;
};

} // namespace

class TestGenerationProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void mibFilesForEachValue_data();
    void mibFilesForEachValue();
    void mibStationWithoutBlocks();
    void mibUnreadableDescription();
    void mibUnwritableFolder();

    void alarmTableRows();
    void alarmTablesOfEverySegmentStation();
    void alarmTableFailures_data();
    void alarmTableFailures();
    void alarmTableWithoutStationsOrSegment();
    void alarmTableDisplayNameOnOneLine();

    void stopAndProgressWhileRunning_data();
    void stopAndProgressWhileRunning();

private:
    void buildModel();

    LogCollector m_log;
    std::unique_ptr<GenerationFixture> m_model;
    std::unique_ptr<QTemporaryDir> m_output;
    QString m_workingFolder;
};

void TestGenerationProcessors::initTestCase()
{
    // QSignalSpy can record commandFinished's argument only if its type is registered as a
    // metatype.
    qRegisterMetaType<CommandResult>("CommandResult");
    // Creates the zip singleton on the main thread before any test or worker thread first touches
    // it.
    ZipManager::instance();
    // Recorded so cleanup() can check that no run changed the process's current folder.
    m_workingFolder = QDir::currentPath();
}

// Station 12 has two described modules, 14 has one and 20 has one that np.dat lacks. Station 30
// has no block, and address 40 is in the segment with no station at all. The tests rely on each of
// these cases.
void TestGenerationProcessors::buildModel()
{
    m_model = std::make_unique<GenerationFixture>();
    const auto twelve = m_model->addStation(12);
    GenerationFixture::addBlock(twelve, 0x0B, 2, QStringLiteral("buks_v2.xml"));
    GenerationFixture::addBlock(twelve, 0xE20, 1, QStringLiteral("ibep_e20.xml"));
    GenerationFixture::addBlock(m_model->addStation(14), 0x0B, 2, QStringLiteral("buks_v2.xml"));
    // A module that np.dat does not describe.
    GenerationFixture::addBlock(m_model->addStation(20), 0x0A, 0x0101, QStringLiteral("tuts_v0102.xml"));
    m_model->addStation(30);
    m_model->setSegment({12, 14, 20, 30, 40});
}

void TestGenerationProcessors::init()
{
    pointHolderAt(NpDatFixture::folder());
    buildModel();
    m_output = std::make_unique<QTemporaryDir>();
    m_log.clear();
}

void TestGenerationProcessors::cleanup()
{
    // Nothing is ever written to the process's current folder, which no run changes.
    QCOMPARE(QDir::currentPath(), m_workingFolder);
    // Any stray MIB or CSV output left in the current folder would show up here, whether zipped or
    // not.
    QVERIFY(QDir().entryList({QStringLiteral("*.mib*"), QStringLiteral("*.csv*")}, QDir::Files).isEmpty());
    m_model.reset();
}

void TestGenerationProcessors::cleanupTestCase()
{
    NpConfigHolder::release();
}

void TestGenerationProcessors::mibFilesForEachValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("written");
    // Names carry station address, type and version in decimal, so station 12's block 0xE20
    // version 1 becomes mib_a12_id3616_v1. Station 20 is absent because its module has no
    // description.
    const QStringList allStations{"mib_a12_id11_v2.mib.zip", "mib_a12_id3616_v1.mib.zip", "mib_a14_id11_v2.mib.zip"};
    QTest::newRow("0: the dictionary") << QVariant(0) << dictionaryFiles();
    QTest::newRow("null: the dictionary") << QVariant() << dictionaryFiles();
    QTest::newRow("300 counts as 0") << QVariant(300) << dictionaryFiles();
    QTest::newRow("-1 counts as 0") << QVariant(-1) << dictionaryFiles();
    QTest::newRow("no number counts as 0") << QVariant(QStringLiteral("x")) << dictionaryFiles();
    QTest::newRow("a station of the segment")
        << QVariant(12) << QStringList{"mib_a12_id11_v2.mib.zip", "mib_a12_id3616_v1.mib.zip"};
    QTest::newRow("a station with one type") << QVariant(14) << QStringList{"mib_a14_id11_v2.mib.zip"};
    QTest::newRow("an address not in the segment: every station") << QVariant(7) << allStations;
    QTest::newRow("255: every station") << QVariant(255) << allStations;
    // Writing nothing for station 20 still counts as success.
    QTest::newRow("a type without description") << QVariant(20) << QStringList();
}

void TestGenerationProcessors::mibFilesForEachValue()
{
    QFETCH(QVariant, value);
    QFETCH(QStringList, written);
    MibProcessor processor(m_model->network, m_output->path());
    QCOMPARE(processor.type(), MIB_COMMAND);
    QVERIFY(processor.isBlocking());
    QSignalSpy finished(&processor, &CommandInterface::commandFinished);
    // set() runs synchronously: it emits commandFinished exactly once, with the same result,
    // before it returns.
    QCOMPARE(processor.set(value), CommandResult(COMMAND_OK));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), CommandResult(COMMAND_OK));
    QCOMPARE(files(m_output->path()), written);
    QVariant result;
    // After a completed run, get() reports 0.
    QCOMPARE(processor.get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result, QVariant(0));
    quint8 percent = 0;
    QVERIFY(processor.progress(percent));
    QVERIFY(percent < 100);
}

void TestGenerationProcessors::mibStationWithoutBlocks()
{
    MibProcessor processor(m_model->network, m_output->path());
    // Station 30 is explicitly named but carries no block, so the run fails. The log record has
    // the form "Class::method|message".
    QCOMPARE(processor.set(30), CommandResult(COMMAND_ERROR));
    QVERIFY(m_log.records().contains(QStringLiteral("MibProcessor::genereateSegmentMibs|") + kNoStation));
    QVERIFY(files(m_output->path()).isEmpty());

    // No station of the segment carries a block.
    m_model->setSegment({30, 40});
    // Address 7 is outside the segment, so it asks for every station, and none of them has blocks
    // left.
    QCOMPARE(processor.set(7), CommandResult(COMMAND_ERROR));
    QVERIFY(files(m_output->path()).isEmpty());
}

void TestGenerationProcessors::mibUnreadableDescription()
{
    // An archive with a description that is no XML.
    QTemporaryDir archive;
    // Module a is described by the valid tuts file; module b points at broken.xml.
    QVERIFY(NpDatFixture::writeFile(archive.filePath("list.xml"), R"(<modules>
        <module name="a" file="tuts.xml" id="15" version="0x0102"/>
        <module name="b" file="broken.xml" id="0x0B" version="2"/>
        </modules>)"));
    QVERIFY(QFile::copy(NpDatFixture::sourceFile("tuts_v0102.xml"), archive.filePath("tuts.xml")));
    // The tag is left unterminated, so the file cannot be parsed as XML.
    QVERIFY(NpDatFixture::writeFile(archive.filePath("broken.xml"), "<module id=\"0x0B\" version=\"2\""));
    QVERIFY(NpDatFixture::zip(archive.path(), archive.filePath("np.dat"), {"list.xml", "tuts.xml", "broken.xml"},
                              QString::fromLatin1(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD)));
    pointHolderAt(archive.path());
    MibProcessor processor(m_model->network, m_output->path());
    // One unreadable description fails the whole dictionary run, and nothing is written even for
    // the module that parsed.
    QCOMPARE(processor.set(0), CommandResult(COMMAND_ERROR));
    QVERIFY(m_log.records().contains(QStringLiteral("FullMibProcessor::process|Can not convert: broken.xml")));
    QVERIFY(files(m_output->path()).isEmpty());
}

void TestGenerationProcessors::mibUnwritableFolder()
{
    // A regular file stands in the place of the output folder, so nothing can be saved beneath it.
    const QString file = m_output->filePath(QStringLiteral("plain"));
    QVERIFY(NpDatFixture::writeFile(file, "x"));
    // Value 0 takes the dictionary path and 12 the segment path, and each logs its own save error.
    for (int value : {0, 12}) {
        MibProcessor processor(m_model->network, file);
        QCOMPARE(processor.set(value), CommandResult(COMMAND_ERROR));
    }
    QVERIFY(m_log.records().contains(QStringLiteral("MibProcessor::generateDictionaryMibs|Can not save result mib-file")));
    QVERIFY(m_log.records().contains(QStringLiteral("MibProcessor::genereateSegmentMibs|Can not save result mib-file")));
    // Only the blocking file itself remains; neither run leaves partial output beside it.
    QCOMPARE(files(m_output->path()), QStringList{"plain"});
}

void TestGenerationProcessors::alarmTableRows()
{
    // Only parameter 5 of station 12's 0x0B block is marked as controlled before the run, and its
    // row ends in 1.
    m_model->network->deviceByAddress(12)->block({0x0B, 2})->parameter(5)->setProperty("controlled", true);
    AvaryProcessor processor(m_model->network, m_output->path());
    QCOMPARE(processor.type(), AVARY_COMMAND);
    QSignalSpy finished(&processor, &CommandInterface::commandFinished);
    QCOMPARE(processor.set(12), CommandResult(COMMAND_OK));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(files(m_output->path()), QStringList{"traps_table_12.csv.zip"});
    const QMap<QString, QByteArray> members =
        unzipMembers(m_output->filePath("traps_table_12.csv.zip"), m_output->filePath("out"));
    QCOMPARE(members.keys(), QStringList{"traps_table_12.csv"});
    // Every controllable parameter that the station has, in description order: params, units
    // (which are telemetry parameters too); neither the text ones nor the operation.
    const QString oid = QStringLiteral("1.3.6.1.4.1.52814.8.4.1.11.2.2.%1.2.12.0|") + kBuksKey + QLatin1Char('-');
    const QString expected = oid.arg(1) + "temperature|Температура|1\n" + oid.arg(2) +
                             "line_state|Состояние линии|1\n" + oid.arg(3) + "voltage|Напряжение питания|1\n" +
                             oid.arg(5) + "alarms|Аварии|1\n" + oid.arg(6) + "stream_a|Поток А|1\n" + oid.arg(7) +
                             "voltage_min|Нижний порог напряжения|0\n" + oid.arg(8) +
                             "stream_normal|Норма потока А|0\n" + "1.3.6.1.4.1.52814.8.4.1.3616.1.2.1.2.12.0|" +
                             kIbepKey + "-battery|Напряжение батареи|1\n";
    QCOMPARE(QString::fromUtf8(members.first()), expected);
}

void TestGenerationProcessors::alarmTablesOfEverySegmentStation()
{
    AvaryProcessor processor(m_model->network, m_output->path());
    // Value 0, a null value and 99 (not in the segment) all produce every segment station's table.
    // Running three times yields the same three files, so a rerun replaces its archives instead of
    // adding new ones.
    for (const QVariant& value : {QVariant(0), QVariant(), QVariant(99)}) {
        QCOMPARE(processor.set(value), CommandResult(COMMAND_OK));
        // Station 20's module has no description: an empty table. 30 has no block, 40 no station.
        QCOMPARE(files(m_output->path()),
                 QStringList({"traps_table_12.csv.zip", "traps_table_14.csv.zip", "traps_table_20.csv.zip"}));
    }
    const QMap<QString, QByteArray> members =
        unzipMembers(m_output->filePath("traps_table_20.csv.zip"), m_output->filePath("out"));
    // The empty table is still zipped as a member with no content.
    QCOMPARE(members.value("traps_table_20.csv"), QByteArray());
}

void TestGenerationProcessors::alarmTableFailures_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("blocked"); // a folder in the way of this archive
    QTest::addColumn<QStringList>("written");
    // With station 12 named, its blocked table is the only one, so no archive is written.
    QTest::newRow("the named station's table") << QVariant(12) << "traps_table_12.csv.zip" << QStringList();
    QTest::newRow("one of every station's tables")
        << QVariant(0) << "traps_table_14.csv.zip" << QStringList{"traps_table_12.csv.zip", "traps_table_20.csv.zip"};
}

void TestGenerationProcessors::alarmTableFailures()
{
    QFETCH(QVariant, value);
    QFETCH(QString, blocked);
    QFETCH(QStringList, written);
    QVERIFY(QDir(m_output->path()).mkdir(blocked));
    AvaryProcessor processor(m_model->network, m_output->path());
    QSignalSpy finished(&processor, &CommandInterface::commandFinished);
    QCOMPARE(processor.set(value), CommandResult(COMMAND_ERROR));
    // commandFinished carries the same error code that set() returned.
    QCOMPARE(finished.first().first().toInt(), CommandResult(COMMAND_ERROR));
    // chopped(4) strips ".zip", leaving the path of the unzipped table that the log names.
    const QString table = m_output->filePath(blocked).chopped(4);
    QVERIFY(m_log.records().contains(QStringLiteral("AvaryProcessor::writeTables|Can not zip the output file: ") + table));
    QVERIFY(m_log.records().contains(QStringLiteral("AvaryProcessor::generateStationAvaries|Can not save result table-file")));
    // The table that could not be zipped stays beside the archives that were written.
    QStringList expected = written + QStringList{blocked, QFileInfo(table).fileName()};
    expected.sort();
    QCOMPARE(files(m_output->path()), expected);

    // An output folder that cannot be written: 2, and no file anywhere.
    const QString plain = m_output->filePath(QStringLiteral("plain"));
    QVERIFY(NpDatFixture::writeFile(plain, "x"));
    AvaryProcessor nowhere(m_model->network, plain);
    QCOMPARE(nowhere.set(12), CommandResult(COMMAND_ERROR));
    // The blocking file keeps its one byte, so the failed run did not overwrite it.
    QCOMPARE(QFileInfo(plain).size(), 1);
}

void TestGenerationProcessors::alarmTableWithoutStationsOrSegment()
{
    AvaryProcessor processor(m_model->network, m_output->path());
    // A station named explicitly that carries no block.
    QCOMPARE(processor.set(30), CommandResult(COMMAND_ERROR));
    QVERIFY(m_log.records().contains(QStringLiteral("AvaryProcessor::generateStationAvaries|") + kNoStation));
    // No station of the segment carries a block.
    m_model->setSegment({30, 40});
    // Only stations without blocks are left in the segment, so there is nothing to write.
    QCOMPARE(processor.set(0), CommandResult(COMMAND_ERROR));
    m_model->setSegment({});
    // An empty segment fails the same way.
    QCOMPARE(processor.set(0), CommandResult(COMMAND_ERROR));
    QVERIFY(files(m_output->path()).isEmpty());
}

void TestGenerationProcessors::alarmTableDisplayNameOnOneLine()
{
    QTemporaryDir archive;
    // The display text holds CR LF after the first word and a lone LF between the other two.
    const QByteArray description = R"(<module id="0x77" version="1" name="m"><management>
        <param name="a" display="Линия&#13;&#10;А&#10;Б" format="byte">
          <read header="0x10"/><control controlled="yes"/>
        </param>
        </management></module>)";
    QVERIFY(NpDatFixture::writeFile(archive.filePath("m.xml"), description));
    QVERIFY(NpDatFixture::writeFile(archive.filePath("list.xml"),
                                    R"(<modules><module name="m" file="m.xml" id="0x77" version="1"/></modules>)"));
    QVERIFY(NpDatFixture::zip(archive.path(), archive.filePath("np.dat"), {"list.xml", "m.xml"},
                              QString::fromLatin1(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD)));
    pointHolderAt(archive.path());
    // The block is added after the holder is repointed, using the archive's own path to the
    // description.
    GenerationFixture::addBlock(m_model->network->deviceByAddress(30), 0x77, 1, archive.filePath("m.xml"));
    AvaryProcessor processor(m_model->network, m_output->path());
    QCOMPARE(processor.set(30), CommandResult(COMMAND_OK));
    const QMap<QString, QByteArray> members =
        unzipMembers(m_output->filePath("traps_table_30.csv.zip"), m_output->filePath("out"));
    // Each line-break character becomes one space: CR LF gives the two spaces after the first
    // word, and LF gives the single space. The OID carries 0x77 as 119 and station 30.
    QCOMPARE(QString::fromUtf8(members.value("traps_table_30.csv")),
             QStringLiteral("1.3.6.1.4.1.52814.8.4.1.119.1.2.1.2.30.0|%1-a|Линия  А Б|1\n")
                 .arg(QString::fromLatin1(np::network::TarvexNpBlock::hashOf(0x77, 1).toHex().toUpper())));
}

void TestGenerationProcessors::stopAndProgressWhileRunning_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("20, the dictionary") << int(MIB_COMMAND);
    QTest::newRow("58, one station") << int(AVARY_COMMAND);
}

void TestGenerationProcessors::stopAndProgressWhileRunning()
{
    QFETCH(int, command);
    // Every description read inflates and parses a large comment: the run takes a while.
    const int count = 60;
    QTemporaryDir archive;
    // Writes 60 descriptions, each carrying a 1 MiB (1 << 20) comment, into a fresh np.dat.
    QVERIFY(GenerationArchive::write(archive.path(), count, 1 << 20));
    pointHolderAt(archive.path());
    const auto station = m_model->network->deviceByAddress(30);
    for (int i = 0; i < count; ++i)
        GenerationFixture::addBlock(station, GenerationArchive::typeOf(i), 1, QStringLiteral("tuts_v0102.xml"));
    std::unique_ptr<GenerationProcessor> processor;
    if (command == MIB_COMMAND)
        processor = std::make_unique<MibProcessor>(m_model->network, m_output->path());
    else
        processor = std::make_unique<AvaryProcessor>(m_model->network, m_output->path());
    // MIB uses 0 so that the dictionary reads all 60 descriptions, while the alarm table names
    // station 30, the one that holds the 60 blocks.
    const QVariant value = command == MIB_COMMAND ? QVariant(0) : QVariant(30);

    // A stopped run keeps its progress until the next run starts again at 0.
    quint8 last = 0;
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<SetRunner> stopped;
        // The run waits at a description further on than the run before reached, until it was stopped.
        LogHold described(GenerationArchive::describedRecord(), 3 * (run + 1));
        stopped = std::make_unique<SetRunner>(processor.get(), value);
        QVERIFY(described.waitEntered());
        quint8 percent = 0;
        // On run 0 last is 0, so progress must already have left 0 by the third description.
        QVERIFY(processor->progress(percent) && percent > last);
        // stop() is called while the run is held, and the run sees it only once it is released.
        QCOMPARE(processor->stop(), CommandResult(COMMAND_OK));
        described.letGo();
        QVERIFY(stopped->wait(120000));
        // A stopped run returns COMMAND_CANCELLED and writes no file, not even for descriptions
        // already read.
        QCOMPARE(stopped->result(), CommandResult(COMMAND_CANCELLED));
        QVERIFY(files(m_output->path()).isEmpty());
        // The value read here becomes the bar for the next run's check.
        processor->progress(last);
        QVERIFY(last > 0 && last < 100);
    }

    // The next run starts afresh and runs to the end, its progress rising on the way.
    SetRunner complete(processor.get(), value);
    QList<int> seen;
    // Polls every millisecond and records each distinct progress value in the order it was seen.
    while (!complete.wait(1)) {
        quint8 percent = 0;
        processor->progress(percent);
        if (seen.isEmpty() || seen.last() != percent)
            seen << percent;
    }
    QCOMPARE(complete.result(), CommandResult(COMMAND_OK));
    // On failure, the message gives how many distinct values were seen.
    QVERIFY2(progressRises(seen, 3), qPrintable(QStringLiteral("%1").arg(seen.size())));
    // The dictionary writes one archive per described type, which makes 60; the alarm table writes
    // one archive for station 30.
    QCOMPARE(files(m_output->path()).size(), command == MIB_COMMAND ? count : 1);
}

QTEST_GUILESS_MAIN(TestGenerationProcessors)
#include "tst_generationprocessors.moc"
