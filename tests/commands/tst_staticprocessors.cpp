// The processors of the static MIB one by one, where the wire cannot reach: null and non-integer
// values, the station-set and NTP server texts, the configuration text of a station, the trap
// destination records, a set that changes nothing and a factory reset whose threads are held up.
#include "tests/commands/fakemapmanager.h"
#include "tests/commands/staticprocessorset.h"
#include "tests/commands/stubprocessor.h"
#include "tests/link/threadhold.h"
#include "tests/model/logcollector.h"
#include "tests/model/stationfixture.h"
#include "tests/tools/storagesettings.h"

#include "commands/processormanager.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"
#include "foundation/istopobserver.h"
#include "foundation/settingsglobal.h"
#include "model/npdevicewiring.h"
#include "model/setter.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Settings branch of NETWORK_SEGMENT_KEY, read before and after each refused set in refusalRecords
// to show that the stored station set did not change.
const QString kNetworkBranch = QStringLiteral("configuration/network-configuration");

// Counts stop() calls atomically. It is attached to the reset processor to show that a failed
// reset never asks its observers to stop.
class StopCounter : public IStopObserver
{
public:
    void stop() override { count.ref(); }
    QAtomicInt count;
};

} // namespace

class TestStaticProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void refusedValues_data();
    void refusedValues();
    void refusalRecords_data();
    void refusalRecords();
    void stationSetText_data();
    void stationSetText();
    void ntpServerList_data();
    void ntpServerList();
    void configurationText();
    void configurationRequest_data();
    void configurationRequest();
    void noStationOnline();
    void trapDestinations();
    void trapDestinationRefused_data();
    void trapDestinationRefused();
    void unchangedStartupFlagWritesNothing();
    void fixedAnswers();
    void resetNotRunInTimeChangesNothing_data();
    void resetNotRunInTimeChangesNothing();

private:
    // Linear search of the processor set by command number; returns nullptr when no processor
    // matches. Callers dereference the result without a check, so an unknown command crashes the
    // test.
    CommandInterface* processor(ProcessorCommand command) const;
    // Adds a station at the given bus address with one block per module id. Each block has version
    // 1 and the name "Модуль <id>". Repeated ids give repeated blocks, in list order. The caller
    // must delete the station so that later tests see the network unchanged.
    QSharedPointer<np::network::TarvexNpDevice> addStation(int address, const QList<int>& modules);

    // Holds settings.xml, map.map and the board folder of the reset test; it is removed together
    // with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<StorageSettings> m_settings;
    std::unique_ptr<FakeMapManagerThread> m_mapManager;
    std::unique_ptr<StationFixture> m_model;
    std::unique_ptr<StaticProcessorSet> m_processors;
    std::unique_ptr<LogCollector> m_log;
};

// Order matters: the settings file is created and loaded into SettingsGlobal before the processors
// that read and write it are built. The map manager and the station fixture are also created
// first, because the processor set takes the fixture's network and a link to the manager.
void TestStaticProcessors::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_settings = std::make_unique<StorageSettings>(m_dir.filePath(QStringLiteral("settings.xml")));
    SettingsGlobal::instance()->load(m_settings->settingsName());
    m_mapManager = std::make_unique<FakeMapManagerThread>(m_dir.filePath(QStringLiteral("map.map")));
    m_model = std::make_unique<StationFixture>();
    m_processors = std::make_unique<StaticProcessorSet>(m_model->network, m_settings.get(), nullptr,
                                                        MapManagerLink(m_mapManager->manager));
    m_log = std::make_unique<LogCollector>();
}

// Processors go first, then the model and map manager they point to; the settings file is unloaded
// from SettingsGlobal last.
void TestStaticProcessors::cleanupTestCase()
{
    m_processors.reset();
    m_model.reset();
    m_mapManager.reset();
    SettingsGlobal::instance()->unload(m_settings->settingsName());
}

// Clears collected log records so each test row compares only its own records.
void TestStaticProcessors::init()
{
    m_log->clear();
}

CommandInterface* TestStaticProcessors::processor(ProcessorCommand command) const
{
    for (const auto& p : m_processors->processors) {
        if (p->type() == command)
            return p.get();
    }
    return nullptr;
}

