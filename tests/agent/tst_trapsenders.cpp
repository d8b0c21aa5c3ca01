// Trap sender strategies: each record to its exact binding (OID, UTF-8 bytes, syntax) in both
// payload forms, and the choice of the sender by the source id in the settings.

#include "agent/parametertrapinfo.h"
#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/stationtrapinfo.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/stationtrapsender2strategy.h"
#include "agent/trapsenderstrategy.h"
#include "agentfixture.h"
#include "foundation/constants.h"

#include <QtTest>

// Declaring the base pointer as a meta type lets it be a QTest data column, so every row hands its
// record to the sender as the base type.
typedef QSharedPointer<SnmpTrapInfo> Record;
Q_DECLARE_METATYPE(Record)

namespace {

// The two fixed times cover two cases: one has a one-digit day and month to show that neither is
// padded, and the other has two-digit fields and a late hour.
const QDateTime MARCH_5 = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));
const QDateTime DECEMBER_25 = QDateTime(QDate(2023, 12, 25), QTime(23, 59, 1));

// Kind defaults to STATION_TRAP, so a row can pass 0 to get a station record that no sender
// encodes.
Record station(quint8 sid, bool online, const QDateTime& time = MARCH_5, int kind = SnmpTrapInfo::STATION_TRAP)
{
    QSharedPointer<StationTrapInfo> r(new StationTrapInfo);
    r->time = time;
    r->kind = kind;
    r->sid = sid;
    r->online = online;
    return r;
}

// A parameter record of module 12, version 3, parameter 7 at station 5.
QSharedPointer<ParameterTrapInfo> parameter(quint8 type, const QString& pname = QStringLiteral("Уровень"),
                                            const QString& cvalue = QStringLiteral("12 dB"))
{
    QSharedPointer<ParameterTrapInfo> r(new ParameterTrapInfo);
    r->time = DECEMBER_25;
    r->kind = SnmpTrapInfo::PARAMETER_TRAP;
    r->sid = 5;
    r->pid = QStringLiteral("80F54F1FA21A295874C36D233E83656C-level");
    r->type = type;
    r->pname = pname;
    r->cvalue = cvalue;
    r->syntax = QStringLiteral("INT32");
    r->moduleId = 12;
    r->moduleVersion = 3;
    r->parameterId = 7;
    return r;
}

// This sets the three limit texts and returns the record as a base pointer, which makes it ready
// to go into a row; the normal value stays null unless a row gives one.
Record withLimits(QSharedPointer<ParameterTrapInfo> r, const QString& min, const QString& max,
                  const QString& norm = QString())
{
    r->minvalue = min;
    r->maxvalue = max;
    r->normvalue = norm;
    return r;
}

// Any name other than the first three falls through to the second parameter sender.
QSharedPointer<BaseTrapSenderImplStrategy> makeSender(const QString& name, ITrapNotifier* notifier)
{
    if (name == QLatin1String("station1"))
        return QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender1Strategy(notifier));
    if (name == QLatin1String("station2"))
        return QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender2Strategy(notifier));
    if (name == QLatin1String("parameter1"))
        return QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender1Strategy(notifier));
    return QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender2Strategy(notifier));
}

// This is the OID the second parameter sender is expected to give the record that parameter()
// builds, formed by appending a suffix to DYNAMIC_OID.
const QString CELL_OID = DYNAMIC_OID + QStringLiteral(".1.12.3.2.7.2.5.0");
// This is the text that follows the severity title for parameter(): the address, then name=value,
// then the limits in brackets, where empty limits leave only the slash, and %1 takes the type
// number.
const QString SUFFIX = QStringLiteral(" (адрес=5; Уровень=12 dB [/]). Тип=%1");

} // namespace

class TestTrapSenders : public QObject
{
    Q_OBJECT

private slots:
    void encodings_data();
    void encodings();
    void cyrillicTextTravelsAsUtf8Bytes();
    void sourceIds();
    void emptyListIsOneEmptyNotification();
    void bindingPerRecordInOrder();
    void sourceSelection_data();
    void sourceSelection();
    void addReplacesAndIgnoresNull();
};

