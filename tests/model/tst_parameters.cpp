/*
 * Unit tests for the parameter model: flag words, aliases, telemetry parameters and their alarm
 * (avary) check through ValueControlConfig, settable parameters with bounds, unit parameters,
 * operations and block online state. Three local subclasses fill the abstract members of
 * TParameter, MParameter and OParameter with a plain stored value, so the base-class logic runs on
 * its own. Each test builds parameters, optionally adds them to a TestBlock so references resolve
 * by name, drives setters, and observes results through QSignalSpy and through log text gathered
 * by LogCollector. Several tests write from other threads, or move a parameter to a QThread, to
 * check that flag bits and limit writes hold up under concurrent and cross-thread use.
 */
#include "model/alias.h"
#include "model/flagstorage.h"
#include "model/mparameter.h"
#include "model/oparameter.h"
#include "model/setter.h"
#include "model/tparameter.h"
#include "model/unitparam.h"
#include "model/valuecontrolconfig.h"

#include "logcollector.h"
#include "testblock.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>
#include <vector>

using namespace qel_core::network;

namespace {

// The abstract telemetry parameter with a plain stored value.
class PlainTParameter : public TParameter
{
public:
    explicit PlainTParameter(QObject* parent = nullptr)
        : TParameter(parent)
    {
    }
    // The bool argument is ignored; the stored value is returned as is.
    QVariant value(bool) const override { return m_value; }
    void setValue(const QVariant& v) override
    {
        // Validity is compared as well as the value, so a move between an invalid and a valid
        // variant still counts as a change even where the two compare equal.
        if (v == m_value && v.isValid() == m_value.isValid())
            return;
        m_value = v;
        // updated is emitted only on a real change, so the tests can count it: a repeated equal
        // write adds nothing.
        emit updated();
    }
    QString protocol() const override { return QStringLiteral("TEST"); }
    QString title() const override { return name(); }

private:
    QVariant m_value;
};

// The abstract settable parameter as it is, with the check and the signal of its base.
class PlainMParameter : public MParameter
{
public:
    QVariant value(bool) const override { return m_value; }
    // Stores without emitting anything. settableValuePropertyIsARequest relies on this stored
    // value staying unchanged when the "value" property is written.
    void setValue(const QVariant& v) override { m_value = v; }
    QString protocol() const override { return QStringLiteral("TEST"); }
    QString title() const override { return name(); }
    bool usesTime() const override { return false; }
    // Reports that no sent value was kept.
    bool storeSentValue(const QVariant&) override { return false; }

private:
    QVariant m_value;
};

// Every override is empty or returns an empty value, so operation() sees only what OParameter
// itself does in process() and displayValue().
class PlainOParameter : public OParameter
{
public:
    QVariant value(bool) const override { return QVariant(); }
    void setValue(const QVariant&) override {}
    QString protocol() const override { return QString(); }
    QString title() const override { return name(); }
    void setArgument(const QVariant&) override {}
    QVariant argument() const override { return QVariant(); }
    void onUpdateNext(quint8) override {}
};

} // namespace

// Each private slot is one QTest case. A slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class TestParameters : public QObject
{
    Q_OBJECT

private slots:
    void flagStorageBounds();
    void flagStorageKeepsBitsOfRacingWriters();
    void parameterFlagsFromTwoThreads();
    void aliasCopies();
    void sharedAliasTables();
    void heldPropertiesReadLikeDynamicOnes_data();
    void heldPropertiesReadLikeDynamicOnes();
    void freshParameter();
    void ignoreAvary();
    void visibility();
    void typedValue();
    void alarmCheck_data();
    void alarmCheck();
    void alarmCheckEnumerated_data();
    void alarmCheckEnumerated();
    void alarmCheckOffAndNotControllable();
    void valueControlSwitch();
    void ownLimitWriteRechecksAlarm();
    void ownLimitWriteFromAnotherThread();
    void limitWriteToABusyThreadTimesOut();
    void referencedLimits();
    void duplicateAliasIsLogged();
    void floatDisplay_data();
    void floatDisplay();
    void aliasDisplay();
    void settableBounds_data();
    void settableBounds();
    void settableBaseLogsRefusal();
    void settableIpAddress_data();
    void settableIpAddress();
    void settableWithAliases();
    void settableValuePropertyIsARequest();
    void boundParameters();
    void unitParam();
    void operation();
    void blockOnlineAndAutoupdate();
};

// FlagStorage keeps 32 bits in one word. Indices outside 0..31 (32, -1, 40) are ignored on write
// and read back as false.
void TestParameters::flagStorageBounds()
{
    FlagStorage f;
    QCOMPARE(f.word(), 0u);
    f.setFlag(3, true);
    f.setFlag(31, true);
    QCOMPARE(f.word(), (1u << 3) | (1u << 31));
    // Out-of-range writes leave the word unchanged, still (1<<3)|(1<<31).
    f.setFlag(32, true);
    f.setFlag(-1, true);
    QCOMPARE(f.word(), (1u << 3) | (1u << 31));
    QVERIFY(!f.testFlag(40));
    QVERIFY(!f.testFlag(32));
    QVERIFY(f.testFlag(31));
    // setFlag returns true here, where bit 3 was set and is now cleared.
    QVERIFY(f.setFlag(3, false));
    QVERIFY(!f.testFlag(3));
    // The copy carries the word: with bit 3 cleared only bit 31 remains, 0x80000000.
    FlagStorage copy(f);
    QCOMPARE(copy.word(), 1u << 31);
}