QSharedPointer<np::network::TarvexNpDevice> TestStaticProcessors::addStation(int address, const QList<int>& modules)
{
    const QSharedPointer<np::network::TarvexNpDevice> station =
        m_model->network->newDevice(-1, address, QString()).dynamicCast<np::network::TarvexNpDevice>();
    for (int module : modules) {
        np::network::TarvexNpIdentifier identifier;
        identifier.id = module;
        identifier.version = 1;
        identifier.name = QStringLiteral("Модуль %1").arg(module);
        np::network::NpDeviceWiring::addBlock(station.data(), identifier, {});
    }
    return station;
}

// Each listed command gets a null row and a non-integer text row. Commands 7, 27 and 31 also
// refuse zero. Commands 33 and 34 refuse any set at all, even a plain integer.
void TestStaticProcessors::refusedValues_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    const QVariant null;
    const QVariant text = QStringLiteral("abc");
    for (int command : {4, 5, 7, 27, 28, 31, 56}) {
        QTest::addRow("%d null", command) << command << null;
        QTest::addRow("%d text", command) << command << text;
    }
    for (int command : {7, 27, 31})
        QTest::addRow("%d zero", command) << command << QVariant(0);
    QTest::newRow("33 set") << 33 << QVariant(1);
    QTest::newRow("34 set") << 34 << QVariant(1);
}

void TestStaticProcessors::refusedValues()
{
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QCOMPARE(processor(command)->set(value), CommandResult(COMMAND_ERROR));
    // The fake manager's save counter must still be zero, so no refused set has saved the map.
    QCOMPARE(m_mapManager->manager->saves.loadAcquire(), 0);
}

void TestStaticProcessors::refusalRecords_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("record");
    QTest::newRow("18 null") << 18 << QVariant() << "NetworkUpdatingPeriodProcessor::set|Input data is null.";
    QTest::newRow("18 text") << 18 << QVariant(QStringLiteral("abc"))
                             << "NetworkUpdatingPeriodProcessor::set|Can not set network updating period. data=abc";
    QTest::newRow("19 null") << 19 << QVariant() << "ParametersUpdatingPeriodProcessor::set|Input data is null.";
    QTest::newRow("19 text") << 19 << QVariant(QStringLiteral("abc"))
                             << "ParametersUpdatingPeriodProcessor::set|Can not set parameters updating period. data=abc";
    QTest::newRow("21 null") << 21 << QVariant() << "NetworkSegmentProcessor::set|Input data is null.";
    QTest::newRow("21 letter") << 21 << QVariant(QStringLiteral("3,a"))
                               << "NetworkSegmentProcessor::set|Can not validate station ids. data=3,a";
    // 254 '1' characters form a full-length bitmap. The trailing newline alone makes the whole
    // text fail validation, and the log record quotes it with the newline.
    const QString bitmapAndNewline = QString(254, QLatin1Char('1')) + QLatin1Char('\n');
    QTest::newRow("21 bitmap and newline")
        << 21 << QVariant(bitmapAndNewline)
        << QStringLiteral("NetworkSegmentProcessor::set|Can not validate station ids. data=") + bitmapAndNewline;
    QTest::newRow("trap null") << 12 << QVariant() << "TrapIpAddressProcessor::set|Input data is null.";
    QTest::newRow("trap empty") << 12 << QVariant(QStringLiteral("")) << "TrapIpAddressProcessor::set|Input data is empty.";
}

void TestStaticProcessors::refusalRecords()
{
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QFETCH(QString, record);
    // Stored station set read before the set, so the comparison below shows that a refused value
    // left it untouched.
    const QString segment = SettingsGlobal::instance()->value(NETWORK_SEGMENT_KEY, kNetworkBranch,
                                                              m_settings->settingsName()).toString();
    QCOMPARE(processor(command)->set(value), CommandResult(COMMAND_ERROR));
    // A refusal must write exactly one log record, the expected one.
    QCOMPARE(m_log->records(), QStringList{record});
    QCOMPARE(SettingsGlobal::instance()->value(NETWORK_SEGMENT_KEY, kNetworkBranch, m_settings->settingsName()).toString(),
             segment);
}

