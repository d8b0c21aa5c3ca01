// Trap production: real client reports of a small NP network (a device at address 5 with one
// block of module 3) become log records and trap records, and through the senders the exact
// bindings; malformed report lists end with the exact error texts.

#include "agent/parametertrapinfo.h"
#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/stationtrapinfo.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/trapproduction.h"
#include "agent/trapsenderstrategy.h"
#include "agentfixture.h"
#include "foundation/constants.h"
#include "model/alias.h"
#include "model/clientreportindex.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "tests/model/logcollector.h"
#include "tests/model/npfixture.h"

#include <QThread>
#include <QtTest>

using namespace np::network;
using qel_core::network::ANetwork;
using qel_core::network::ClientReasonType;

namespace {

// Prefix of each log record trap production writes; filtering by it separates these records from
// other log output.
const QString WHO = QStringLiteral("KavrixMapManager::onMakeClientsReport|");

// Keeps the records a strategy is handed.
class RecordingStrategy : public ISnmpTrapSenderStrategy
{
public:
    // Each call appends the list as one entry, so records.size() counts send calls and
    // records.at(i) is what call i was handed.
    void send(const QList<QSharedPointer<SnmpTrapInfo>>& r) override { records.append(r); }
    QList<QList<QSharedPointer<SnmpTrapInfo>>> records;
};

// A map with network 3 (no manager) and device 1 at NP address 5, whose block of module 3,
// version 1 holds the telemetry "level" (id 17, display name "Уровень", unit "dB", alarm above 20
// with severity 4). The network's reports go to trap production as the map manager wires them.
struct Rig
{
    // The map owns the network through setNetwork, and the device is created inside that network,
    // so every report passes through one network object.
    qel_core::network::Map map {1, QStringLiteral("map"), QString()};
    QSharedPointer<NpNetwork> network {new NpNetwork(3, QStringLiteral("net"), 0, nullptr)};
    QSharedPointer<TarvexNpDevice> device;
    QSharedPointer<NpTParameter> level;
    QSharedPointer<TarvexNpBlock> block;
    RecordingManager manager;
    RecordingStrategy stations;
    RecordingStrategy parameters;

    Rig()
    {
        map.setNetwork(network);
        // Device id 1 at NP address 5; reports name it by id, and the records carry the address 5
        // as sid.
        device = unmanagedStation(*network, 1, 5, QStringLiteral("dev"));
        manager.attach(device.data());
        device->setPollingInterval(1000000);
        level = makeTelemetry(QStringLiteral("level"), QByteArray::fromHex("10"), 1, 1, 17);
        level->setDisplayName(QStringLiteral("Уровень"));
        level->setUnits(QStringLiteral("dB"));
        // valueControl with max "20" makes 25 an alarm and 15 normal; severity 4 becomes the type
        // of the raised record, and "20" becomes maxvalue and the "[/20]" in the log text.
        NpControlSettings control;
        control.valueControl = true;
        control.autoupdate = true;
        control.severity = 4;
        control.maxControl = QStringLiteral("20");
        NpDeviceWiring::applyControlSettings(level.data(), control);
        block = addBlock(3, 1, {level});
        // Uses the network as context object, so the connection ends with the network; the lambda
        // calls produce on this Rig, with both recording strategies.
        QObject::connect(network.data(), &ANetwork::makeClientsReport, network.data(),
                         [this](ClientReasonType reason, QList<QVariant> values) { produce(reason, values); });
    }

    // Wires a block with the given module id and version into the device, named "module N";
    // rangesAndLogTitles adds one for module 4, version 2.
    QSharedPointer<TarvexNpBlock> addBlock(int module, int version,
                                           const QList<QSharedPointer<qel_core::network::AParameter>>& params)
    {
        TarvexNpIdentifier id;
        id.id = module;
        id.version = version;
        id.name = QStringLiteral("module %1").arg(module);
        return NpDeviceWiring::addBlock(device.data(), id, params);
    }

    void produce(ClientReasonType reason, const QList<QVariant>& values)
    {
        trapproduction::produce(reason, values, *network, &stations, &parameters);
    }