// Eight threads each toggle only their own bit. If one writer's read-modify-write overwrote
// another's, a bit would be missing from the final word.
void TestParameters::flagStorageKeepsBitsOfRacingWriters()
{
    FlagStorage f;
    const int writers = 8;
    const int rounds = 200000;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&f, w] {
            // Even i sets the bit and odd i clears it; the last round, i = 199999, clears it, so
            // the explicit set after the loop decides the final state.
            for (int i = 0; i < rounds; ++i)
                f.setFlag(w, (i & 1) == 0);
            f.setFlag(w, true);
            f.setFlag(w + 16, true);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Bits 0..7 give 0xFF and bits 16..23 give 0x00FF0000; together they make 0x00FF00FF.
    QCOMPARE(f.word(), 0x00FF00FFu);
}

void TestParameters::parameterFlagsFromTwoThreads()
{
    PlainTParameter p;
    p.setControllable(true);
    // requested and autoupdate are written by other threads than the alarm bit.
    std::thread a([&p] {
        // The last round, i = 99999, is odd and writes false, hence the explicit true afterwards.
        for (int i = 0; i < 100000; ++i)
            p.setRequested((i & 1) == 0);
        p.setRequested(true);
    });
    std::thread b([&p] {
        for (int i = 0; i < 100000; ++i)
            p.setAvary((i & 1) == 0);
        p.setAvary(true);
    });
    a.join();
    b.join();
    QVERIFY(p.isRequested());
    QVERIFY(p.avary());
    // Controllable was set on this thread before the writers started, and their flag writes must
    // not drop it.
    QVERIFY(p.isControllable());
}

void TestParameters::aliasCopies()
{
    Alias a(QStringLiteral("on"));
    QVERIFY(a.isVisible());
    QVERIFY(!a.command().isValid());
    a.setCommand(0x21);
    QSignalSpy changed(&a, &Alias::visibleChanged);
    // visibleChanged fires only on a real change: two writes of false give one signal.
    a.setVisible(false);
    a.setVisible(false);
    QCOMPARE(changed.count(), 1);

    // A copy keeps text, visibility and command but not the QObject parent.
    Alias b(a);
    QCOMPARE(b.text(), QStringLiteral("on"));
    QVERIFY(!b.isVisible());
    QCOMPARE(b.command().toInt(), 0x21);
    QVERIFY(b.parent() == nullptr);
    QVERIFY(a == b);

    Alias c(QStringLiteral("off"));
    QVERIFY(c != a);
    c = a;
    QCOMPARE(c.text(), QStringLiteral("on"));
    QCOMPARE(c.command().toInt(), 0x21);
    // Assigning an alias that has no command replaces the command too, leaving it invalid.
    c = Alias(QStringLiteral("x"));
    QVERIFY(!c.command().isValid());

    PlainTParameter p;
    // addAlias stores the alias under key 1. aliasOf fills its out-argument and returns true when
    // the key exists.
    p.addAlias(1, a);
    Alias stored;
    QVERIFY(p.aliasOf(1, stored));
    QCOMPARE(stored.text(), QStringLiteral("on"));
    QVERIFY(!stored.isVisible());
    QCOMPARE(stored.command().toInt(), 0x21);
    // The hidden alias is left out of visibleAliases, while aliases() still maps key 1 to its
    // text.
    QVERIFY(p.visibleAliases().isEmpty());
    QCOMPARE(p.aliases().value(1), QStringLiteral("on"));

    // Invocable by name through the meta-object.
    QScopedPointer<QObject> made(Alias::staticMetaObject.newInstance(Q_ARG(QString, QStringLiteral("m")),
                                                                     Q_ARG(QObject*, nullptr)));
    // QMetaObject::newInstance returns null unless Alias has an invokable constructor matching
    // (QString, QObject*).
    QVERIFY(made);
    QCOMPARE(qobject_cast<Alias*>(made.data())->text(), QStringLiteral("m"));
}

void TestParameters::sharedAliasTables()
{
    // Builds the same two-entry table on a parameter, with the command and visibility of entry 1
    // as arguments, then calls shareAliases once the table is complete.
    auto describe = [](PlainTParameter& p, int command, bool visible) {
        p.addAlias(0, Alias(QStringLiteral("норма")));
        Alias alarm(QStringLiteral("авария"));
        alarm.setCommand(command);
        alarm.setVisible(visible);
        p.addAlias(1, alarm);
        p.shareAliases();
    };
    PlainTParameter a;
    PlainTParameter b;
    PlainTParameter otherCommand;
    PlainTParameter hidden;
    describe(a, 0x21, true);
    describe(b, 0x21, true);
    describe(otherCommand, 0x22, true);
    describe(hidden, 0x21, false);
    // Tables alike but for a command or the visibility stay apart.
    Alias alarm;
    QVERIFY(otherCommand.aliasOf(1, alarm));
    QCOMPARE(alarm.command().toInt(), 0x22);
    QVERIFY(a.aliasOf(1, alarm));
    QCOMPARE(alarm.command().toInt(), 0x21);
    QVERIFY(alarm.isVisible());
    // Alias 1 of hidden is invisible, so only key 0 is listed.
    QCOMPARE(hidden.visibleAliases().keys(), QList<int>{0});
    QCOMPARE(b.visibleAliases().keys(), (QList<int>{0, 1}));
    // A change to one parameter's table leaves the parameters that share it alone.
    a.addAlias(2, Alias(QStringLiteral("нет сигнала")));
    QCOMPARE(a.aliases().keys(), (QList<int>{0, 1, 2}));
    QCOMPARE(b.aliases().keys(), (QList<int>{0, 1}));
    // A parameter described after a gained key 2 still gets exactly two entries, so a's addition
    // stayed out of the table that b and c share.
    PlainTParameter c;
    describe(c, 0x21, true);
    QCOMPARE(c.aliases().keys(), (QList<int>{0, 1}));
    QCOMPARE(c.aliases().value(1), QStringLiteral("авария"));
}