// Each row names a sender, the single record it sends, and the one binding it expects; a null
// value text means the binding's value must be invalid.
void TestTrapSenders::encodings_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("oid");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("syntax");

    // Form 1 for a station is day.month.year without padding, then hh:mm:ss, a bar, the station
    // id, a bar, 1 or 0 for online, and a line feed; every encoded row has syntax 2.
    QTest::newRow("station 1 online") << "station1" << station(17, true) << STATION_TRAP_OID
                                      << "5.3.2024 07:08:09|17|1\n" << 2;
    QTest::newRow("station 1 offline, sid 255, late hour")
        << "station1" << station(255, false, DECEMBER_25) << STATION_TRAP_OID << "25.12.2023 23:59:01|255|0\n" << 2;
    // Form 2 for a station is a Russian sentence chosen by the online state, and it ends in Тип=5
    // whether the station is online or not.
    QTest::newRow("station 2 online") << "station2" << station(17, true) << STATION_TRAP_OID
                                      << "Установлена связь с устройством (адрес=17). Тип=5" << 2;
    QTest::newRow("station 2 offline") << "station2" << station(255, false) << STATION_TRAP_OID
                                       << "Потеряна связь с устройством (адрес=255). Тип=5" << 2;

    // Form 1 for a parameter is time|sid|pid|type|name|value|min|max|norm|syntax text plus a line
    // feed; only the value and the three limits are trimmed, so the name keeps its blanks and " н
    // " becomes н.
    QTest::newRow("parameter 1 trims the value and limits only")
        << "parameter1" << withLimits(parameter(255, QStringLiteral(" Уровень "), QStringLiteral("  12 dB  ")), " 1", "2 ", " н ")
        << PARAMETER_TRAP_OID
        << "25.12.2023 23:59:01|5|80F54F1FA21A295874C36D233E83656C-level|255| Уровень |12 dB|1|2|н|INT32\n" << 2;
    // A field that holds |, CR or LF is wrapped in double quotes, while a field that only contains
    // quotes is left alone; the empty normal value gives two bars side by side.
    QTest::newRow("parameter 1 quotes |, CR and LF, not a lone quote")
        << "parameter1"
        << withLimits(parameter(4, QStringLiteral("a|b"), QStringLiteral("x\ry")), "l\nm", "say \"hi\"")
        << PARAMETER_TRAP_OID
        << "25.12.2023 23:59:01|5|80F54F1FA21A295874C36D233E83656C-level|4|\"a|b\"|\"x\ry\"|\"l\nm\"|say \"hi\"||INT32\n"
        << 2;
    // Sequences such as %3 and %1 must come out as they are, so the field texts may not pass
    // through a later argument substitution.
    QTest::newRow("parameter 1 keeps %n") << "parameter1" << Record(parameter(1, QStringLiteral("%3"), QStringLiteral("%1")))
                                          << PARAMETER_TRAP_OID
                                          << "25.12.2023 23:59:01|5|80F54F1FA21A295874C36D233E83656C-level|1|%3|%1||||INT32\n"
                                          << 2;

    // Form 2 for a parameter starts with a title chosen by the type. Types 0 to 5 and 255 each
    // have their own title. Any other type, such as 7, gets an empty title, so its text starts
    // with the space of SUFFIX.
    const struct
    {
        quint8 type;
        const char* title;
    } titles[] = {{0, "Норма"},           {1, "Информация"},     {2, "Предупреждение"},
                  {3, "Не срочная авария"}, {4, "Срочная авария"}, {5, "Критическая авария"},
                  {255, "Напоминание об аварии"}, {7, ""}};
    // For example, type 4 gives "Срочная авария (адрес=5; Уровень=12 dB [/]). Тип=4".
    for (const auto& t : titles) {
        QTest::addRow("parameter 2 type %d", t.type)
            << "parameter2" << Record(parameter(t.type)) << CELL_OID
            << QString::fromUtf8(t.title) + SUFFIX.arg(t.type) << 2;
    }
    // When a normal value is set, it replaces both limits inside the brackets.
    QTest::newRow("parameter 2 normal value wins")
        << "parameter2" << withLimits(parameter(4), "1", "2", "Вкл") << CELL_OID
        << "Срочная авария (адрес=5; Уровень=12 dB [Вкл]). Тип=4" << 2;
    // Without a normal value, the brackets hold min/max, and each side stays empty when its limit
    // is empty.
    QTest::newRow("parameter 2 lower limit only") << "parameter2" << withLimits(parameter(4), "1", "") << CELL_OID
                                                  << "Срочная авария (адрес=5; Уровень=12 dB [1/]). Тип=4" << 2;
    QTest::newRow("parameter 2 upper limit only") << "parameter2" << withLimits(parameter(4), "", "2") << CELL_OID
                                                  << "Срочная авария (адрес=5; Уровень=12 dB [/2]). Тип=4" << 2;
    QTest::newRow("parameter 2 both limits") << "parameter2" << withLimits(parameter(4), "1", "2") << CELL_OID
                                             << "Срочная авария (адрес=5; Уровень=12 dB [1/2]). Тип=4" << 2;
    // Unlike form 1, form 2 keeps the blanks of the value, so " v " leaves two spaces before the
    // bracket.
    QTest::newRow("parameter 2 keeps blanks of the value")
        << "parameter2" << Record(parameter(0, QStringLiteral("p"), QStringLiteral(" v "))) << CELL_OID
        << "Норма (адрес=5; p= v  [/]). Тип=0" << 2;
    // The name, value and limits are put in by one substitution pass, so the % sequences inside
    // them stay literal.
    QTest::newRow("parameter 2 substitutes in one pass")
        << "parameter2" << withLimits(parameter(1, QStringLiteral("a%3b"), QStringLiteral("%1")), "%5", "")
        << CELL_OID << "Информация (адрес=5; a%3b=%1 [%5/]). Тип=1" << 2;

    // Records a sender does not encode give a binding left at its defaults; a record just made, before
    // its producer sets its kind, is one of them.
    for (const char* sender : {"station1", "station2", "parameter1", "parameter2"}) {
        // A null OID, a null value and syntax 13 are the fields of a default TrapNotification.
        QTest::addRow("%s, station record just made", sender)
            << sender << Record(new StationTrapInfo) << QString() << QString() << 13;
        QTest::addRow("%s, parameter record just made", sender)
            << sender << Record(new ParameterTrapInfo) << QString() << QString() << 13;
    }
    // Both the kind and the class of the record must fit the sender: a station record of kind 0 is
    // skipped, and so is a record of the wrong class even when its kind is set.
    QTest::newRow("station record of kind 0") << "station1" << station(1, true, MARCH_5, 0) << QString() << QString() << 13;
    QTest::newRow("parameter record to station sender") << "station2" << Record(parameter(1)) << QString() << QString() << 13;
    QTest::newRow("station record to parameter sender") << "parameter1" << station(1, true) << QString() << QString() << 13;
    QTest::newRow("station record to parameter 2 sender") << "parameter2" << station(1, true) << QString() << QString() << 13;
}