// A list is read item by item until the first number out of range. So "2,7,300,9" keeps "2,7",
// "0,4" is accepted with nothing kept, and the letter in "3,300,a" lies past the cut and is never
// checked. Empty items are skipped, but a text with no item is refused. A bitmap must be exactly
// 254 characters: the one with '3' at positions 0 and 9 is kept as given, while 253 digits are
// refused.
void TestStaticProcessors::stationSetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    QString bitmap(254, QLatin1Char('0'));
    bitmap[0] = bitmap[9] = QLatin1Char('3');
    QTest::newRow("list") << "3,5,7" << true << "3,5,7";
    QTest::newRow("duplicates kept") << "5,3,5" << true << "5,3,5";
    QTest::newRow("empty items dropped") << ",3,,7," << true << "3,7";
    QTest::newRow("cut at 300") << "2,7,300,9" << true << "2,7";
    QTest::newRow("first out of range") << "0,4" << true << "";
    QTest::newRow("letter") << "3,a,5" << false << "";
    QTest::newRow("letter after the cut") << "3,300,a" << true << "3";
    QTest::newRow("no item") << ",," << false << "";
    QTest::newRow("bitmap") << bitmap << true << bitmap;
    QTest::newRow("253 digits") << QString(253, QLatin1Char('1')) << false << "";
    // Control characters anywhere refuse the text, although a number item would read past them.
    QTest::newRow("bitmap with trailing newline") << bitmap + QLatin1Char('\n') << false << "";
    QTest::newRow("bitmap with trailing CR LF") << bitmap + QStringLiteral("\r\n") << false << "";
    QTest::newRow("list with trailing newline") << "3,5\n" << false << "";
    QTest::newRow("list with CR LF") << "3,5\r\n" << false << "";
    QTest::newRow("newline between two items") << "3\n,5" << false << "";
    QTest::newRow("NUL after an item") << QString(QStringLiteral("3,5") + QChar(0)) << false << "";
    QTest::newRow("next line after an item") << QString(QStringLiteral("3,5") + QChar(0x85)) << false << "";
    QTest::newRow("line separator after an item")
        << QString(QStringLiteral("3,5") + QChar(0x2028)) << false << "";
    QTest::newRow("paragraph separator before an item")
        << QString(QStringLiteral("3,") + QChar(0x2029) + QStringLiteral("5")) << false << "";
}

void TestStaticProcessors::stationSetText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QString result;
    // acceptStationSet is static and fills result only on success, so the stored text is checked
    // only for accepted rows.
    QCOMPARE(NetworkSegmentProcessor::acceptStationSet(text, result), accepted);
    if (accepted)
        QCOMPARE(result, stored);
}

// Names and IPv4 addresses are separated by commas and blanks, and an empty list is accepted. A
// hyphen may not start or end a label, labels may not be empty or 64 characters long, and a
// trailing dot is refused. An all-digit dotted text must be a full four-part address, so "10.0.0"
// is refused. Control characters, ';', '|', '\'' and Cyrillic letters are refused.
void TestStaticProcessors::ntpServerList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks and commas") << " ntp1.example.org,\t10.0.0.1 , pool.ntp.org " << true;
    QTest::newRow("trailing dot") << "pool.ntp.org." << false;
    QTest::newRow("hyphen inside") << "time-a.example" << true;
    QTest::newRow("hyphen first") << "-time" << false;
    QTest::newRow("hyphen last") << "time-" << false;
    QTest::newRow("empty label") << "a..b" << false;
    QTest::newRow("long label") << QString(64, QLatin1Char('a')) << false;
    QTest::newRow("numeric not an address") << "10.0.0" << false;
    QTest::newRow("address 255") << "255.255.255.255" << true;
    QTest::newRow("newline inside a word") << "a\nb" << false;
    QTest::newRow("carriage return inside a word") << "a\rb" << false;
    // A line break at the end of a word would end the line in "ntp_ips" and start one of its own.
    QTest::newRow("trailing newline") << "pool.ntp.org\n" << false;
    QTest::newRow("trailing CR LF") << "pool.ntp.org\r\n" << false;
    QTest::newRow("address with trailing newline") << "1.2.3.4\n" << false;
    QTest::newRow("newline between two names") << "pool.ntp.org\n reboot" << false;
    QTest::newRow("NUL after a name") << QString(QStringLiteral("pool.ntp.org") + QChar(0)) << false;
    QTest::newRow("semicolon") << "a;b" << false;
    QTest::newRow("pipe") << "a|b" << false;
    QTest::newRow("quote") << "a'b" << false;
    QTest::newRow("Cyrillic") << "сервер" << false;
}