// Every listed name must act like a Qt dynamic property on a parameter: invalid until written,
// read back with the type that was written, and removed by an invalid QVariant.
void TestParameters::heldPropertiesReadLikeDynamicOnes_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const char* name : {"minC_", "maxC_", "normal_", "severity_", "minCref", "display_format",
                             "display_hint", "precision", "subtractor", "multiplyer", "current_db_value"})
        QTest::newRow(name) << QByteArray(name);
}

void TestParameters::heldPropertiesReadLikeDynamicOnes()
{
    QFETCH(QByteArray, name);
    PlainTParameter p;
    QVERIFY(!p.property(name.constData()).isValid());
    p.setProperty(name.constData(), QStringLiteral("0.01"));
    QCOMPARE(p.property(name.constData()), QVariant(QStringLiteral("0.01")));
    p.setProperty(name.constData(), 3);
    QCOMPARE(p.property(name.constData()), QVariant(3));
    p.setProperty(name.constData(), QVariant());
    QVERIFY(!p.property(name.constData()).isValid());
}

void TestParameters::freshParameter()
{
    // Defaults: type 255 marks an unset type (alarmCheck expects no comparison for it),
    // displayName falls back to the name, and only the controllable flag starts true.
    PlainTParameter p;
    p.setName(QStringLiteral("temp"));
    QCOMPARE(p.type(), 255);
    QCOMPARE(p.displayName(), QStringLiteral("temp"));
    QVERIFY(p.block() == nullptr);
    QVERIFY(p.blockHash().isEmpty());
    QVERIFY(!p.avary());
    QVERIFY(!p.isVisible());
    QVERIFY(!p.ignoreAvary());
    QVERIFY(!p.isRequested());
    QVERIFY(!p.isAutoupdate());
    QVERIFY(!p.isControlled());
    QVERIFY(p.isControllable());
    // The kinds used across these tests: 1 for telemetry, 2 for settable, 3 for operations;
    // accessMode gives 0, 1 and 2 for the same three.
    QCOMPARE(p.parameterKind(), 1);
    QCOMPARE(p.accessMode(), 0);
    QCOMPARE(p.property("type").toInt(), 255);
    QVERIFY(p.property("enabled").toBool());
    p.setDisplayName(QStringLiteral("Temperature"));
    QCOMPARE(p.displayName(), QStringLiteral("Temperature"));

    TestBlock block;
    // blockHash reads the hash of the attached block and is empty while no block is attached.
    block.putHash(QByteArray("\x01\x02", 2));
    p.setBlock(&block);
    QCOMPARE(p.blockHash(), QByteArray("\x01\x02", 2));
}

void TestParameters::ignoreAvary()
{
    PlainTParameter p;
    QSignalSpy state(&p, &AParameter::parameterStateChanged);
    QSignalSpy updated(&p, &AParameter::updated);

    // Switching ignore on emits updated but no parameterStateChanged.
    p.setIgnoreAvary(true);
    QCOMPARE(state.count(), 0);
    QCOMPARE(updated.count(), 1);

    // While ignoring, the raw AvaryFlag is stored, yet avary() reports false and no state change
    // is announced.
    p.setAvary(true);
    QVERIFY(p.testFlag(AvaryFlag));
    QVERIFY(!p.avary());
    QCOMPARE(state.count(), 0);

    // Switching ignore off exposes the stored alarm as one AvaryChangedReason change carrying
    // true.
    p.setIgnoreAvary(false);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).value<ReasonType>(), AvaryChangedReason);
    QCOMPARE(state.at(0).at(1).toBool(), true);
    QCOMPARE(updated.count(), 2);

    p.setAvary(false);
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.at(1).at(1).toBool(), false);
    // A second false write is not a change and emits nothing.
    p.setAvary(false);
    QCOMPARE(state.count(), 2);

    p.setAvary(true);
    // refreshAvary re-announces the current state with AvaryRefreshReason even though nothing
    // changed.
    p.refreshAvary();
    QCOMPARE(state.last().at(0).value<ReasonType>(), AvaryRefreshReason);
    QCOMPARE(state.last().at(1).toBool(), true);
}

void TestParameters::visibility()
{
    PlainTParameter p;
    p.setVisible(true);
    QSignalSpy state(&p, &AParameter::parameterStateChanged);
    QSignalSpy updated(&p, &AParameter::updated);
    // Hiding emits a state change but no updated; showing emits both, so updated moves from 0 to
    // 1.
    p.setVisible(false);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).value<ReasonType>(), VisibleChangedReason);
    QCOMPARE(state.at(0).at(1).toBool(), false);
    QCOMPARE(updated.count(), 0);
    p.setVisible(true);
    QCOMPARE(state.count(), 2);
    QCOMPARE(updated.count(), 1);
    p.setVisible(true);
    QCOMPARE(state.count(), 2);
}

void TestParameters::typedValue()
{
    PlainTParameter p;
    // Type codes as these checks show them: 0 gives LongLong, 1 ULongLong, 2 a double, 3 the input
    // unchanged. An invalid input stays invalid for any type.
    p.setType(1);
    const QVariant u = p.toTypedValue(QStringLiteral("12"));
    QCOMPARE(int(u.userType()), int(QMetaType::ULongLong));
    QCOMPARE(u.toULongLong(), 12ull);
    p.setType(0);
    QCOMPARE(int(p.toTypedValue(QStringLiteral("-3")).userType()), int(QMetaType::LongLong));
    p.setType(2);
    QCOMPARE(p.toTypedValue(QStringLiteral("2.5")).toDouble(), 2.5);
    p.setType(3);
    QCOMPARE(p.toTypedValue(QStringLiteral("12")), QVariant(QStringLiteral("12")));
    QVERIFY(!p.toTypedValue(QVariant()).isValid());
}