void TestTrapSenders::encodings()
{
    QFETCH(QString, sender);
    QFETCH(Record, record);
    QFETCH(QString, oid);
    QFETCH(QString, value);
    QFETCH(int, syntax);

    CapturingNotifier notifier;
    // Whatever the record, exactly one notification with exactly one binding is expected, so a
    // skipped record still fills its slot with a default binding.
    makeSender(sender, &notifier)->send({record});
    QCOMPARE(notifier.sent().size(), 1);
    QCOMPARE(notifier.sent().first().size(), 1);
    const TrapNotification binding = notifier.sent().first().first();
    QCOMPARE(binding.oid, oid);
    QCOMPARE(binding.syntax, syntax);
    if (value.isNull()) {
        QVERIFY(!binding.value.isValid());
    } else {
        // An encoded value must be a QString variant, and comparing UTF-8 bytes makes any
        // difference in the Cyrillic text show up byte by byte.
        QCOMPARE(binding.value.userType(), int(QMetaType::QString));
        QCOMPARE(binding.value.toString().toUtf8(), value.toUtf8());
    }
}

void TestTrapSenders::cyrillicTextTravelsAsUtf8Bytes()
{
    CapturingNotifier notifier;
    StationTrapSender2Strategy(&notifier).send({station(1, false)});
    // "Потеряна" in UTF-8, no byte order mark.
    QVERIFY(notifier.sent().first().first().value.toString().toUtf8().startsWith(
        QByteArray::fromHex("D09FD0BED182D0B5D180D18FD0BDD0B0")));
}

// Source id 1 belongs to the senders of the bar-separated line and 2 to those of the Russian text;
// asking for the id needs no notifier, so null is passed.
void TestTrapSenders::sourceIds()
{
    QCOMPARE(StationTrapSender1Strategy(nullptr).sourceId(), 1);
    QCOMPARE(ParameterTrapSender1Strategy(nullptr).sourceId(), 1);
    QCOMPARE(StationTrapSender2Strategy(nullptr).sourceId(), 2);
    QCOMPARE(ParameterTrapSender2Strategy(nullptr).sourceId(), 2);
}