void TestStaticProcessors::ntpServerList()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(NtpServersProcessor::isServerList(text), accepted);
}

// Each block is written as hex id/hex version/link state/status, comma separated in block order,
// followed by the name. So module 11 appears as 0xb, and version 1 as 0x1.
void TestStaticProcessors::configurationText()
{
    const QSharedPointer<np::network::TarvexNpDevice> station = addStation(40, {11, 0x21, 11});
    const QList<QSharedPointer<np::network::TarvexNpBlock>> blocks = station->npBlocks();
    // Block 1 is the 0x21 module, which goes online; the fault is raised on the second module 11
    // only.
    blocks.at(1)->setOnline(true);
    blocks.at(2)->onParameterStateChanged(qel_core::network::AvaryChangedReason, true);
    // A later module with id 11 gives the name.
    QCOMPARE(StationConfigInNetworkProcessor::configurationText(*station),
             QStringLiteral("0xb/0x1/offline/ok,0x21/0x1/online/ok,0xb/0x1/offline/fault,Модуль 11"));
    // With the station's "rebuild" property set, every block reports "rebuild" in place of ok or
    // fault; the link state is kept.
    station->setProperty("rebuild", 1);
    QCOMPARE(StationConfigInNetworkProcessor::configurationText(*station),
             QStringLiteral("0xb/0x1/offline/rebuild,0x21/0x1/online/rebuild,0xb/0x1/offline/rebuild,Модуль 11"));
    const QSharedPointer<np::network::TarvexNpDevice> unnamed = addStation(41, {0x21});
    // With no module of id 11, the name after the last comma is empty.
    QCOMPARE(StationConfigInNetworkProcessor::configurationText(*unnamed), QStringLiteral("0x21/0x1/offline/ok,"));
    // Stations are removed so later tests, such as noStationOnline, see a network without them.
    m_model->network->deleteDevice(station->id());
    m_model->network->deleteDevice(unnamed->id());
}

// The request is a station address, of which only the low 8 bits count. 260 = 0x104 gives 4, an
// existing station, and 256 = 0x100 gives 0, refused like 0 itself. Station 5 exists but has no
// modules, and no station has address 6.
void TestStaticProcessors::configurationRequest_data()
{
    QTest::addColumn<QVariant>("request");
    QTest::addColumn<int>("answer");
    QTest::newRow("address") << QVariant(4) << int(COMMAND_OK);
    QTest::newRow("low 8 bits of 260") << QVariant(260) << int(COMMAND_OK);
    QTest::newRow("0") << QVariant(0) << int(COMMAND_ERROR);
    QTest::newRow("256") << QVariant(256) << int(COMMAND_ERROR);
    QTest::newRow("text") << QVariant(QStringLiteral("x")) << int(COMMAND_ERROR);
    QTest::newRow("station without modules") << QVariant(5) << int(COMMAND_ERROR);
    QTest::newRow("no such station") << QVariant(6) << int(COMMAND_ERROR);
}

void TestStaticProcessors::configurationRequest()
{
    QFETCH(QVariant, request);
    QFETCH(int, answer);
    // Both stations are added and deleted in every row, so each row starts from the same network.
    const QSharedPointer<np::network::TarvexNpDevice> four = addStation(4, {0x21});
    const QSharedPointer<np::network::TarvexNpDevice> five = addStation(5, {});
    QVariant result;
    QCOMPARE(processor(34)->get(request, result), CommandResult(answer));
    if (answer == COMMAND_OK)
        QCOMPARE(result.toString(), QStringLiteral("0x21/0x1/offline/ok,"));
    m_model->network->deleteDevice(four->id());
    m_model->network->deleteDevice(five->id());
}

// With no station online, processor 33 answers 254 '0' characters, one per address.
void TestStaticProcessors::noStationOnline()
{
    QVariant result;
    QCOMPARE(processor(33)->get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.toString(), QString(254, QLatin1Char('0')));
}