void TestParameters::alarmCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("low");
    QTest::addColumn<QVariant>("high");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("alarm");

    // Limits come as strings or numbers. Both ends are inclusive: 10 and 20 pass with limits "10"
    // and "20".
    const QVariant none;
    const QVariant ten(QStringLiteral("10"));
    const QVariant twenty(QStringLiteral("20"));
    QTest::newRow("int at low") << 0 << ten << twenty << QVariant(10) << false;
    QTest::newRow("int at high") << 0 << ten << twenty << QVariant(20) << false;
    QTest::newRow("int below") << 0 << ten << twenty << QVariant(9) << true;
    QTest::newRow("int above") << 0 << ten << twenty << QVariant(21) << true;
    QTest::newRow("int negative") << 0 << QVariant(-5) << twenty << QVariant(-6) << true;
    // With only a high limit of 20, -1000 passes and 21 alarms, so a missing limit leaves that
    // side open.
    QTest::newRow("int only high, far below") << 0 << none << twenty << QVariant(-1000) << false;
    QTest::newRow("int only high, above") << 0 << none << twenty << QVariant(21) << true;
    QTest::newRow("int only low") << 0 << ten << none << QVariant(100000) << false;
    QTest::newRow("int no limits") << 0 << none << none << QVariant(7) << false;
    // A value that cannot be read as a number alarms, even with no limits set.
    QTest::newRow("int text value") << 0 << ten << twenty << QVariant(QStringLiteral("abc")) << true;
    QTest::newRow("int text value, no limits") << 0 << none << none << QVariant(QStringLiteral("abc")) << true;
    // A limit that is not a number is ignored: -50 passes although "x" is given as the low limit.
    QTest::newRow("int limit not a number") << 0 << QVariant(QStringLiteral("x")) << twenty << QVariant(-50) << false;
    QTest::newRow("uint in range") << 1 << ten << twenty << QVariant(15u) << false;
    // 4000000000 lies beyond the signed 32-bit range and must still compare as greater than 20.
    QTest::newRow("uint above") << 1 << ten << twenty << QVariant(4000000000u) << true;
    QTest::newRow("uint below") << 1 << ten << twenty << QVariant(3u) << true;
    QTest::newRow("float in range") << 2 << QVariant(QStringLiteral("1.5")) << QVariant(QStringLiteral("2.5"))
                                    << QVariant(2.5) << false;
    QTest::newRow("float above") << 2 << QVariant(QStringLiteral("1.5")) << QVariant(QStringLiteral("2.5"))
                                 << QVariant(2.51) << true;
    QTest::newRow("float below") << 2 << QVariant(QStringLiteral("1.5")) << QVariant(QStringLiteral("2.5"))
                                 << QVariant(1.49) << true;
    // Type 3 and the unset type 255 are never compared, so neither alarms whatever the limits.
    QTest::newRow("octets never compared") << 3 << ten << twenty << QVariant(QByteArray("zz")) << false;
    QTest::newRow("unset type never compared") << 255 << ten << twenty << QVariant(500) << false;
}

void TestParameters::alarmCheck()
{
    QFETCH(int, type);
    QFETCH(QVariant, low);
    QFETCH(QVariant, high);
    QFETCH(QVariant, value);
    QFETCH(bool, alarm);

    PlainTParameter p;
    p.setType(type);
    p.setValueControl(true);
    // Limits are set only when the row supplies them, so absent ones stay invalid.
    if (low.isValid())
        p.setMinControl(low);
    if (high.isValid())
        p.setMaxControl(high);
    p.setValue(value);
    ValueControlConfig check;
    // check evaluates the value against the limits and stores the outcome in the alarm flag.
    check.check(&p);
    QCOMPARE(p.avary(), alarm);
    // A second check of the same value announces nothing.
    QSignalSpy state(&p, &AParameter::parameterStateChanged);
    check.check(&p);
    QCOMPARE(state.count(), 0);
}

void TestParameters::alarmCheckEnumerated_data()
{
    // With aliases the parameter is enumerated: it alarms when the value differs from normal.
    // Without a normal, 0 is normal and any other value alarms, even 5, which has no alias.
    QTest::addColumn<QVariant>("normal");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("normal value") << QVariant(1) << 1 << false;
    QTest::newRow("other value") << QVariant(1) << 0 << true;
    QTest::newRow("no normal, value 0") << QVariant() << 0 << false;
    QTest::newRow("no normal, value 1") << QVariant() << 1 << true;
    QTest::newRow("no normal, value without alias") << QVariant() << 5 << true;
}

void TestParameters::alarmCheckEnumerated()
{
    QFETCH(QVariant, normal);
    QFETCH(int, value);
    QFETCH(bool, alarm);
    PlainTParameter p;
    p.setType(0);
    p.addAlias(0, Alias(QStringLiteral("off")));
    p.addAlias(1, Alias(QStringLiteral("on")));
    p.setValueControl(true);
    // Limits do not apply to an enumerated parameter.
    p.setMaxControl(QStringLiteral("-100"));
    if (normal.isValid())
        p.setNormal(normal);
    p.setValue(value);
    ValueControlConfig().check(&p);
    QCOMPARE(p.avary(), alarm);
}

