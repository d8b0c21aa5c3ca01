// The trap-source processors: reading and choosing the payload form of station and parameter
// traps (59, 60) and the field lists of the "|" line (61, 63).

#include "agent/stationtrapinfo.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/stationtrapsender2strategy.h"
#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/trapsenderstrategy.h"
#include "commands/paramtrapcurrentsourceprocessor.h"
#include "commands/paramtrapsource1processor.h"
#include "commands/stationtrapcurrentsourceprocessor.h"
#include "commands/stationtrapsource1processor.h"
#include "tests/agent/agentfixture.h"

#include <QFile>
#include <QtTest>

namespace {

// Strategy that reads STATION_SOURCE_KEY from settings. Its form 1 and form 2 senders are added in
// that order, and both send through the given notifier.
QSharedPointer<TrapSenderStrategy> stationStrategy(ISettings* settings, ITrapNotifier* notifier)
{
    QSharedPointer<TrapSenderStrategy> s(new TrapSenderStrategy(TrapSenderStrategy::STATION_SOURCE_KEY, settings));
    s->add(QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender1Strategy(notifier)));
    s->add(QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender2Strategy(notifier)));
    return s;
}

QSharedPointer<TrapSenderStrategy> parameterStrategy(ISettings* settings, ITrapNotifier* notifier)
{
    QSharedPointer<TrapSenderStrategy> s(new TrapSenderStrategy(TrapSenderStrategy::PARAMETER_SOURCE_KEY, settings));
    s->add(QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender1Strategy(notifier)));
    s->add(QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender2Strategy(notifier)));
    return s;
}

// Processor 59 or 60 with its strategy over fresh settings.
struct Rig
{
    // Command 59 gets the parameter processor and strategy; any other command gets the station
    // pair. Processor and strategy share the same settings, so a value the processor writes is
    // what the strategy reads.
    explicit Rig(int command)
    {
        if (command == PARAM_TRAP_CURRENT_SOURCE_COMMAND) {
            processor.reset(new ParamTrapCurrentSourceProcessor(&settings));
            strategy = parameterStrategy(&settings, &notifier);
            key = TrapSenderStrategy::PARAMETER_SOURCE_KEY;
        } else {
            processor.reset(new StationTrapCurrentSourceProcessor(&settings));
            strategy = stationStrategy(&settings, &notifier);
            key = TrapSenderStrategy::STATION_SOURCE_KEY;
        }
        processor->setStrategy(strategy);
    }
    // Raw stored value read through SettingsGlobal from the rig's settings file; it is invalid
    // while nothing has been written.
    QVariant stored() const
    {
        return SettingsGlobal::instance()->value(key, TrapSenderStrategy::SETTINGS_BRANCH, settings.settingsName());
    }
    // Returns -1 when get fails, which no stored source id can be.
    int get()
    {
        QVariant result;
        if (processor->get(QVariant(), result) != COMMAND_OK)
            return -1;
        return result.toInt();
    }

    // Declared before processor and strategy, so settings and notifier are built before, and
    // destroyed after, the objects that hold pointers to them.
    TestSettings settings;
    CapturingNotifier notifier;
    QScopedPointer<TrapCurrentSourceProcessor> processor;
    QSharedPointer<TrapSenderStrategy> strategy;
    QString key;
};

} // namespace

class TestTrapSourceProcessors : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void setAndGet_data();
    void setAndGet();
    void sameIdIsNotWritten();
    void setSwitchesTheNextTrap();
    void withoutStrategyOrSettings();
    void fieldLists();
};

void TestTrapSourceProcessors::identity()
{
    TestSettings settings;
    ParamTrapCurrentSourceProcessor p59(&settings);
    StationTrapCurrentSourceProcessor p60(&settings);
    ParamTrapSource1Processor p61;
    StationTrapSource1Processor p63;
    QCOMPARE(p59.type(), 59);
    QCOMPARE(p60.type(), 60);
    QCOMPARE(p61.type(), 61);
    QCOMPARE(p63.type(), 63);
    for (CommandInterface* p : std::initializer_list<CommandInterface*>{&p59, &p60, &p61, &p63}) {
        QVERIFY(!p->isBlocking());
        QCOMPARE(p->stop(), COMMAND_OK);
        quint8 percent = 77;
        QVERIFY(!p->progress(percent));
        QCOMPARE(percent, quint8(77));
    }
}

void TestTrapSourceProcessors::setAndGet_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariant>("after");

    // Both 1 and "2" are stored as text. 3 and 0 are refused with 2 and leave the old value. Text
    // over an empty key is answered with 0 but stores nothing, while text over a stored 1 is
    // refused.
    for (int command : {59, 60}) {
        QTest::addRow("%d: 1 over nothing", command) << command << QVariant() << QVariant(1) << 0 << QVariant("1");
        QTest::addRow("%d: \"2\" over 1", command) << command << QVariant("1") << QVariant("2") << 0 << QVariant("2");
        QTest::addRow("%d: 3 refused", command) << command << QVariant("1") << QVariant(3) << 2 << QVariant("1");
        QTest::addRow("%d: 0 refused", command) << command << QVariant("2") << QVariant(0) << 2 << QVariant("2");
        QTest::addRow("%d: text over nothing", command) << command << QVariant() << QVariant("abc") << 0 << QVariant();
        QTest::addRow("%d: text over 1", command) << command << QVariant("1") << QVariant("abc") << 2 << QVariant("1");
    }
}