    // The station reports a new value of "level".
    void receive(const char* hex)
    {
        // The payload leads with the level's code 10; 0x19 is 25 and 0x0F is 15, the values the
        // records show as "25 dB" and "15 dB".
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, QByteArray::fromHex(hex)), 0), 1);
    }

    // An alarm report as a device raises it, with the network id after the device's values.
    static QList<QVariant> alarm(QVariant severity, QVariant deviceId, QVariant module, QVariant version,
                                 QVariant parameter)
    {
        namespace report = qel_core::network::report;
        QList<QVariant> values;
        // Fills through AlarmNetworkId inclusive, so the list has one entry more than the "10
        // values" row, which drops the last one.
        for (int i = 0; i <= report::AlarmNetworkId; ++i)
            values.append(QVariant());
        values[report::AlarmSeverity] = severity;
        values[report::AlarmDisplayText] = QStringLiteral("25 dB");
        values[report::AlarmRawValue] = 25;
        values[report::AlarmTitle] = QStringLiteral("level");
        // The hash is always the one for module 3, version 1, even when module and version are
        // given other values.
        values[report::AlarmBlockHash] = TarvexNpBlock::hashOf(3, 1);
        values[report::AlarmDeviceId] = deviceId;
        values[report::AlarmBlockId] = module;
        values[report::AlarmBlockVersion] = version;
        values[report::AlarmParameterId] = parameter;
        values[report::AlarmDisplayName] = QStringLiteral("Уровень");
        values[report::AlarmNetworkId] = 3;
        return values;
    }
};

// value() gives an empty entry for a missing call and dynamicCast gives null for another record
// type, so callers check for null and are never out of range.
QSharedPointer<ParameterTrapInfo> parameterRecord(const RecordingStrategy& s, int i)
{
    return s.records.value(i).value(0).dynamicCast<ParameterTrapInfo>();
}

QSharedPointer<StationTrapInfo> stationRecord(const RecordingStrategy& s, int i)
{
    return s.records.value(i).value(0).dynamicCast<StationTrapInfo>();
}

// Records take the time they are produced, so a time within 60 seconds of now is enough.
bool isNow(const QDateTime& time)
{
    return qAbs(time.secsTo(QDateTime::currentDateTime())) < 60;
}

} // namespace

class TestTrapProduction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stationGoesOnlineAndOffline();
    void alarmRaisedAndCleared();
    void bindingsOfProducedRecords();
    void unknownDeviceGivesAddressZero();
    void messageTexts();
    void otherReasonsAreIgnored();
    void malformedAlarmLists_data();
    void malformedAlarmLists();
    void rangesAndLogTitles_data();
    void rangesAndLogTitles();
    void nameWithPlaceholderIsKept();
    void withoutStrategyNothingIsSent();
};

void TestTrapProduction::initTestCase()
{
    // The thread is named before any test, ahead of every Rig and log collector.
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    // Gives every device an update delay of 1 before any Rig builds a device.
    qel_core::network::ADevice::setUpdateDelaySource([] { return 1; });
    qel_core::network::registerClientReasonType();
}

// Going online and offline each make one station record, with address 5 and online true, then
// false, plus a log line of type 5 for each; no parameter records come from it.
void TestTrapProduction::stationGoesOnlineAndOffline()
{
    Rig rig;
    LogCollector log;
    rig.device->setOnline(true);
    QTRY_COMPARE(rig.stations.records.size(), 1);
    rig.device->setOnline(false);
    QTRY_COMPARE(rig.stations.records.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(rig.stations.records.at(i).size(), 1);
        const QSharedPointer<StationTrapInfo> r = stationRecord(rig.stations, i);
        QVERIFY(r);
        QCOMPARE(r->kind, int(SnmpTrapInfo::STATION_TRAP));
        QCOMPARE(r->sid, quint8(5));
        QCOMPARE(r->online, i == 0);
        QVERIFY(isNow(r->time));
    }
    QTRY_VERIFY(log.records().contains(WHO + "Установлена связь с устройством (адрес=5). Тип=5"));
    QTRY_VERIFY(log.records().contains(WHO + "Потеряна связь с устройством (адрес=5). Тип=5"));
    QVERIFY(rig.parameters.records.isEmpty());
}