void TestParameters::alarmCheckOffAndNotControllable()
{
    PlainTParameter p;
    p.setType(0);
    p.setValueControl(true);
    p.setMaxControl(5);
    p.setValue(9);
    ValueControlConfig check;
    check.check(&p);
    QVERIFY(p.avary());
    // With value control off, a new check clears the earlier alarm.
    p.setValueControl(false);
    check.check(&p);
    QVERIFY(!p.avary());

    PlainTParameter q;
    q.setType(0);
    q.setValueControl(true);
    q.setMaxControl(5);
    // For a non-controllable parameter minC and maxC read invalid although a maximum was written,
    // so 9 does not alarm.
    q.setControllable(false);
    q.setValue(9);
    QVERIFY(!q.minC().isValid());
    QVERIFY(!q.maxC().isValid());
    check.check(&q);
    QVERIFY(!q.avary());

    // A parameter with no type and no value has its alarm cleared by the check, and a null
    // parameter is accepted.
    PlainTParameter empty;
    empty.setValueControl(true);
    empty.setAvary(true);
    check.check(&empty);
    QVERIFY(!empty.avary());
    check.check(nullptr);
}

void TestParameters::valueControlSwitch()
{
    PlainTParameter p;
    // modified fires only when the control switch changes, updated on every call: the counts go
    // 1/1, 1/2, then 2/3.
    QSignalSpy modified(&p, &AParameter::modified);
    QSignalSpy updated(&p, &AParameter::updated);
    p.setValueControl(true);
    QCOMPARE(modified.count(), 1);
    QCOMPARE(updated.count(), 1);
    p.setValueControl(true);
    QCOMPARE(modified.count(), 1);
    QCOMPARE(updated.count(), 2);
    p.setValueControl(false);
    QCOMPARE(modified.count(), 2);
    QCOMPARE(updated.count(), 3);

    PlainTParameter q;
    // A non-controllable parameter ignores setValueControl entirely: no signals, and isControlled
    // stays false.
    q.setControllable(false);
    QSignalSpy qModified(&q, &AParameter::modified);
    QSignalSpy qUpdated(&q, &AParameter::updated);
    q.setValueControl(true);
    QCOMPARE(qModified.count(), 0);
    QCOMPARE(qUpdated.count(), 0);
    QVERIFY(!q.isControlled());

    QSignalSpy state(&p, &AParameter::parameterStateChanged);
    // Autoupdate announces one AutoupdateChangedReason change, and the repeated true write is
    // silent.
    p.setAutoupdate(true);
    p.setAutoupdate(true);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).value<ReasonType>(), AutoupdateChangedReason);
    QVERIFY(p.isAutoupdate());
}

void TestParameters::ownLimitWriteRechecksAlarm()
{
    TestBlock block;
    QSharedPointer<PlainTParameter> p(new PlainTParameter);
    p->setName(QStringLiteral("level"));
    p->setType(0);
    // In a block, writing a limit re-runs the alarm check at once, with no separate check call.
    block.add(p);
    p->setValueControl(true);
    p->setMinControl(10);
    p->setMaxControl(20);
    p->setValue(15);
    QVERIFY(!p->avary());

    QSignalSpy updated(p.data(), &AParameter::updated);
    // 15 lies within 10..20; lowering the maximum to 12 puts it out of range and emits one
    // updated.
    p->setMaxControl(12);
    QCOMPARE(updated.count(), 1);
    QVERIFY(p->avary());
    p->setMinControl(QVariant());
    p->setMaxControl(30);
    QVERIFY(!p->avary());
    p->setAvaryType(4);
    QCOMPARE(p->severity().toInt(), 4);
    // Four updated signals so far: max 12, min cleared, max 30, severity 4. Clearing the severity
    // adds none.
    QCOMPARE(updated.count(), 4);
    p->setAvaryType(QVariant());
    QCOMPARE(updated.count(), 4);

    QSharedPointer<PlainTParameter> e(new PlainTParameter);
    e->setType(0);
    e->addAlias(0, Alias(QStringLiteral("ok")));
    e->addAlias(1, Alias(QStringLiteral("fault")));
    block.add(e);
    e->setValueControl(true);
    e->setNormal(1);
    e->setValue(1);
    QVERIFY(!e->avary());
    // Moving the normal from 1 to 0 while the value stays 1 raises the alarm without any new
    // value.
    e->setNormal(0);
    QVERIFY(e->avary());
}

void TestParameters::ownLimitWriteFromAnotherThread()
{
    QThread owner;
    owner.start();
    auto* p = new PlainTParameter;
    p->setType(0);
    p->setValueControl(true);
    p->setValue(15);
    p->moveToThread(&owner);
    // QSignalSpy connects directly, so it records the emission from the owner thread, and the
    // count can be read right away.
    QSignalSpy updated(p, &AParameter::updated);

    // The write runs in the owner's thread; the caller waits for it.
    p->setMaxControl(12);
    QCOMPARE(p->property("maxC_").toInt(), 12);
    QCOMPARE(p->maxC().toInt(), 12);
    QCOMPARE(updated.count(), 1);
    ValueControlConfig().check(p);
    QVERIFY(p->avary());

    // Deletion is posted to the owner's event loop before it quits; wait allows it up to 10 s to
    // finish.
    p->deleteLater();
    owner.quit();
    QVERIFY(owner.wait(10000));
}

