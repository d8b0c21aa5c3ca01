/*
 * Checks the trap record types on their own: the defaults of a base, a parameter and a station
 * record, and that the one-byte fields print as numbers. It also checks that records held as
 * shared pointers to the base come back as their real type, and that a trap notification keeps its
 * defaults and fields through copy, assignment and a QVariant round trip.
 */
#include "agent/parametertrapinfo.h"
#include "agent/stationtrapinfo.h"
#include "agent/trapnotification.h"

#include <QSharedPointer>
#include <QtTest>

// Each private slot is one test case, and QtTest finds the slots through the meta object that moc
// builds, which is why the class needs Q_OBJECT and the file includes its moc output at the end.
class TestTrapRecords : public QObject
{
    Q_OBJECT
private slots:
    void newRecordsHaveKindZero();
    void parameterRecordDefaults();
    void stationRecordDefaults();
    void unsignedFieldsStayUnsigned();
    void recordsTravelAsSharedBase();
    void notificationDefaultsAndCopy();
};

void TestTrapRecords::newRecordsHaveKindZero()
{
    SnmpTrapInfo base;
    ParameterTrapInfo parameter;
    StationTrapInfo station;
    // A kind of 0 matches neither STATION_TRAP nor PARAMETER_TRAP, so a record that has just been
    // made is one that no sender in the sender tests encodes.
    QCOMPARE(base.kind, 0);
    QCOMPARE(parameter.kind, 0);
    QCOMPARE(station.kind, 0);
    // A default QDateTime is null, so a null time shows that nobody has stamped the record yet.
    QVERIFY(base.time.isNull());
    QVERIFY(parameter.time.isNull());
}

void TestTrapRecords::parameterRecordDefaults()
{
    const ParameterTrapInfo record;
    QCOMPARE(record.sid, quint8(0));
    QCOMPARE(record.type, quint8(0));
    // The braced list holds copies of all seven text fields, and each of them must start empty.
    for (const QString& text : {record.pid, record.pname, record.cvalue, record.minvalue, record.maxvalue,
                                record.normvalue, record.syntax})
        QVERIFY(text.isEmpty());
    QCOMPARE(record.moduleId, 0);
    QCOMPARE(record.moduleVersion, 0);
    QCOMPARE(record.parameterId, 0);
}

void TestTrapRecords::stationRecordDefaults()
{
    const StationTrapInfo record;
    QCOMPARE(record.sid, quint8(0));
    QCOMPARE(record.online, false);
}

void TestTrapRecords::unsignedFieldsStayUnsigned()
{
    ParameterTrapInfo record;
    record.sid = 255;
    record.type = 255;
    // A quint8 of 255 must print as 255; a signed one-byte field would wrap the same bits to -1.
    QCOMPARE(QString::number(record.sid), QStringLiteral("255"));
    QCOMPARE(QString::number(record.type), QStringLiteral("255"));
    QCOMPARE(QVariant(record.type).toString(), QStringLiteral("255"));
}

void TestTrapRecords::recordsTravelAsSharedBase()
{
    // The records are stored as pointers to the base, the way senders receive them, and
    // dynamicCast must recover each one's real class.
    QList<QSharedPointer<SnmpTrapInfo>> records;
    auto* station = new StationTrapInfo;
    station->kind = SnmpTrapInfo::STATION_TRAP;
    station->sid = 12;
    station->online = true;
    records << QSharedPointer<SnmpTrapInfo>(station);
    auto* parameter = new ParameterTrapInfo;
    parameter->kind = SnmpTrapInfo::PARAMETER_TRAP;
    parameter->pid = QStringLiteral("00112233445566778899AABBCCDDEEFF-temp");
    records << QSharedPointer<SnmpTrapInfo>(parameter);

    const auto asStation = records.at(0).dynamicCast<StationTrapInfo>();
    QVERIFY(asStation);
    // These checks fix STATION_TRAP at 2 and PARAMETER_TRAP at 1.
    QCOMPARE(asStation->kind, 2);
    QCOMPARE(asStation->sid, quint8(12));
    // A cast to the wrong class gives a null pointer, so a station record never reads as a
    // parameter record.
    QVERIFY(!records.at(0).dynamicCast<ParameterTrapInfo>());
    const auto asParameter = records.at(1).dynamicCast<ParameterTrapInfo>();
    QVERIFY(asParameter);
    QCOMPARE(asParameter->kind, 1);
    QCOMPARE(asParameter->pid, QStringLiteral("00112233445566778899AABBCCDDEEFF-temp"));
}

void TestTrapRecords::notificationDefaultsAndCopy()
{
    const TrapNotification empty;
    QVERIFY(empty.oid.isEmpty());
    QVERIFY(!empty.value.isValid());
    // Syntax 13 with an empty OID and an invalid value is the binding that the sender tests expect
    // for any record that is not encoded.
    QCOMPARE(empty.syntax, 13);

    TrapNotification filled;
    filled.oid = QStringLiteral("1.3.6.1.4.1.52814.8.1.3.1.2.2.0");
    filled.value = QStringLiteral("01.01.2026 00:00:00|5|1");
    filled.syntax = 2;
    const TrapNotification copy(filled);
    QCOMPARE(copy.oid, filled.oid);
    QCOMPARE(copy.value, filled.value);
    QCOMPARE(copy.syntax, 2);
    TrapNotification assigned;
    assigned = filled;
    QCOMPARE(assigned.value, filled.value);
    const QList<TrapNotification> list({filled, empty});
    // The QVariant round trip only works if TrapNotification is a registered meta type, and the
    // second element, which is the default one, must keep its 13.
    QCOMPARE(QVariant::fromValue(list).value<QList<TrapNotification>>().at(1).syntax, 13);
}

QTEST_GUILESS_MAIN(TestTrapRecords)
#include "tst_traprecords.moc"