void TestTrapProduction::alarmRaisedAndCleared()
{
    Rig rig;
    rig.device->setOnline(true);
    QTRY_COMPARE(rig.stations.records.size(), 1);
    LogCollector log;
    rig.receive("1019");
    // Reports arrive through the block and the network signal, so the counts are awaited, not
    // checked at once.
    QTRY_COMPARE(rig.parameters.records.size(), 1);
    rig.receive("100F");
    QTRY_COMPARE(rig.parameters.records.size(), 2);

    // The pid is the uppercase hex of the block hash for module 3, version 1, then "-" and the
    // parameter name; the next line derives it to show this.
    const QString pid = QStringLiteral("80F54F1FA21A295874C36D233E83656C-level");
    QCOMPARE(TarvexNpBlock::hashOf(3, 1).toHex().toUpper() + "-level", pid.toLatin1());
    const struct
    {
        quint8 type;
        const char* cvalue;
    } expected[] = {{4, "25 dB"}, {0, "15 dB"}};
    for (int i = 0; i < 2; ++i) {
        const QSharedPointer<ParameterTrapInfo> r = parameterRecord(rig.parameters, i);
        QVERIFY(r);
        QCOMPARE(r->kind, int(SnmpTrapInfo::PARAMETER_TRAP));
        QVERIFY(isNow(r->time));
        QCOMPARE(r->sid, quint8(5));
        QCOMPARE(r->pid, pid);
        QCOMPARE(r->type, expected[i].type);
        QCOMPARE(r->pname, QStringLiteral("Уровень"));
        QCOMPARE(r->cvalue, QString::fromUtf8(expected[i].cvalue));
        QCOMPARE(r->minvalue, QString());
        QCOMPARE(r->maxvalue, QStringLiteral("20"));
        QCOMPARE(r->normvalue, QString());
        QCOMPARE(r->syntax, QStringLiteral("UINT32")); // type 1 of the test parameter
        QCOMPARE(r->moduleId, 3);
        QCOMPARE(r->moduleVersion, 1);
        QCOMPARE(r->parameterId, 17);
    }
    QTRY_VERIFY(log.records().contains(WHO + "Авария (адрес=5; Уровень=25 dB [/20]). Тип=4"));
    QTRY_VERIFY(log.records().contains(WHO + "Норма (адрес=5; Уровень=15 dB [/20]). Тип=0"));
}

void TestTrapProduction::bindingsOfProducedRecords()
{
    Rig rig;
    CapturingNotifier notifier;
    rig.device->setOnline(true);
    QTRY_COMPARE(rig.stations.records.size(), 1);
    rig.receive("1019");
    QTRY_COMPARE(rig.parameters.records.size(), 1);

    // Each sender strategy turns its one record into one notification list; the notifier collects
    // them in call order.
    StationTrapSender1Strategy(&notifier).send(rig.stations.records.first());
    ParameterTrapSender1Strategy(&notifier).send(rig.parameters.records.first());
    ParameterTrapSender2Strategy(&notifier).send(rig.parameters.records.first());
    const QList<QList<TrapNotification>> sent = notifier.sent();
    QCOMPARE(sent.size(), 3);
    const QString stationTime = stationRecord(rig.stations, 0)->time.toString("d.M.yyyy hh:mm:ss");
    const QString alarmTime = parameterRecord(rig.parameters, 0)->time.toString("d.M.yyyy hh:mm:ss");
    QCOMPARE(sent.at(0).first().oid, STATION_TRAP_OID);
    // The station value is the time, address 5 and 1 for online, joined by bars, with a trailing
    // newline.
    QCOMPARE(sent.at(0).first().value.toString(), stationTime + "|5|1\n");
    QCOMPARE(sent.at(1).first().oid, PARAMETER_TRAP_OID);
    // The parameter value joins time, address, pid, type, name, value, min, max, normal value and
    // syntax with bars; empty min and normal values leave empty fields.
    QCOMPARE(sent.at(1).first().value.toString(),
             alarmTime + "|5|80F54F1FA21A295874C36D233E83656C-level|4|Уровень|25 dB||20||UINT32\n");
    // The second parameter strategy uses a per-cell OID under DYNAMIC_OID: module 3, version 1,
    // parameter 17 and address 5 appear in it in that order, and the value is a message text, not
    // the joined record.
    QCOMPARE(sent.at(2).first().oid, DYNAMIC_OID + ".1.3.1.2.17.2.5.0");
    QCOMPARE(sent.at(2).first().value.toString(), QStringLiteral("Срочная авария (адрес=5; Уровень=25 dB [/20]). Тип=4"));
    for (const QList<TrapNotification>& n : sent)
        QCOMPARE(n.first().syntax, 2);
}

// A device id that is not found, or is not a number, gives address 0 and still makes a record; a
// list of only two values is dropped with no record.
void TestTrapProduction::unknownDeviceGivesAddressZero()
{
    Rig rig;
    LogCollector log;
    rig.produce(qel_core::network::OnlineChangeDeviceReason, {99, false, 3});
    rig.produce(qel_core::network::OnlineChangeDeviceReason, {QStringLiteral("x"), true, 3});
    QCOMPARE(rig.stations.records.size(), 2);
    QCOMPARE(stationRecord(rig.stations, 0)->sid, quint8(0));
    QCOMPARE(stationRecord(rig.stations, 1)->sid, quint8(0));
    QTRY_VERIFY(log.records().contains(WHO + "Потеряна связь с устройством (адрес=0). Тип=5"));
    // A short list is dropped without a record.
    rig.produce(qel_core::network::OnlineChangeDeviceReason, {1, true});
    QCOMPARE(rig.stations.records.size(), 2);
}