void TestParameters::limitWriteToABusyThreadTimesOut()
{
    QThread owner;
    owner.start();
    auto* p = new PlainTParameter;
    p->moveToThread(&owner);
    QSemaphore entered;
    QSemaphore release;
    // Queues a task that occupies the owner thread until release is released, so its event loop
    // cannot run the limit write.
    QMetaObject::invokeMethod(p, [&] {
        entered.release();
        release.acquire();
    });
    // Ensures the owner is already blocked before the write is attempted.
    entered.acquire();
    QSignalSpy updated(p, &AParameter::updated);
    // The cross-thread write waits at most 300 ms; with the owner busy it does not complete, so no
    // updated is seen. The setting is put back to 0 before the check.
    Setter::setTimeout(300);
    p->setMinControl(4);
    Setter::setTimeout(0);
    QCOMPARE(updated.count(), 0);
    // Frees the owner thread so its loop can run deleteLater and quit.
    release.release();
    p->deleteLater();
    owner.quit();
    QVERIFY(owner.wait(10000));
}

void TestParameters::referencedLimits()
{
    TestBlock block;
    QSharedPointer<PlainTParameter> p(new PlainTParameter);
    p->setName(QStringLiteral("voltage"));
    p->setType(0);
    QSharedPointer<UnitParam> limit(new UnitParam);
    limit->setName(QStringLiteral("voltage_max"));
    QSharedPointer<PlainTParameter> shown(new PlainTParameter);
    shown->setName(QStringLiteral("voltage_min"));
    block.add(p);
    block.add(limit);
    block.add(shown);

    // A reference without a block reads the own value.
    PlainTParameter loose;
    // Without a block the reference cannot resolve, so the own value 3 is read.
    loose.setMinControlRef(QStringLiteral("x"));
    loose.setMinControl(3);
    QCOMPARE(loose.minC().toInt(), 3);

    p->setMaxControlRef(QStringLiteral("voltage_max"));
    p->setMinControlRef(QStringLiteral("missing"));
    QCOMPARE(p->property("maxCref").toString(), QStringLiteral("voltage_max"));

    // Missing referenced parameter: invalid limit, the write lands in the own property.
    QVERIFY(!p->minC().isValid());
    // The write is kept in minC_, yet minC() stays invalid because the unresolved reference takes
    // precedence over the own value.
    p->setMinControl(7);
    QCOMPARE(p->property("minC_").toInt(), 7);
    QVERIFY(!p->minC().isValid());
    QVERIFY(p->isMinControlRefSettable());

    // Settable referenced parameter: the write is a new value for it.
    QSignalSpy pUpdated(p.data(), &AParameter::updated);
    // The settable referenced parameter receives 40 as its value, while p's own maxC_ stays unset
    // and p emits no updated.
    p->setMaxControl(40);
    QCOMPARE(limit->value(false).toInt(), 40);
    QCOMPARE(p->maxC().toInt(), 40);
    QVERIFY(!p->property("maxC_").isValid());
    QVERIFY(p->isMaxControlRefSettable());
    QCOMPARE(pUpdated.count(), 0);

    // Telemetry referenced parameter: its stored value is replaced.
    p->setMinControlRef(QStringLiteral("voltage_min"));
    // For a telemetry referenced parameter the stored value is written directly, and the reference
    // is reported as not settable.
    p->setMinControl(5);
    QCOMPARE(shown->value(false).toInt(), 5);
    QCOMPARE(p->minC().toInt(), 5);
    QVERIFY(!p->isMinControlRefSettable());
    QVERIFY(p->isNormalRefSettable());
}

void TestParameters::duplicateAliasIsLogged()
{
    LogCollector log;
    PlainTParameter p;
    p.addAlias(3, Alias(QStringLiteral("first")));
    // A second alias under an existing key is refused and the first text is kept. The log line
    // arrives asynchronously, so QTRY polls for up to 10 s.
    p.addAlias(3, Alias(QStringLiteral("second")));
    QCOMPARE(p.aliases().value(3), QStringLiteral("first"));
    QTRY_VERIFY_WITH_TIMEOUT(
        log.records().contains(QStringLiteral("TParameter::addAlias|Cannot add alias, key already exist")),
        10000);
}

void TestParameters::floatDisplay_data()
{
    // Each row pins the exact text: 0.002 at "2" shows "0", 0.0001 at "3" shows "1.000E-04",
    // 123456 at "2" shows "1.23E+05", and lower-case "e" still yields an upper-case "E".
    QTest::addColumn<double>("value");
    QTest::addColumn<QVariant>("precision");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("tiny as zero") << 0.002 << QVariant(QStringLiteral("2")) << "f" << "0";
    QTest::newRow("very small in exponent") << 0.0001 << QVariant(QStringLiteral("3")) << "f" << "1.000E-04";
    QTest::newRow("very small, exponent asked") << 0.0001 << QVariant(QStringLiteral("3")) << "E"
                                                << "1.000E-04";
    QTest::newRow("large in exponent") << 123456.0 << QVariant(QStringLiteral("2")) << "f" << "1.23E+05";
    QTest::newRow("trailing zeros") << 2.5 << QVariant(QStringLiteral("3")) << "f" << "2.50";
    QTest::newRow("three point zero") << 3.0 << QVariant(QStringLiteral("3")) << "" << "3.0";
    QTest::newRow("default precision") << 1.25 << QVariant() << "" << "1.25";
    QTest::newRow("exponent asked, lower case") << 1.5 << QVariant(QStringLiteral("2")) << "e" << "1.50E+00";
    QTest::newRow("whole number keeps its zeros") << 100.0 << QVariant(QStringLiteral("0")) << "f" << "100";
    QTest::newRow("negative decimals") << 1.5 << QVariant(QStringLiteral("-1")) << "f" << "1.50";
    QTest::newRow("zero") << 0.0 << QVariant(QStringLiteral("2")) << "f" << "0";
    QTest::newRow("negative") << -12.5 << QVariant(QStringLiteral("1")) << "f" << "-12.5";
}