void TestTrapSourceProcessors::setAndGet()
{
    QFETCH(int, command);
    QFETCH(QVariant, before);
    QFETCH(QVariant, value);
    QFETCH(int, result);
    QFETCH(QVariant, after);

    Rig rig(command);
    if (before.isValid())
        rig.settings.set(rig.key, TrapSenderStrategy::SETTINGS_BRANCH, before);
    // An invalid before gives toInt() == 0, so an empty key must read as source 0.
    QCOMPARE(rig.get(), before.toInt());
    QCOMPARE(rig.processor->set(value), result);
    QCOMPARE(rig.stored(), after);
    QCOMPARE(rig.get(), after.toInt());
    // A change reaches the file at once.
    if (after != before)
        QVERIFY(QFile(rig.settings.settingsName()).open(QIODevice::ReadOnly));
}

// The file is removed after the first write. Setting the same id again, this time as text, must
// not recreate the file, yet get still answers 2.
void TestTrapSourceProcessors::sameIdIsNotWritten()
{
    Rig rig(PARAM_TRAP_CURRENT_SOURCE_COMMAND);
    QCOMPARE(rig.processor->set(2), COMMAND_OK);
    QVERIFY(QFile::remove(rig.settings.settingsName()));
    QCOMPARE(rig.processor->set(QStringLiteral("2")), COMMAND_OK);
    QVERIFY(!QFile::exists(rig.settings.settingsName()));
    QCOMPARE(rig.get(), 2);
}

// A station record for sid 3, online, is sent three times. Source 1 gives a "|" line ending in
// "|3|1\n", source 2 gives a plain-language sentence, and switching back to 1 restores the "|"
// form.
void TestTrapSourceProcessors::setSwitchesTheNextTrap()
{
    Rig rig(STATION_TRAP_CURRENT_SOURCE_COMMAND);
    QSharedPointer<StationTrapInfo> record(new StationTrapInfo);
    record->kind = SnmpTrapInfo::STATION_TRAP;
    record->sid = 3;
    record->online = true;
    rig.strategy->send({record});
    QCOMPARE(rig.processor->set(2), COMMAND_OK);
    rig.strategy->send({record});
    QCOMPARE(rig.processor->set(1), COMMAND_OK);
    rig.strategy->send({record});
    const QList<QList<TrapNotification>> sent = rig.notifier.sent();
    QCOMPARE(sent.size(), 3);
    QVERIFY(sent.at(0).first().value.toString().endsWith(QStringLiteral("|3|1\n")));
    QCOMPARE(sent.at(1).first().value.toString(), QStringLiteral("Установлена связь с устройством (адрес=3). Тип=5"));
    QVERIFY(sent.at(2).first().value.toString().endsWith(QStringLiteral("|3|1\n")));
}

// Without a strategy, set and setCurrentSource both fail. Without settings, the source reads as 0:
// setting 0 is accepted as no change, while setting 1 fails.
void TestTrapSourceProcessors::withoutStrategyOrSettings()
{
    TestSettings settings;
    ParamTrapCurrentSourceProcessor noStrategy(&settings);
    QCOMPARE(noStrategy.set(1), COMMAND_ERROR);
    QVERIFY(!noStrategy.setCurrentSource(1));

    CapturingNotifier notifier;
    StationTrapCurrentSourceProcessor noSettings(nullptr);
    noSettings.setStrategy(stationStrategy(&settings, &notifier));
    QCOMPARE(noSettings.currentSource(), 0);
    QCOMPARE(noSettings.set(0), COMMAND_OK);
    QCOMPARE(noSettings.set(1), COMMAND_ERROR);
}

// Both field lists are fixed strings, and 61 returns a QString. set is refused and leaves the list
// returned by get as it was.
void TestTrapSourceProcessors::fieldLists()
{
    ParamTrapSource1Processor p61;
    StationTrapSource1Processor p63;
    QVariant result;
    QCOMPARE(p61.get(QVariant(), result), COMMAND_OK);
    QCOMPARE(result.userType(), int(QMetaType::QString));
    QCOMPARE(result.toString(), QStringLiteral("time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax"));
    QCOMPARE(p63.get(QVariant(), result), COMMAND_OK);
    QCOMPARE(result.toString(), QStringLiteral("time|sid|online"));
    QCOMPARE(p61.set(QStringLiteral("x")), COMMAND_ERROR);
    QCOMPARE(p63.set(1), COMMAND_ERROR);
    QCOMPARE(p63.get(QVariant(), result), COMMAND_OK);
    QCOMPARE(result.toString(), QStringLiteral("time|sid|online"));
}

QTEST_GUILESS_MAIN(TestTrapSourceProcessors)
#include "tst_trapsourceprocessors.moc"