// Each message value is followed by a space and a null value adds nothing, so {null, "a"} logs "a
// "; an empty list logs nothing, so only two records appear.
void TestTrapProduction::messageTexts()
{
    Rig rig;
    LogCollector log;
    rig.produce(qel_core::network::MessageReason, {QStringLiteral("Ошибка запроса"), 1});
    rig.produce(qel_core::network::MessageReason, {QVariant(), QStringLiteral("a")});
    rig.produce(qel_core::network::MessageReason, {});
    QTRY_VERIFY(log.records().contains(WHO + "Ошибка запроса 1 "));
    QTRY_VERIFY(log.records().contains(WHO + "a "));
    QTest::qWait(50);
    QCOMPARE(log.records().filter(WHO).size(), 2);
    QVERIFY(rig.stations.records.isEmpty());
    QVERIFY(rig.parameters.records.isEmpty());
}

// A name change and a plain value change make neither a log record nor a trap record.
void TestTrapProduction::otherReasonsAreIgnored()
{
    Rig rig;
    LogCollector log;
    rig.produce(qel_core::network::NameChangeDeviceReason, {1, QStringLiteral("x"), 3});
    rig.produce(qel_core::network::SetValueParameterReason, Rig::alarm(4, 1, 3, 1, 17));
    QTest::qWait(50);
    QVERIFY(log.records().filter(WHO).isEmpty());
    QVERIFY(rig.parameters.records.isEmpty());
}

// Every row logs exactly one error text; both reasons report "AvaryOnParameterReason", and the
// block row joins module 12 and version 3 into 123.
void TestTrapProduction::malformedAlarmLists_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("error");

    const int on = qel_core::network::AvaryOnParameterReason;
    const int off = qel_core::network::AvaryOffParameterReason;
    QVariantList ten = Rig::alarm(4, 1, 3, 1, 17);
    ten.removeLast();
    QTest::newRow("10 values") << on << ten << "Incorrect number of elements of AvaryOnParameterReason list";
    QTest::newRow("10 values, cleared") << off << ten << "Incorrect number of elements of AvaryOnParameterReason list";
    QTest::newRow("severity") << on << Rig::alarm("x", 1, 3, 1, 17)
                              << "First element of AvaryOnParameterReason list is not AvaryType";
    QTest::newRow("device id") << on << Rig::alarm(4, "x", 3, 1, 17)
                               << "Sixth element of AvaryOnParameterReason list is not int (dev_id)";
    QTest::newRow("device") << on << Rig::alarm(4, 99, 3, 1, 17) << "Device is not found. dev_id=99";
    QTest::newRow("module") << on << Rig::alarm(4, 1, "x", 1, 17)
                            << "Seventh element of AvaryOnParameterReason list is not int (dev_id)";
    QTest::newRow("version") << on << Rig::alarm(4, 1, 3, QVariant(), 17)
                             << "Eighth element of AvaryOnParameterReason list is not int (dev_id)";
    QTest::newRow("parameter id") << off << Rig::alarm(4, 1, 3, 1, "x")
                                  << "Ninth element of AvaryOnParameterReason list is not int (dev_id)";
    QTest::newRow("block") << on << Rig::alarm(4, 1, 12, 3, 7) << "Block is not found: 123";
    QTest::newRow("parameter") << on << Rig::alarm(4, 1, 3, 1, 7) << "Parameter is not found: 7";
}

void TestTrapProduction::malformedAlarmLists()
{
    QFETCH(int, reason);
    QFETCH(QVariantList, values);
    QFETCH(QString, error);

    Rig rig;
    LogCollector log;
    // produce is called directly here, so the counts need no waiting; only the log records are
    // awaited.
    rig.produce(ClientReasonType(reason), values);
    QTRY_COMPARE(log.records().filter(WHO), QStringList{WHO + error});
    QVERIFY(rig.parameters.records.isEmpty());
}