void TestParameters::floatDisplay()
{
    QFETCH(double, value);
    QFETCH(QVariant, precision);
    QFETCH(QString, format);
    QFETCH(QString, text);
    PlainTParameter p;
    p.setType(2);
    // precision and display_format are set only when the row gives them, so the other rows use the
    // defaults.
    if (precision.isValid())
        p.setProperty("precision", precision);
    if (!format.isEmpty())
        p.setProperty("display_format", format);
    p.setValue(value);
    QCOMPARE(p.displayValue(), text);
    // The dvalue property must match displayValue().
    QCOMPARE(p.property("dvalue").toString(), text);
}

void TestParameters::aliasDisplay()
{
    PlainTParameter p;
    p.setType(0);
    // With no value the display text is null.
    QVERIFY(p.displayValue().isNull());
    p.addAlias(1, Alias(QStringLiteral("on")));
    p.setValue(1);
    QCOMPARE(p.displayValue(), QStringLiteral("on"));
    // displayValue(7) formats the given value rather than the stored one: 7 has no alias, so "7"
    // is shown until setDalias provides a fallback text.
    QCOMPARE(p.displayValue(7), QStringLiteral("7"));
    p.setDalias(QStringLiteral("unknown"));
    QCOMPARE(p.displayValue(7), QStringLiteral("unknown"));

    PlainTParameter h;
    h.setType(0);
    // With display_hint "d-2" the integer 5 is shown as "0.05".
    h.setProperty("display_hint", QStringLiteral("d-2"));
    h.setValue(5);
    QCOMPARE(h.displayValue(), QStringLiteral("0.05"));
    h.setType(6);
    h.setValue(QVariant());
    QVERIFY(h.displayValue().isNull());
}

void TestParameters::settableBounds_data()
{
    // The test sets min 20 and max 10, yet the rows accept 10..20 inclusive, so the bounds work as
    // a range whichever order they are given in. The text "15" passes and "abc" does not.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("10") << QVariant(10) << true;
    QTest::newRow("15") << QVariant(15) << true;
    QTest::newRow("20") << QVariant(20) << true;
    QTest::newRow("9") << QVariant(9) << false;
    QTest::newRow("21") << QVariant(21) << false;
    QTest::newRow("text 15") << QVariant(QStringLiteral("15")) << true;
    QTest::newRow("text abc") << QVariant(QStringLiteral("abc")) << false;
}

void TestParameters::settableBounds()
{
    QFETCH(QVariant, value);
    QFETCH(bool, valid);
    LogCollector log;
    UnitParam u;
    u.setMin(QStringLiteral("20"));
    u.setMax(QStringLiteral("10"));
    QCOMPARE(u.isValidValue(value), valid);
    QSignalSpy updated(&u, &AParameter::updated);
    // applyNewValue gives the same verdict as isValidValue and emits updated once only when the
    // value is accepted.
    QCOMPARE(u.applyNewValue(value), valid);
    QCOMPARE(updated.count(), valid ? 1 : 0);
    // Delivers queued log records before scanning them for a refusal message, which must not
    // appear.
    QCoreApplication::processEvents();
    for (const QString& r : log.records())
        QVERIFY2(!r.contains(QLatin1String("Can not set up")), qPrintable(r));

    // With only a maximum of 10, 1000 is still valid, so a lone bound does not restrict here.
    UnitParam onlyMax;
    onlyMax.setMax(10);
    QVERIFY(onlyMax.isValidValue(1000));
}

void TestParameters::settableBaseLogsRefusal()
{
    LogCollector log;
    PlainMParameter m;
    m.setType(0);
    m.setMin(20);
    m.setMax(10);
    QSignalSpy sent(&m, &MParameter::setNewValue);
    // Refused values emit no setNewValue; the refusal of 21 appears in the log.
    QVERIFY(!m.applyNewValue(21));
    QVERIFY(!m.applyNewValue(9));
    QCOMPARE(sent.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.records().contains(QStringLiteral("MParameter::setNewValueNext|Can not set up not valid value=21")),
        10000);
    // An accepted value is sent once through setNewValue, carrying the value 15.
    QVERIFY(m.applyNewValue(15));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), 15);
}

void TestParameters::settableIpAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("good") << "10.0.0.1" << true;
    QTest::newRow("three parts") << "10.0.0" << false;
    QTest::newRow("256") << "10.0.0.256" << false;
    QTest::newRow("empty part") << "10..0.1" << false;
    QTest::newRow("negative") << "-1.0.0.1" << false;
}

void TestParameters::settableIpAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    PlainMParameter m;
    // Type 4 validates a dotted address: four parts, each 0..255, none empty or negative.
    m.setType(4);
    QCOMPARE(m.isValidValue(text), valid);
}

void TestParameters::settableWithAliases()
{
    PlainMParameter m;
    m.setType(0);
    m.setMin(0);
    m.setMax(100);
    m.addAlias(0, Alias(QStringLiteral("off")));
    m.addAlias(1, Alias(QStringLiteral("on")));
    // With aliases only the alias keys are accepted: 2 is refused although it lies within 0..100.
    QVERIFY(m.isValidValue(1));
    QVERIFY(!m.isValidValue(2));
    QCOMPARE(m.parameterKind(), 2);
    QCOMPARE(m.accessMode(), 1);
    QVERIFY(m.isEnabled());
    m.setEnabled(false);
    QVERIFY(!m.isEnabled());
    QVERIFY(!m.property("enabled").toBool());
}