// Processor 17 stores its destination under the key "trap-address-10". readAddress refuses indices
// 0 and 11 and leaves its output text unchanged.
void TestStaticProcessors::trapDestinations()
{
    auto* last = static_cast<TrapIpAddressProcessor*>(processor(17));
    QVERIFY(last);
    QCOMPARE(last->type(), 17);
    QVERIFY(!last->isBlocking());
    QCOMPARE(last->stop(), CommandResult(COMMAND_OK));
    QString text = QStringLiteral("x");
    QVERIFY(!last->readAddress(0, text));
    QVERIFY(!last->readAddress(11, text));
    QCOMPARE(text, QStringLiteral("x"));
    // A missing key reads as no destination; an IPv4 address is stored as it comes.
    QVariant result;
    QCOMPARE(last->get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.toString(), QStringLiteral("0.0.0.0"));
    QCOMPARE(last->set(QStringLiteral("10.0.0.5")), CommandResult(COMMAND_OK));
    QCOMPARE(last->get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(SettingsGlobal::instance()
                 ->value(QStringLiteral("trap-address-10"), QStringLiteral("configuration/control-management"),
                         m_settings->settingsName())
                 .toString(),
             QStringLiteral("10.0.0.5"));
}

void TestStaticProcessors::trapDestinationRefused_data()
{
    QTest::addColumn<QString>("text");
    // Host names, port or transport forms, an octet of 256, three octets, a leading zero, a
    // leading blank, line breaks, an embedded NUL and a 65441-character text are all refused.
    const QStringList refused {"trap-host", "localhost", "tcp:10.0.0.5:162", "10.0.0.5:162", "10.0.0.256",
                               "10.0.0", "010.0.0.5", " 10.0.0.5", "10.0.0.5\n", "10.0.0.5\r\n",
                               QStringLiteral("10.0.0.5") + QChar(0), QString(65441, QLatin1Char('A'))};
    for (const QString& text : refused)
        QTest::newRow(qPrintable(text.left(20))) << text;
}

void TestStaticProcessors::trapDestinationRefused()
{
    QFETCH(QString, text);
    auto* processor = static_cast<TrapIpAddressProcessor*>(this->processor(12));
    // A valid address is stored first, so the row can show that the refused value did not replace
    // it.
    QCOMPARE(processor->set(QStringLiteral("10.0.0.7")), CommandResult(COMMAND_OK));
    m_log->clear();
    QCOMPARE(processor->set(text), CommandResult(COMMAND_ERROR));
    // The log record quotes at most the first 64 characters of the refused text.
    QCOMPARE(m_log->records(),
             QStringList {"TrapIpAddressProcessor::set|Input data is not an IPv4 address. data="
                          + text.left(64)});
    QVariant result;
    QCOMPARE(processor->get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.toString(), QStringLiteral("10.0.0.7"));
}

// Processor 54 treats any nonzero integer as the same flag, so set(7) after set(1) emits no
// modified signal. The text "on" is taken as 0, which is a change: exactly one write follows, and
// get then reports 0.
void TestStaticProcessors::unchangedStartupFlagWritesNothing()
{
    CommandInterface* startup = processor(54);
    QCOMPARE(startup->set(1), CommandResult(COMMAND_OK));
    QSignalSpy writes(SettingsGlobal::instance(), &SettingsGlobal::modified);
    QCOMPARE(startup->set(7), CommandResult(COMMAND_OK));
    QCOMPARE(writes.count(), 0);
    QCOMPARE(startup->set(QStringLiteral("on")), CommandResult(COMMAND_OK));
    QCOMPARE(writes.count(), 1);
    QVariant result;
    startup->get(QVariant(), result);
    QCOMPARE(result.toInt(), 0);
}

// stop() fails for 33 and 34 and succeeds for the other listed commands. Of the whole set, only
// the processor of BLOCKED_STOP_COMMAND reports itself as blocking.
void TestStaticProcessors::fixedAnswers()
{
    for (int command : {33, 34})
        QCOMPARE(processor(command)->stop(), CommandResult(COMMAND_ERROR));
    for (int command : {4, 5, 7, 18, 19, 21, 27, 28, 29, 30, 31, 32, 50, 53, 54, 55, 56})
        QCOMPARE(processor(command)->stop(), CommandResult(COMMAND_OK));
    for (const auto& p : m_processors->processors)
        QCOMPARE(p->isBlocking(), p->type() == BLOCKED_STOP_COMMAND);
    // Command 57 leaves a get's result as it was.
    QVariant result = 9;
    QCOMPARE(processor(57)->get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result, QVariant(9));
}

void TestStaticProcessors::resetNotRunInTimeChangesNothing_data()
{
    // The thread held up for longer than the setter waits.
    QTest::addColumn<bool>("controllerHeld"); // else the map manager's
    QTest::newRow("settings controller held") << true;
    QTest::newRow("map manager held") << false;
}

// The board's settings controller runs in its own thread while ThreadHold stalls either that
// thread or the map manager's. With a 1000 ms timeout the reset set fails. Empty invokes then
// flush both threads, and the test checks that no observer was stopped, the map was not closed and
// no board folder was created. When the controller was held, it also checks that the running
// command and the deferred queue are untouched.
void TestStaticProcessors::resetNotRunInTimeChangesNothing()
{
    QFETCH(bool, controllerHeld);
    // The board's settings controller in a thread of its own.
    QThread thread;
    const QString folder = m_dir.filePath(QStringLiteral("board"));
    ArmSettingsController board(folder + QStringLiteral("/settings.xml"), folder, folder, folder, folder);
    board.moveToThread(&thread);
    thread.start();
    // Declared after board, so on exit the thread is quit and joined before board is destroyed.
    auto endThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    FakeMapManager* mapManager = m_mapManager->manager;
    const int closes = mapManager->closes.loadAcquire();
    // A blocking command runs, another waits behind it.
    ProcessorManager* processors = ProcessorManager::instance();
    // A blocking stub: set starts it, and it stays current until finish is called, so the deferred
    // set below must wait in the queue.
    StubProcessor running(ROUTING_COMMAND, true);
    processors->registerProcessor(&running);
    QCOMPARE(processors->set(ROUTING_COMMAND, 1), COMMAND_OK);
    processors->deferredSet(ROUTING_COMMAND, 2);
    // Declared after endThread, so it runs first. It empties the queue before finishing the
    // running stub, so the deferred set never runs once the test ends.
    auto endCommand = qScopeGuard([processors, &running] {
        processors->clearDeferredQueue();
        running.finish(COMMAND_OK);
    });
    // Snapshot of the queue, compared after the failed reset.
    const ProcessorManager::DeferredQueue waiting = processors->deferredQueue();
    QVERIFY(!waiting.isEmpty());

    ResetToManufacturerSettingsProcessor reset(&board, MapManagerLink(mapManager));
    StopCounter stops;
    reset.attach(&stops);
    {
        // The hold lasts until the end of this block. restoreTimeout is destroyed before hold, so
        // the timeout is back to 0 before the held thread is released.
        ThreadHold hold(controllerHeld ? static_cast<QObject*>(&board) : mapManager);
        Setter::setTimeout(1000);
        auto restoreTimeout = qScopeGuard([] { Setter::setTimeout(0); });
        // The held thread cannot answer within the 1000 ms, so the reset gives up with an error.
        QCOMPARE(reset.set(1), COMMAND_ERROR);
    }
    // The held thread goes on: what was queued to either thread before the next call has run by
    // its end, the dropped work included, which stays dropped.
    QVERIFY(Setter::invoke(&board, [] {}));
    QVERIFY(Setter::invoke(mapManager, [] {}));
    QCOMPARE(stops.count.loadAcquire(), 0);
    // The agent still serves its network, with its settings.
    QCOMPARE(mapManager->closes.loadAcquire(), closes);
    // On failure, the message lists whatever the reset left in the board folder.
    QVERIFY2(!QDir(folder).exists(), qPrintable(QDir(folder).entryList().join(QLatin1Char(' '))));
    if (controllerHeld) {
        // Nothing of the reset ran: the running command goes on and the other still waits.
        QCOMPARE(running.stops.loadAcquire(), 0);
        QCOMPARE(processors->currentCommandType(), ROUTING_COMMAND);
        QCOMPARE(processors->deferredQueue(), waiting);
    }
}

QTEST_MAIN(TestStaticProcessors)
#include "tst_staticprocessors.moc"