// The title depends on the severity, and the bracket shows min/max for limits, or the normal value
// for aliased parameters; the cleared row has an invalid severity and ends with type 0.
void TestTrapProduction::rangesAndLogTitles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("severity");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("norm");
    QTest::addColumn<QString>("log");

    const QString tail = QStringLiteral(" (адрес=5; Уровень=25 dB %1). Тип=%2");
    QTest::newRow("aliases, no normal value") << "aliases" << QVariant(1) << "" << "" << ""
                                              << "Сообщение" + tail.arg("[]", "1");
    QTest::newRow("aliases, normal value") << "aliases normal" << QVariant(2) << "" << "" << "1"
                                           << "Извещение" + tail.arg("[1]", "2");
    QTest::newRow("both limits") << "both" << QVariant(3) << "10" << "20" << ""
                                 << "Предупреждение" + tail.arg("[10/20]", "3");
    QTest::newRow("lower limit") << "lower" << QVariant(5) << "10" << "" << ""
                                 << "Напоминание об аварии" + tail.arg("[10/]", "5");
    QTest::newRow("no limits, reminder") << "none" << QVariant(255) << "" << "" << ""
                                         << "Напоминание об аварии" + tail.arg("[/]", "255");
    QTest::newRow("cleared") << "none" << QVariant() << "" << "" << ""
                             << "Норма" + tail.arg("[/]", "0");
}

void TestTrapProduction::rangesAndLogTitles()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, severity);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, norm);
    QFETCH(QString, log);

    Rig rig;
    // A separate parameter with the same id 17 goes into a new module 4, version 2 block, which
    // the alarm's 4 and 2 select instead of the Rig's own block.
    QSharedPointer<NpTParameter> p = makeTelemetry(QStringLiteral("level"), QByteArray::fromHex("20"), 1, 1, 17);
    p->setDisplayName(QStringLiteral("Уровень"));
    if (kind.startsWith("aliases")) {
        p->addAlias(0, Alias(QStringLiteral("Выкл")));
        p->addAlias(1, Alias(QStringLiteral("Вкл")));
        if (kind == "aliases normal")
            p->setNormal(1);
    } else {
        if (kind == "both" || kind == "lower")
            p->setMinControl(10);
        if (kind == "both")
            p->setMaxControl(20);
    }
    rig.addBlock(4, 2, {p});
    LogCollector collector;
    // An invalid severity stands for the cleared row and picks the AvaryOff reason.
    const bool cleared = !severity.isValid();
    QVariantList values = Rig::alarm(severity, 1, 4, 2, 17);
    rig.produce(cleared ? qel_core::network::AvaryOffParameterReason : qel_core::network::AvaryOnParameterReason, values);
    // The record is appended within produce, so it is checked at once, while the log record is
    // awaited.
    QCOMPARE(rig.parameters.records.size(), 1);
    const QSharedPointer<ParameterTrapInfo> r = parameterRecord(rig.parameters, 0);
    QCOMPARE(r->minvalue, min);
    QCOMPARE(r->maxvalue, max);
    QCOMPARE(r->normvalue, norm);
    QCOMPARE(int(r->type), cleared ? 0 : severity.toInt());
    QTRY_COMPARE(collector.records().filter(WHO), QStringList{WHO + log});
}

// A "%3" in the display name stays literal in both the record and the log text.
void TestTrapProduction::nameWithPlaceholderIsKept()
{
    Rig rig;
    LogCollector log;
    QVariantList values = Rig::alarm(4, 1, 3, 1, 17);
    values[qel_core::network::report::AlarmDisplayName] = QStringLiteral("a%3b");
    rig.produce(qel_core::network::AvaryOnParameterReason, values);
    QCOMPARE(parameterRecord(rig.parameters, 0)->pname, QStringLiteral("a%3b"));
    QTRY_VERIFY(log.records().contains(WHO + "Авария (адрес=5; a%3b=25 dB [/20]). Тип=4"));
}

// With null strategies both reports are still produced and logged, but nothing is handed anywhere.
void TestTrapProduction::withoutStrategyNothingIsSent()
{
    Rig rig;
    LogCollector log;
    trapproduction::produce(qel_core::network::AvaryOnParameterReason, Rig::alarm(4, 1, 3, 1, 17), *rig.network,
                            nullptr, nullptr);
    trapproduction::produce(qel_core::network::OnlineChangeDeviceReason, {1, true, 3}, *rig.network, nullptr,
                            nullptr);
    // Produced and logged, then dropped.
    QTRY_COMPARE(log.records().filter(WHO).size(), 2);
}

QTEST_GUILESS_MAIN(TestTrapProduction)
#include "tst_trapproduction.moc"