void TestParameters::settableValuePropertyIsARequest()
{
    PlainMParameter m;
    m.setType(0);
    m.setValue(3);
    QSignalSpy sent(&m, &MParameter::setNewValue);
    // Writing the "value" property of an MParameter sends setNewValue(8) and returns true, while
    // the stored value stays 3.
    QVERIFY(m.setProperty("value", 8));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), 8);
    QCOMPARE(m.property("value").toInt(), 3);

    UnitParam u;
    // A UnitParam stores the written property value directly.
    QVERIFY(u.setProperty("value", 8));
    QCOMPARE(u.property("value").toInt(), 8);
}

void TestParameters::boundParameters()
{
    PlainMParameter m;
    QSharedPointer<UnitParam> low(new UnitParam);
    low->setValue(4);
    // min() reads the current value of the bound parameter, 4.
    m.setMinParameter(low.data());
    QCOMPARE(m.min().toInt(), 4);
    QVERIFY(!m.max().isValid());
    // The bound parameters do not take part in the check.
    m.setMax(10);
    // 1 is below the bound 4 yet passes, since the bound parameter is left out of the check.
    QVERIFY(m.isValidValue(1));
    // A plain minimum replaces the bound parameter: min() reads 2.
    m.setMin(2);
    QCOMPARE(m.min().toInt(), 2);
    // The UnitParam is destroyed before the minimum is cleared; min() then reads invalid.
    low.reset();
    m.setMin(QVariant());
    QVERIFY(!m.min().isValid());
}

void TestParameters::unitParam()
{
    UnitParam u;
    QCOMPARE(u.type(), 0);
    QCOMPARE(u.protocol(), QString(""));
    QSignalSpy updated(&u, &AParameter::updated);
    QSignalSpy responsed(&u, &AParameter::responsed);
    // The same value twice gives one updated, and onUpdateNext answers with responsed(true).
    u.setNewValueNext(5);
    u.setNewValueNext(5);
    QCOMPARE(u.value(false).toInt(), 5);
    QCOMPARE(updated.count(), 1);
    u.onUpdateNext(10);
    QCOMPARE(responsed.count(), 1);
    QCOMPARE(responsed.at(0).at(0).toBool(), true);

    // Without a target, usesTime is false and nothing is stored. With a UnitParam target the sent
    // 9 becomes the target's value.
    QVERIFY(!u.usesTime());
    QVERIFY(!u.storeSentValue(3));
    UnitParam target;
    u.setTarget(&target);
    QVERIFY(u.usesTime());
    QVERIFY(u.storeSentValue(9));
    QCOMPARE(target.value(false).toInt(), 9);
    QObject plain;
    // A plain QObject target also makes storeSentValue return true.
    u.setTarget(&plain);
    QVERIFY(u.storeSentValue(9));
    u.setPropertyList({QStringLiteral("a")});
    QCOMPARE(u.propertyList(), QStringList{QStringLiteral("a")});

    // Needs an invokable default constructor; otherwise newInstance returns null.
    QScopedPointer<QObject> made(UnitParam::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<UnitParam*>(made.data()));
}

void TestParameters::operation()
{
    PlainOParameter o;
    o.setName(QStringLiteral("reset"));
    QCOMPARE(o.parameterKind(), 3);
    QCOMPARE(o.accessMode(), 2);
    // The display value is empty by default; once a display name is set, it is shown whatever
    // value is passed.
    QCOMPARE(o.displayValue(), QString());
    o.setDisplayName(QStringLiteral("Reset"));
    QCOMPARE(o.displayValue(5), QStringLiteral("Reset"));

    QStringList order;
    connect(&o, &AParameter::updateParameter, this, [&order](quint8 p) {
        order << QStringLiteral("update %1").arg(p);
    });
    connect(&o, &AParameter::updated, this, [&order] { order << QStringLiteral("updated"); });
    // process must emit updateParameter(0) before updated, as the recorded order shows.
    o.process();
    QCOMPARE(order, (QStringList{QStringLiteral("update 0"), QStringLiteral("updated")}));
}

void TestParameters::blockOnlineAndAutoupdate()
{
    LogCollector log;
    TestBlock block;
    QSharedPointer<PlainTParameter> a(new PlainTParameter);
    a->setName(QStringLiteral("a"));
    a->setId(3);
    a->setVisible(true);
    QSharedPointer<PlainTParameter> b(new PlainTParameter);
    b->setName(QStringLiteral("b"));
    block.add(a);
    block.add(b);
    block.addAutoupdate(a);
    block.addAutoupdate(b);

    // The block starts offline. autoupdateParameters(false) returns none of the registered
    // parameters, autoupdateParameters(true) one of the two.
    QVERIFY(!block.isOnline());
    QVERIFY(block.autoupdateParameters(false).isEmpty());
    QCOMPARE(block.autoupdateParameters(true).size(), 1);
    QCOMPARE(block.parameter(3), QSharedPointer<AParameter>(a));
    // Lookup is by id: a was given id 3, and no parameter has id 99.
    QVERIFY(block.parameter(99).isNull());

    // A response from a marks it responded and brings the block online.
    emit a->responsed(true);
    QVERIFY(a->isResponded());
    QVERIFY(block.isOnline());
    QCOMPARE(block.autoupdateParameters(false).size(), 1);

    // Going offline clears responded on a and logs the change once. A second offline call is not a
    // change, so the log gains no line.
    block.setOnline(false);
    QVERIFY(!a->isResponded());
    QVERIFY(!block.isOnline());
    QTRY_VERIFY_WITH_TIMEOUT(
        log.records().contains(
            QStringLiteral("ABlock::setOnline|Block changes device online status=OFFLINE. block=test block")),
        10000);
    const int lines = log.records().size();
    block.setOnline(false);
    QCoreApplication::processEvents();
    QCOMPARE(log.records().size(), lines);
}

QTEST_MAIN(TestParameters)
#include "tst_parameters.moc"