// An empty record list still makes one call to the notifier, with an empty binding list.
void TestTrapSenders::emptyListIsOneEmptyNotification()
{
    CapturingNotifier notifier;
    ParameterTrapSender2Strategy(&notifier).send({});
    QCOMPARE(notifier.sent().size(), 1);
    QVERIFY(notifier.sent().first().isEmpty());
}

void TestTrapSenders::bindingPerRecordInOrder()
{
    CapturingNotifier notifier;
    StationTrapSender1Strategy(&notifier).send({station(1, true), station(2, true, MARCH_5, 0), station(3, false)});
    QCOMPARE(notifier.sent().size(), 1);
    const QList<TrapNotification> bindings = notifier.sent().first();
    QCOMPARE(bindings.size(), 3);
    QCOMPARE(bindings.at(0).value.toString(), QStringLiteral("5.3.2024 07:08:09|1|1\n"));
    // The skipped record in the middle keeps its place as a default binding rather than being
    // dropped, so the bindings stay in the same order as the records.
    QCOMPARE(bindings.at(1).syntax, 13);
    QCOMPARE(bindings.at(2).value.toString(), QStringLiteral("5.3.2024 07:08:09|3|0\n"));
}

void TestTrapSenders::sourceSelection_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("form");

    // For both keys, only a stored "2" picks form 2; an absent setting, the unregistered id 3 and
    // the non-numeric "abc" all end up on source 1, the lowest id registered in these rows.
    for (const QString& key : {TrapSenderStrategy::STATION_SOURCE_KEY, TrapSenderStrategy::PARAMETER_SOURCE_KEY}) {
        QTest::addRow("%s absent", qPrintable(key)) << key << QVariant() << 1;
        QTest::addRow("%s 1", qPrintable(key)) << key << QVariant("1") << 1;
        QTest::addRow("%s 2", qPrintable(key)) << key << QVariant("2") << 2;
        QTest::addRow("%s 3", qPrintable(key)) << key << QVariant("3") << 1;
        QTest::addRow("%s abc", qPrintable(key)) << key << QVariant("abc") << 1;
    }
}

void TestTrapSenders::sourceSelection()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, form);

    TestSettings settings;
    // Rows without a stored value leave the setting absent rather than empty.
    if (stored.isValid())
        settings.set(key, TrapSenderStrategy::SETTINGS_BRANCH, stored);
    const bool stations = key == TrapSenderStrategy::STATION_SOURCE_KEY;
    CapturingNotifier notifier;
    TrapSenderStrategy strategy(key, &settings);
    // Both senders of the matching kind share one notifier, so the only way to tell which one ran
    // is the form of the value.
    strategy.add(makeSender(stations ? "station1" : "parameter1", &notifier));
    strategy.add(makeSender(stations ? "station2" : "parameter2", &notifier));
    const Record record = stations ? station(9, true) : Record(parameter(4));
    strategy.send({record});
    QCOMPARE(notifier.sent().size(), 1);
    const QString value = notifier.sent().first().first().value.toString();
    // Form 1 is the "|" line with its line feed, form 2 the Russian text without one.
    QCOMPARE(value.endsWith(QLatin1Char('\n')), form == 1);
    // Sending must leave the setting as it was: a stored value stays, and an absent one is not
    // written back with a default.
    QCOMPARE(SettingsGlobal::instance()->value(key, TrapSenderStrategy::SETTINGS_BRANCH, settings.settingsName()),
             stored.isValid() ? stored : QVariant());
}

void TestTrapSenders::addReplacesAndIgnoresNull()
{
    TestSettings settings;
    CapturingNotifier first;
    CapturingNotifier second;
    TrapSenderStrategy strategy(TrapSenderStrategy::STATION_SOURCE_KEY, &settings);
    // A null sender is ignored rather than registered under id 0.
    strategy.add(QSharedPointer<BaseTrapSenderImplStrategy>());
    QVERIFY(!strategy.hasSource(0));
    strategy.add(makeSender("station2", &first));
    // A second sender with the same source id replaces the first, so only the later notifier
    // receives the trap.
    strategy.add(makeSender("station2", &second));
    QVERIFY(strategy.hasSource(2));
    QVERIFY(!strategy.hasSource(1));
    // Source 2 is the lowest registered id, taken for the absent setting.
    strategy.send({station(1, true)});
    QVERIFY(first.sent().isEmpty());
    QCOMPARE(second.sent().size(), 1);
}

QTEST_GUILESS_MAIN(TestTrapSenders)
#include "tst_trapsenders.moc"
