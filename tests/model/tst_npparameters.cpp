/*
 * Tests the NP protocol parameters: NpTParameter for telemetry, NpOParameter for operations and
 * NpMParameter for settable values, plus the static helpers on NpParam. Most tests are
 * data-driven. A `_data` slot fills rows, and its partner fetches them, builds a fresh parameter,
 * feeds it read info, write info or properties, and checks the results. Read tests share
 * `addReadColumns`, `setUpRead` and `checkResponse`, so a telemetry row and a settable row are
 * checked the same way. The checks are the bytes a parameter keeps, the signals it emits
 * (`responsed`, `updated`, `updateParameter`, `setNewValue`, `parameterStateChanged`) and the text
 * it displays. A few tests add the parameters to a `TestBlock` to check alarms and limit
 * references across parameters.
 */
#include "model/codec/npvaluecodec.h"
#include "model/npmparameter.h"
#include "model/npoparameter.h"
#include "model/npparam.h"
#include "model/nptparameter.h"
#include "model/unitparam.h"
#include "model/valuecontrolconfig.h"

#include "logcollector.h"
#include "testblock.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using namespace qel_core::network;
using np::network::NpMParameter;
using np::network::NpOParameter;
using np::network::NpParam;
using np::network::NpTParameter;

namespace {

// Turns a hex digit string into raw bytes so rows can spell replies and commands compactly, e.g.
// "1005" gives the two bytes 0x10 0x05.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Builds an NpReadInfo from its three fields; the `records` test checks that a default one starts
// with position 0, length 0 and an empty header.
NpReadInfo readInfo(const QByteArray& header, int position, int length)
{
    NpReadInfo r;
    r.header = header;
    r.position = position;
    r.length = length;
    return r;
}

// Builds an NpWriteInfo with only the command text set; `sure`, `awaitAnswer` and `orCurrent` keep
// their defaults, which `records` expects to be 0.
NpWriteInfo writeInfo(const QString& command)
{
    NpWriteInfo w;
    w.command = command;
    return w;
}

// The columns of a read case: where the value stands, its format, the answer, whether the
// parameter takes it and the value bytes it keeps.
void addReadColumns()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("bytes");
}

// Gives the parameter the row's format and read information.
template <typename Parameter>
void setUpRead(Parameter& p)
{
    QFETCH(QByteArray, header);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(int, format);
    p.setFormat(format);
    p.setReadInfo(readInfo(header, position, length));
}

// Hands the row's answer to the parameter: taken or refused as the row says, told once by
// responsed, and the row's bytes kept.
template <typename Parameter>
void checkResponse(Parameter& p)
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, taken);
    QFETCH(QByteArray, bytes);
    // The spy is made before `setResponse` so the single `responsed` emission is caught; its first
    // argument must equal the accepted/refused result.
    QSignalSpy responsed(&p, &AParameter::responsed);
    QCOMPARE(p.setResponse(reply), taken);
    QCOMPARE(responsed.count(), 1);
    QCOMPARE(responsed.at(0).at(0).toBool(), taken);
    QCOMPARE(p.lastBytes(), bytes);
}

} // namespace

// Qt Test fixture; each private slot is one test, and a slot named with `_data` supplies the rows
// for the slot of the same name without it.
class TestNpParameters : public QObject
{
    Q_OBJECT

private slots:
    void npParamCast();
    void madeByName();
    void records();
    void trimNumberText_data();
    void trimNumberText();
    void bits();
    void telemetryRead_data();
    void telemetryRead();
    void telemetrySameValue();
    void telemetryScaling();
    void telemetryDisplay_data();
    void telemetryDisplay();
    void telemetryMask_data();
    void telemetryMask();
    void telemetryLimits();
    void telemetryRequests();
    void telemetryAlarmThroughBlock();
    void operationCommand_data();
    void operationCommand();
    void operationBehaviour();
    void templateNormalised_data();
    void templateNormalised();
    void commandTemplate_data();
    void commandTemplate();
    void timeWord();
    void applyNewValue_data();
    void applyNewValue();
    void refusedWritesAreLogged();
    void settableRead_data();
    void settableRead();
    void settablePrecision_data();
    void settablePrecision();
    void settableDisplay();
    void settableMisc();
    void limitWriteReachesSettableReference();
    void valueReadWhileAnswersArrive();
    void scaledValuesComparedAsReals_data();
    void scaledValuesComparedAsReals();
};

void TestNpParameters::npParamCast()
{
    // NpTParameter, NpOParameter and NpMParameter must all cast to NpParam through Qt's
    // meta-object system, while UnitParam must not. Code that uses `qobject_cast<NpParam*>` to
    // find NP parameters relies on this split.
    NpTParameter t;
    NpOParameter o;
    NpMParameter m;
    UnitParam u;
    const QList<QObject*> nps {&t, &o, &m};
    for (QObject* object : nps) {
        QVERIFY(object->qt_metacast("NpParam") != nullptr);
        QVERIFY(qobject_cast<NpParam*>(object) != nullptr);
    }
    // The cast must also land on the same NpParam subobject a static cast gives, so pointer
    // identity holds under multiple inheritance.
    QCOMPARE(qobject_cast<NpParam*>(static_cast<QObject*>(&t)), static_cast<NpParam*>(&t));
    QCOMPARE(qobject_cast<NpParam*>(static_cast<QObject*>(&m)), static_cast<NpParam*>(&m));
    QVERIFY(u.qt_metacast("NpParam") == nullptr);
    QVERIFY(qobject_cast<NpParam*>(&u) == nullptr);
    QCOMPARE(t.protocol(), QStringLiteral("NP"));
    QCOMPARE(o.protocol(), QStringLiteral("NP"));
    QCOMPARE(m.protocol(), QStringLiteral("NP"));
}

void TestNpParameters::madeByName()
{
    // Every NP class must be creatable by name through `QMetaObject::newInstance`, both with no
    // arguments and with a parent. This needs invokable constructors of both kinds.
    const QList<const QMetaObject*> classes {&NpTParameter::staticMetaObject, &NpOParameter::staticMetaObject,
                                             &NpMParameter::staticMetaObject};
    QObject parent;
    for (const QMetaObject* mo : classes) {
        // The parentless instance is owned by the scoped pointer; the parented one is deleted with
        // `parent` when the loop's scope ends.
        QScopedPointer<QObject> plain(mo->newInstance());
        QVERIFY2(plain, mo->className());
        QObject* child = mo->newInstance(Q_ARG(QObject*, &parent));
        QVERIFY2(child, mo->className());
        QCOMPARE(child->parent(), &parent);
    }
    // NpReadInfo must be registered as a meta type so it can travel in properties and queued
    // signals.
    QCOMPARE(QMetaType::type("NpReadInfo") != QMetaType::UnknownType || qMetaTypeId<NpReadInfo>() > 0, true);
}

void TestNpParameters::records()
{
    NpReadInfo r;
    QCOMPARE(r.position, 0);
    QCOMPARE(r.length, 0);
    QVERIFY(r.header.isEmpty());
    NpReadInfo s = readInfo(hex("050a1f"), 2, 3);
    NpReadInfo copy(s);
    QCOMPARE(copy.header, hex("050a1f"));
    QCOMPARE(copy.position, 2);
    QCOMPARE(copy.length, 3);
    r = s;
    QCOMPARE(r.header, s.header);
    NpWriteInfo w;
    QVERIFY(w.command.isEmpty());
    // The flags are compared as ints so the test does not depend on their declared type.
    QCOMPARE(int(w.sure), 0);
    QCOMPARE(int(w.awaitAnswer), 0);
    QCOMPARE(int(w.orCurrent), 0);
}

void TestNpParameters::trimNumberText_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Leading zeros are dropped but one digit is kept before the point. Trailing decimal zeros go
    // only when leading zeros were removed ("7.500" stays, "007.500" becomes "7.5"), and a bare
    // trailing point gets ".0".
    QTest::newRow("007.500") << "007.500" << "7.5";
    QTest::newRow("000") << "000" << "0";
    QTest::newRow("00.50") << "00.50" << "0.5";
    QTest::newRow("0012.") << "0012." << "12.0";
    QTest::newRow("100") << "100" << "100";
    QTest::newRow("7.500") << "7.500" << "7.500";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("0100 stays one hundred") << "0100" << "100";
    // Trailing NUL characters, as left by fixed-width text fields, are stripped before trimming:
    // "012.50" plus two NULs gives "12.5".
    QTest::newRow("trailing NULs") << QString("012.50") + QChar(0) + QChar(0) << "12.5";
}

void TestNpParameters::trimNumberText()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(NpParam::trimNumberText(in), out);
}

void TestNpParameters::bits()
{
    // Bit 31 of 0x80000000 must be readable, so the test works on the full 32-bit word.
    QVERIFY(NpParam::testBit(0x80000000, 31));
    // Index 32 is out of range: `testBit` reports false even for -1, whose bits are all set.
    QVERIFY(!NpParam::testBit(-1, 32));
    QVERIFY(NpParam::testBit(5, 2));
    QCOMPARE(int(NpParam::setBit(0x00, 7, true)), 0x80);
    QCOMPARE(int(NpParam::setBit(0xFF, 0, false)), 0xFE);
    // Setting bit 8 of a byte is out of range and yields 0 instead of 0x1FF.
    QCOMPARE(int(NpParam::setBit(0xFF, 8, true)), 0);
}

void TestNpParameters::telemetryRead_data()
{
    addReadColumns();
    QTest::addColumn<QVariant>("value");

    // An empty header makes a telemetry parameter refuse every reply; settableRead shows
    // NpMParameter does the opposite.
    QTest::newRow("empty header refuses") << QByteArray() << 0 << 1 << 0 << hex("0102") << false << QByteArray()
                                          << QVariant();
    QTest::newRow("header missing") << hex("10") << 1 << 1 << 0 << hex("2007") << false << QByteArray()
                                    << QVariant();
    // Header 0x10 starts the reply and position 3 picks index 3, so of 10 00 00 07 the byte 0x07
    // is kept and decodes to 7.
    QTest::newRow("last byte") << hex("10") << 3 << 1 << 0 << hex("10000007") << true << hex("07") << QVariant(7);
    // The same read needs index 3, but a three-byte reply ends at index 2, so it is refused.
    QTest::newRow("too short") << hex("10") << 3 << 1 << 0 << hex("100000") << false << QByteArray()
                               << QVariant();
    // The header need not be the reply's first byte. In 11 20 33 the header 0x20 sits at index 1,
    // and the value byte kept is 0x33.
    QTest::newRow("header anywhere") << hex("20") << 2 << 1 << 0 << hex("112033") << true << hex("33")
                                     << QVariant(0x33);
    // With position 1 and length 2, the reply 10 34 12 00 99 yields exactly 34 12; the bytes after
    // the length are dropped.
    QTest::newRow("cut to length") << hex("10") << 1 << 2 << 15 << hex("1034120099") << true << hex("3412")
                                   << QVariant();
    // For format 21 the value is four bytes long even though length says 1, and 34 12 00 f0 must
    // read as "-0001234".
    QTest::newRow("sbcd0 takes 4 whatever the length")
        << hex("10") << 1 << 1 << 21 << hex("10341200f0") << true << hex("341200f0")
        << QVariant(QStringLiteral("-0001234"));
    QTest::newRow("sbcd0 with 3 bytes refused") << hex("10") << 1 << 1 << 21 << hex("10341200") << false
                                                << QByteArray() << QVariant();
    // Row names give the width each format needs: format 2 takes one byte, format 8 two, and
    // format 7 refuses when only one byte follows the header.
    QTest::newRow("nbcd is one byte") << hex("10") << 1 << 1 << 2 << hex("1012") << true << hex("12")
                                      << QVariant();
    QTest::newRow("nbcdxx.xx takes two") << hex("10") << 1 << 1 << 8 << hex("101234") << true << hex("1234")
                                         << QVariant();
    QTest::newRow("bcdxx.xx with one byte refused") << hex("10") << 1 << 1 << 7 << hex("1012") << false
                                                    << QByteArray() << QVariant();
    QTest::newRow("negative position refused") << hex("10") << -1 << 1 << 0 << hex("1012") << false
                                               << QByteArray() << QVariant();
}

void TestNpParameters::telemetryRead()
{
    QFETCH(int, length);
    QFETCH(int, format);
    QFETCH(bool, taken);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, value);

    NpTParameter p;
    setUpRead(p);
    QSignalSpy updated(&p, &AParameter::updated);
    checkResponse(p);
    // `checkResponse` may have failed inside its own QCOMPARE; without this return the test would
    // go on with a half-fed parameter.
    if (QTest::currentTestFailed())
        return;
    // `updated` fires only when a reply is taken; a refused reply must leave the value invalid.
    QCOMPARE(updated.count(), taken ? 1 : 0);
    if (!taken) {
        QVERIFY(!p.value(false).isValid());
        return;
    }
    // The expected value comes from the codec itself, using the length the format really needs
    // (four bytes for format 21, whatever `length` says). The test therefore checks that the
    // parameter and the codec agree on width and decoding.
    const int n = NpValueCodec::valueLength(format, length);
    QCOMPARE(p.value(false), NpValueCodec::decode(bytes, format, n, 255));
    if (value.isValid())
        QCOMPARE(p.value(false).toString(), value.toString());
}

void TestNpParameters::telemetrySameValue()
{
    NpTParameter p;
    p.setReadInfo(readInfo(hex("10"), 1, 1));
    // The first answer stores 5; the spies start after it so they see only the repeated identical
    // answer.
    QVERIFY(p.setResponse(hex("1005")));
    QSignalSpy responsed(&p, &AParameter::responsed);
    QSignalSpy updated(&p, &AParameter::updated);
    // A repeat of the same answer is still acknowledged by `responsed` but causes no `updated`, so
    // views are not refreshed for unchanged data.
    QVERIFY(p.setResponse(hex("1005")));
    QCOMPARE(responsed.count(), 1);
    QCOMPARE(updated.count(), 0);
    // A refused answer keeps the value and the bytes.
    QVERIFY(!p.setResponse(hex("10")));
    QCOMPARE(p.value(false).toInt(), 5);
    QCOMPARE(p.lastBytes(), hex("05"));
}

void TestNpParameters::telemetryScaling()
{
    NpTParameter p;
    p.setType(0);
    p.setValue(300);
    QCOMPARE(p.dataType(), 0);
    QCOMPARE(p.value(true), QVariant(300));
    // Multiplyer and subtractor are set as text properties; once both are set, the scaled value
    // becomes a double and `dataType` moves from 0 to 2.
    p.setProperty("subtractor", QStringLiteral("100"));
    p.setProperty("multiplyer", QStringLiteral("0.5"));
    QCOMPARE(p.dataType(), 2);
    QCOMPARE(int(p.value(true).userType()), int(QMetaType::Double));
    // (300 − 100) × 0.5 = 100.0, while `value(false)` still gives the raw 300.
    QCOMPARE(p.value(true).toDouble(), 100.0);
    QCOMPARE(p.value(false).toInt(), 300);

    NpTParameter s;
    s.setType(0);
    // A subtractor alone keeps `dataType` 0 and still scales: 15 − 10 = 5.
    s.setProperty("subtractor", QStringLiteral("10"));
    s.setValue(15);
    QCOMPARE(s.dataType(), 0);
    QCOMPARE(s.value(true).toDouble(), 5.0);

    NpTParameter none;
    none.setType(2);
    // With type 2 and no value ever set, the scaled value is invalid, not 0.
    QVERIFY(!none.value(true).isValid());
}

void TestNpParameters::telemetryDisplay_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<QString>("multiplyer");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<QString>("displayFormat");
    QTest::addColumn<QString>("text");

    // Without a precision, a multiplyer of 0.1 shows one decimal: 125 × 0.1 = 12.5. A scaled zero
    // shows as "0", not "0.0".
    QTest::newRow("scaled, one decimal by default") << 0 << 0 << QVariant(125) << "0.1" << "" << "" << "12.5";
    QTest::newRow("scaled zero") << 0 << 0 << QVariant(0) << "0.1" << "" << "" << "0";
    // The row names tie decimals to the format when no precision is given: format 5 shows two,
    // format 23 four and format 24 six.
    QTest::newRow("bcd.xx two decimals") << 2 << 5 << QVariant(0.5) << "" << "" << "" << "0.50";
    QTest::newRow("sbcd4 four decimals") << 2 << 23 << QVariant(1.5) << "" << "" << "" << "1.5000";
    QTest::newRow("sbcd6 six decimals") << 2 << 24 << QVariant(1.5) << "" << "" << "" << "1.500000";
    // An explicit precision overrides the format's default: format 24 with precision 1 shows
    // "1.5", not "1.500000".
    QTest::newRow("precision wins") << 2 << 24 << QVariant(1.5) << "" << "1" << "" << "1.5";
    // Format 11 displays in exponent form with the given precision: 5000.0 with precision 2 gives
    // "5.00E+03".
    QTest::newRow("exponent format") << 2 << 11 << QVariant(5000.0) << "" << "2" << "" << "5.00E+03";
    // Only an upper-case "E" in `display_format` asks for exponent form; a lower-case "e" leaves
    // the plain "1.5".
    QTest::newRow("exponent asked") << 2 << 3 << QVariant(1.5) << "" << "1" << "E" << "1.5E+00";
    QTest::newRow("lower-case e is not asked") << 2 << 3 << QVariant(1.5) << "" << "1" << "e" << "1.5";
    QTest::newRow("no trailing zeros removed") << 2 << 7 << QVariant(12.0) << "" << "" << "" << "12.00";
    QTest::newRow("unscaled integer") << 0 << 0 << QVariant(42) << "" << "" << "" << "42";
    // A parameter never given a value displays an empty string.
    QTest::newRow("not read yet") << 2 << 7 << QVariant() << "" << "" << "" << "";
}

void TestNpParameters::telemetryDisplay()
{
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(QVariant, raw);
    QFETCH(QString, multiplyer);
    QFETCH(QString, precision);
    QFETCH(QString, displayFormat);
    QFETCH(QString, text);

    NpTParameter p;
    p.setType(type);
    p.setFormat(format);
    if (!multiplyer.isEmpty())
        p.setProperty("multiplyer", multiplyer);
    if (!precision.isEmpty())
        p.setProperty("precision", precision);
    if (!displayFormat.isEmpty())
        p.setProperty("display_format", displayFormat);
    p.setValue(raw);
    QCOMPARE(p.displayValue(), text);
}

void TestNpParameters::telemetryMask_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("mask");
    // For format 9 the mask text is read left to right from bit 31 down. 'X' or 'x' sets a bit,
    // and in the third row '1' sets one too, giving 0xC0000000. 'o' or '0' leaves a bit clear.
    QTest::newRow("X") << 9 << "X" << 0x80000000u;
    QTest::newRow("empty") << 9 << "" << 0u;
    QTest::newRow("1x then zeros") << 9 << QString("1x") + QString(30, QLatin1Char('0')) << 0xC0000000u;
    QTest::newRow("last of 32") << 9 << QString(31, QLatin1Char('o')) + "x" << 1u;
    // Only the first 32 characters count: 32 'o's followed by "XXXX" leave the mask at 0.
    QTest::newRow("cut to 32") << 9 << QString(32, QLatin1Char('o')) + "XXXX" << 0u;
    QTest::newRow("low byte") << 9 << "ooooooooooooooooooooooooXXXXXXXX" << 0xFFu;
    // With any other format the text is ignored, and this row expects the mask to read 255.
    QTest::newRow("other format ignores") << 0 << "X" << 255u;
}

void TestNpParameters::telemetryMask()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(quint32, mask);
    NpTParameter p;
    p.setFormat(format);
    p.setMask(text);
    QCOMPARE(p.mask(), mask);
    // NpMParameter must parse masks exactly like NpTParameter, so both are checked against the
    // same row.
    NpMParameter m;
    m.setFormat(format);
    m.setMask(text);
    QCOMPARE(m.mask(), mask);
}

void TestNpParameters::telemetryLimits()
{
    NpTParameter p;
    // Format 9 has no limits, so both properties are invalid; other formats expose their own
    // range.
    p.setFormat(9);
    QVERIFY(!p.property("min_limit").isValid());
    QVERIFY(!p.property("max_limit").isValid());
    p.setFormat(3);
    QCOMPARE(p.property("min_limit"), QVariant(0));
    QCOMPARE(p.property("max_limit").toDouble(), 9.9);
    p.setFormat(15);
    // The upper limit of format 15 is reported as a hex text, since it does not fit a signed
    // integer.
    QCOMPARE(p.property("max_limit").toString(), QStringLiteral("0xFFFFFFFFFFFFFFFF"));
    p.setFormat(52);
    QCOMPARE(p.property("min_limit").toInt(), -128);
    // Read-only: a write changes nothing and makes no dynamic property.
    QVERIFY(!p.setProperty("min_limit", QStringLiteral("5")));
    QCOMPARE(p.property("min_limit").toInt(), -128);
    QVERIFY(!p.dynamicPropertyNames().contains("min_limit"));
}

void TestNpParameters::telemetryRequests()
{
    NpTParameter p;
    p.setReadInfo(readInfo(hex("80"), 0, 1));
    QCOMPARE(p.header(), hex("80"));
    QCOMPARE(p.property("header").toByteArray(), hex("80"));
    QVERIFY(p.writeInfo().command.isEmpty());
    p.setWriteInfo(writeInfo(QStringLiteral("1,2")));
    // A telemetry parameter ignores write info, so its command stays empty.
    QVERIFY(p.writeInfo().command.isEmpty());
    QSignalSpy update(&p, &AParameter::updateParameter);
    // `onUpdateNext` asks for an update whether or not the parameter is marked requested: three
    // calls give three `updateParameter` signals.
    p.onUpdateNext(3);
    p.setRequested(true);
    p.onUpdateNext(3);
    p.onUpdateNext();
    QCOMPARE(update.count(), 3);
    // Called with no argument, `onUpdateNext` passes 10 as the signal's first argument.
    QCOMPARE(int(update.at(2).at(0).value<quint8>()), 10);
    QVERIFY(p.isRequested());
    // Telemetry reports kind 1 and access mode 0; settableMisc expects 2 and 1 for NpMParameter.
    QCOMPARE(p.parameterKind(), 1);
    QCOMPARE(p.accessMode(), 0);
}

void TestNpParameters::telemetryAlarmThroughBlock()
{
    TestBlock block;
    QSharedPointer<NpTParameter> p(new NpTParameter);
    p->setName(QStringLiteral("u"));
    p->setType(0);
    p->setReadInfo(readInfo(hex("10"), 1, 1));
    p->setProperty("multiplyer", QStringLiteral("0.5"));
    block.add(p);
    // Control is switched on only after the parameter joins the block, so the check runs with the
    // block's context.
    p->setValueControl(true);
    p->setMinControl(QStringLiteral("10"));
    p->setMaxControl(QStringLiteral("20"));
    QSignalSpy state(p.data(), &AParameter::parameterStateChanged);
    // Alarm limits compare against the scaled value: 0x1e is 30, times 0.5 gives 15, which is
    // inside 10..20.
    QVERIFY(p->setResponse(hex("101e"))); // 30 * 0.5 = 15: in range
    QVERIFY(!p->avary());
    QVERIFY(p->setResponse(hex("1050"))); // 80 * 0.5 = 40: out of range
    QVERIFY(p->avary());
    // Only the change from normal to alarm emits `parameterStateChanged`; the first in-range
    // answer caused none.
    QCOMPARE(state.count(), 1);
    QVERIFY(p->isResponded());
    // A new own limit re-runs the check at once.
    p->setMaxControl(QStringLiteral("50"));
    QVERIFY(!p->avary());
    QCOMPARE(state.count(), 2);
}

void TestNpParameters::operationCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("bytes");
    // Each comma part is parsed in C style: "5" is decimal, "0x1A" hex and "010" octal, giving 8.
    // Each is stored back as lower-case 0x text and sent as one byte.
    QTest::newRow("bases") << "5,0x1A,010" << "0x5,0x1a,0x8" << hex("051a08");
    QTest::newRow("empty") << "" << "0x0" << hex("00");
    QTest::newRow("not a number") << "ab" << "0x0" << hex("00");
    // Operation bytes are clamped to 0xff, not masked: 0x1FF becomes 0xff in both the stored text
    // and the bytes.
    QTest::newRow("above 255") << "0x1FF" << "0xff" << hex("ff");
    // An empty part between commas is kept as 0x0 here; templateNormalised shows NpMParameter
    // drops such parts.
    QTest::newRow("empty part kept") << "1,,2" << "0x1,0x0,0x2" << hex("010002");
}

void TestNpParameters::operationCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, stored);
    QFETCH(QByteArray, bytes);
    NpOParameter o;
    NpWriteInfo w = writeInfo(command);
    w.sure = 1;
    o.setWriteInfo(w);
    QCOMPARE(o.writeInfo().command, stored);
    QCOMPARE(int(o.writeInfo().sure), 1);
    QCOMPARE(o.commandBytes(), bytes);
    // For an operation, header, value and argument all report the normalised command text, so
    // whatever displays or sends the parameter sees the same string.
    QCOMPARE(o.header(), stored.toLatin1());
    QCOMPARE(o.property("header").toByteArray(), stored.toLatin1());
    QCOMPARE(o.value(true).toString(), stored);
    QCOMPARE(o.value(false).toString(), stored);
    QCOMPARE(o.argument().toString(), stored);
}

void TestNpParameters::operationBehaviour()
{
    NpOParameter o;
    QSignalSpy responsed(&o, &AParameter::responsed);
    QSignalSpy update(&o, &AParameter::updateParameter);
    // An operation has nothing to read: an update request is answered at once with
    // `responsed(true)` and no `updateParameter`.
    o.onUpdateNext(10);
    QCOMPARE(responsed.count(), 1);
    QVERIFY(responsed.at(0).at(0).toBool());
    QCOMPARE(update.count(), 0);
    QVERIFY(!o.setResponse(hex("01")));
    // Read info is ignored, so the header stays empty and every reply is refused.
    o.setReadInfo(readInfo(hex("10"), 1, 1));
    QVERIFY(o.readInfo().header.isEmpty());
    // `process` is what asks for sending: it emits `updateParameter` with 0 as its first argument.
    o.process();
    QCOMPARE(update.count(), 1);
    QCOMPARE(int(update.at(0).at(0).value<quint8>()), 0);
}

void TestNpParameters::templateNormalised_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Write templates for settable parameters are normalised to lower-case 0x numbers, while `#`
    // placeholders keep their spelling.
    QTest::newRow("capitals") << "0X10,#VALUE,0X0D" << "0x10,#VALUE,0xd";
    QTest::newRow("decimal and octal") << "16,010" << "0x10,0x8";
    // Unlike operations, empty parts, including a trailing one, are dropped from the template.
    QTest::newRow("empty parts dropped") << "1,,#TIME_HI,#TIME_LO," << "0x1,#TIME_HI,#TIME_LO";
    QTest::newRow("bracketed kept") << "(ABC),0x01" << "(ABC),0x1";
    // Normalising does not clamp: 0x1FF stays "0x1ff" in the stored text. commandTemplate shows it
    // is sent as the single byte 0xff.
    QTest::newRow("not cut to 8 bits") << "0x1FF" << "0x1ff";
    QTest::newRow("not a number") << "zz" << "0x0";
}

void TestNpParameters::templateNormalised()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    NpMParameter m;
    m.setWriteInfo(writeInfo(in));
    QCOMPARE(m.writeInfo().command, out);
}

void TestNpParameters::commandTemplate_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("bytes");
    // `#VALUE` is replaced by all value bytes in order; 10,#VALUE,0D with 01 f4 gives 10 01 f4 0d.
    QTest::newRow("two value bytes") << "0x10,#VALUE,0x0D" << hex("01f4") << hex("1001f40d");
    QTest::newRow("one value byte") << "0x05,#VALUE" << hex("2a") << hex("052a");
    // With no value bytes, `#VALUE` vanishes and only the fixed bytes remain.
    QTest::newRow("no value bytes") << "0x05,#VALUE" << QByteArray() << hex("05");
    // Each `#VALUE` is expanded, so a template may repeat the value.
    QTest::newRow("value twice") << "#VALUE,0x00,#VALUE" << hex("0a") << hex("0a000a");
    // Before any sent value is stored, `#TIME`, `#TIME_HI` and `#TIME_LO` each give 0x00.
    QTest::newRow("time without sent value") << "0x01,#TIME" << hex("00") << hex("0100");
    QTest::newRow("time halves") << "#TIME_HI,#TIME_LO" << hex("00") << hex("0000");
    // A bracketed part gives one 0x00 byte in the built command.
    QTest::newRow("bracketed part") << "(ABC),#VALUE" << hex("07") << hex("0007");
    QTest::newRow("part above a byte") << "0x1FF,#VALUE" << hex("07") << hex("ff07");
}

void TestNpParameters::commandTemplate()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, bytes);
    NpMParameter m;
    m.setWriteInfo(writeInfo(command));
    QCOMPARE(m.buildCommand(value), bytes);
}

void TestNpParameters::timeWord()
{
    NpMParameter m;
    m.setWriteInfo(writeInfo(QStringLiteral("#TIME_HI,#TIME_LO,#TIME,#VALUE")));
    // `usesTime` is true once any time placeholder is in the template.
    QVERIFY(m.usesTime());
    // `storeSentValue` reports a change: it returns true for a new value and false for a repeat of
    // the same one.
    QVERIFY(m.storeSentValue(0x51234));
    QVERIFY(!m.storeSentValue(0x51234));
    // From 0x51234, `#TIME_HI` gives 0x12 and `#TIME_LO` gives 0x34. `#TIME` also gives 0x34 here,
    // and the value adds 09, making 12 34 34 09.
    QCOMPARE(m.buildCommand(hex("09")), hex("12343409"));

    NpMParameter plain;
    plain.setWriteInfo(writeInfo(QStringLiteral("0x01,#VALUE")));
    QVERIFY(!plain.usesTime());
}

void TestNpParameters::applyNewValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantMap>("setup");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("bytes");

    const QString tpl = QStringLiteral("0x10,#VALUE,0x0D");
    const QVariantMap none;
    // Each row sets type, format and read length, applies the setup, writes one value, and expects
    // either refusal or exactly these command bytes around the template 10,#VALUE,0D.
    QTest::newRow("plain byte") << 0 << 0 << 1 << tpl << none << QVariant(244) << true << hex("10f40d");
    // Row names give the byte order: format 16 sends 500 high byte first (01 f4), format 15 low
    // byte first (f4 01).
    QTest::newRow("hmulti two bytes") << 1 << 16 << 2 << tpl << none << QVariant(500) << true << hex("1001f40d");
    QTest::newRow("lmulti two bytes") << 1 << 15 << 2 << tpl << none << QVariant(500) << true << hex("10f4010d");
    // A write undoes the display scaling. 7 ÷ 0.5 = 14 gives 0x0e, a subtractor adds back (20 + 5
    // = 25, 0x19), and both together give 7 ÷ 0.5 + 5 = 19, 0x13.
    QTest::newRow("multiplyer 0.5") << 0 << 0 << 1 << tpl << QVariantMap {{"multiplyer", "0.5"}} << QVariant(7)
                                    << true << hex("100e0d");
    // Halves round away from zero: 2.5 ÷ 1 sends 3.
    QTest::newRow("halves round up") << 0 << 0 << 1 << tpl << QVariantMap {{"multiplyer", "1"}} << QVariant(2.5)
                                     << true << hex("10030d");
    QTest::newRow("subtractor") << 0 << 0 << 1 << tpl << QVariantMap {{"subtractor", "5"}} << QVariant(20) << true
                                << hex("10190d");
    QTest::newRow("multiplyer and subtractor")
        << 0 << 0 << 1 << tpl << QVariantMap {{"multiplyer", "0.5"}, {"subtractor", "5"}} << QVariant(7) << true
        << hex("10130d");
    // A text value is parsed as a number before scaling: "1.9" ÷ 0.1 = 19, 0x13.
    QTest::newRow("multiplyer as text value")
        << 0 << 0 << 1 << tpl << QVariantMap {{"multiplyer", "0.1"}} << QVariant(QStringLiteral("1.9")) << true
        << hex("10130d");
    // Without min and max, an out-of-range byte wraps: 300 − 256 = 44, 0x2c.
    QTest::newRow("plain byte wraps without bounds") << 0 << 0 << 1 << tpl << none << QVariant(300) << true
                                                     << hex("102c0d");
    // Refusals.
    QTest::newRow("multiplyer 0") << 0 << 0 << 1 << tpl << QVariantMap {{"multiplyer", "0"}} << QVariant(7)
                                  << false << QByteArray();
    // Row names list the formats that cannot be written at all: masked (9), error ratio (47) and
    // power supply (50).
    QTest::newRow("masked cannot be written") << 1 << 9 << 1 << tpl << none << QVariant(1) << false << QByteArray();
    QTest::newRow("error ratio cannot be written") << 2 << 47 << 4 << tpl << none << QVariant(1) << false
                                                   << QByteArray();
    QTest::newRow("power supply cannot be written") << 2 << 50 << 3 << tpl << none << QVariant(1) << false
                                                    << QByteArray();
    QTest::newRow("text that is no number") << 0 << 0 << 1 << tpl << none << QVariant(QStringLiteral("abc"))
                                            << false << QByteArray();
    // Min and max are enforced only when both are set. A single maximum is not enforced, so 30
    // passes with only max 10, as the row "only a maximum" shows.
    QTest::newRow("above the maximum") << 0 << 0 << 1 << tpl << QVariantMap {{"min", "0"}, {"max", "255"}}
                                       << QVariant(300) << false << QByteArray();
    QTest::newRow("below the minimum") << 0 << 0 << 1 << tpl << QVariantMap {{"min", "10"}, {"max", "20"}}
                                       << QVariant(9) << false << QByteArray();
    // Swapped bounds still give a range: with min 20 and max 10, the value 15 is accepted.
    QTest::newRow("within swapped bounds") << 0 << 0 << 1 << tpl << QVariantMap {{"min", "20"}, {"max", "10"}}
                                           << QVariant(15) << true << hex("100f0d");
    // Bounds are checked in display units before scaling: 9.5 is within 0..10 and sends 95 (0x5f),
    // while 10.5 is refused.
    QTest::newRow("bounds in display units")
        << 0 << 0 << 1 << tpl << QVariantMap {{"min", "0"}, {"max", "10"}, {"multiplyer", "0.1"}}
        << QVariant(QStringLiteral("9.5")) << true << hex("105f0d");
    QTest::newRow("bounds in display units, above")
        << 0 << 0 << 1 << tpl << QVariantMap {{"min", "0"}, {"max", "10"}, {"multiplyer", "0.1"}}
        << QVariant(QStringLiteral("10.5")) << false << QByteArray();
    QTest::newRow("only a maximum") << 0 << 0 << 1 << tpl << QVariantMap {{"max", "10"}} << QVariant(30) << true
                                    << hex("101e0d");
    // Hexadecimal multi-byte formats: a number is the number, a text is hexadecimal.
    QTest::newRow("lmultihex number") << 1 << 19 << 2 << tpl << none << QVariant(4660u) << true
                                      << hex("1034120d");
    QTest::newRow("hmultihex number") << 1 << 20 << 2 << tpl << none << QVariant(4660u) << true
                                      << hex("1012340d");
    QTest::newRow("hmultihex text") << 1 << 20 << 2 << tpl << none << QVariant(QStringLiteral("4660")) << true
                                    << hex("1046600d");
}

void TestNpParameters::applyNewValue()
{
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(int, length);
    QFETCH(QString, command);
    QFETCH(QVariantMap, setup);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, bytes);

    NpMParameter m;
    m.setType(type);
    m.setFormat(format);
    m.setReadInfo(readInfo(hex("10"), 1, length));
    m.setWriteInfo(writeInfo(command));
    // The keys "min" and "max" go through their setters; any other key is set as a property by
    // name, e.g. multiplyer or subtractor.
    for (auto it = setup.cbegin(); it != setup.cend(); ++it) {
        if (it.key() == QLatin1String("min"))
            m.setMin(it.value());
        else if (it.key() == QLatin1String("max"))
            m.setMax(it.value());
        else
            m.setProperty(it.key().toLatin1().constData(), it.value());
    }
    // The spy counts only accepted writes; a refused value must not emit `setNewValue`.
    QSignalSpy sent(&m, &MParameter::setNewValue);
    QCOMPARE(m.applyNewValue(value), accepted);
    QCOMPARE(sent.count(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(sent.at(0).at(0).toByteArray(), bytes);

    // The slot and the property take the same path.
    sent.clear();
    // `setNewValueNext` and writing the "value" property must accept or refuse exactly like
    // `applyNewValue`, each emitting once when accepted.
    m.setNewValueNext(value);
    QCOMPARE(sent.count(), accepted ? 1 : 0);
    sent.clear();
    m.setProperty("value", value);
    QCOMPARE(sent.count(), accepted ? 1 : 0);
}

void TestNpParameters::refusedWritesAreLogged()
{
    LogCollector log;
    NpMParameter m;
    m.setType(0);
    m.setFormat(9);
    m.setWriteInfo(writeInfo(QStringLiteral("0x01,#VALUE")));
    QVERIFY(!m.applyNewValue(3));
    // A refused write in a non-writable format leaves a log record with this text. The test polls
    // for up to 10 s until the collector shows it.
    QTRY_VERIFY_WITH_TIMEOUT(!log.records().filter(QStringLiteral("NpMParameter::applyNewValue|Can not set up not valid value=3")).isEmpty(), 10000);

    // Aliases: a value without an alias is refused silently.
    NpMParameter a;
    a.setWriteInfo(writeInfo(QStringLiteral("0x01,#VALUE")));
    a.addAlias(0, Alias(QStringLiteral("off")));
    a.addAlias(1, Alias(QStringLiteral("on")));
    QSignalSpy sent(&a, &MParameter::setNewValue);
    log.clear();
    QVERIFY(!a.applyNewValue(2));
    // Pending events are processed first so that a record, if any were queued, would reach the
    // collector before the check.
    QCoreApplication::processEvents();
    QVERIFY(log.records().filter(QStringLiteral("applyNewValue")).isEmpty());
    QCOMPARE(sent.count(), 0);
    QVERIFY(a.applyNewValue(1));
    QVERIFY(a.applyNewValue(0));
    QCOMPARE(sent.count(), 2);
    // With no command set on the alias, the value key itself is sent: 1 gives 01 01 and 0 gives 01
    // 00.
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("0101"));
    QCOMPARE(sent.at(1).at(0).toByteArray(), hex("0100"));
}

void TestNpParameters::settableRead_data()
{
    addReadColumns();

    // Unlike telemetry, an empty header makes a settable parameter accept any reply; position 1 of
    // aa 05 keeps 05.
    QTest::newRow("empty header takes any") << QByteArray() << 1 << 1 << 0 << hex("aa05") << true << hex("05");
    // A settable parameter keeps every byte from the position to the end of the reply, ignoring
    // length 1: 10 05 06 keeps 05 06.
    QTest::newRow("all bytes to the end") << hex("10") << 1 << 1 << 0 << hex("100506") << true << hex("0506");
    QTest::newRow("header missing") << hex("10") << 1 << 1 << 0 << hex("2005") << false << QByteArray();
    // Formats that need two bytes still refuse a reply with only one after the header.
    QTest::newRow("bcdxx.xx needs two") << hex("10") << 1 << 1 << 7 << hex("1012") << false << QByteArray();
    QTest::newRow("nbcdxx.xx two") << hex("10") << 1 << 1 << 8 << hex("101234") << true << hex("1234");
    QTest::newRow("too short") << hex("10") << 2 << 1 << 0 << hex("1001") << false << QByteArray();
}

void TestNpParameters::settableRead()
{
    QFETCH(int, length);
    QFETCH(int, format);
    QFETCH(bool, taken);
    QFETCH(QByteArray, bytes);
    NpMParameter m;
    setUpRead(m);
    checkResponse(m);
    if (QTest::currentTestFailed())
        return;
    if (taken) {
        const int n = NpValueCodec::valueLength(format, length);
        QCOMPARE(m.value(false), NpValueCodec::decode(bytes, format, n, 255));
    }
}

void TestNpParameters::settablePrecision_data()
{
    QTest::addColumn<QString>("multiplyer");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("precision");
    // Precision comes from the decimals in the multiplyer: 0.001 gives 3 and 0.5 gives 1. With no
    // multiplyer, or one without decimals like 10, it falls back to 2.
    QTest::newRow("none") << "" << 0 << 2;
    QTest::newRow("0.05") << "0.05" << 0 << 2;
    QTest::newRow("0.001") << "0.001" << 0 << 3;
    QTest::newRow("0.5") << "0.5" << 0 << 1;
    QTest::newRow("10") << "10" << 0 << 2;
    QTest::newRow("0.0001") << "0.0001" << 0 << 4;
    // A precision set as a property overrides the derived one.
    QTest::newRow("stored wins") << "0.0001" << 3 << 3;
}

void TestNpParameters::settablePrecision()
{
    QFETCH(QString, multiplyer);
    QFETCH(int, stored);
    QFETCH(int, precision);
    NpMParameter m;
    if (!multiplyer.isEmpty())
        m.setProperty("multiplyer", multiplyer);
    if (stored)
        QVERIFY(m.setProperty("precision", QString::number(stored)));
    QCOMPARE(m.precision(), precision);
    // Reading the "precision" property must give the same effective value as `precision()`.
    QCOMPARE(m.property("precision").toInt(), precision);
}

void TestNpParameters::settableDisplay()
{
    NpMParameter m;
    m.setType(0);
    m.setProperty("multiplyer", QStringLiteral("0.5"));
    m.setReadInfo(readInfo(hex("10"), 1, 1));
    QVERIFY(m.setResponse(hex("1005")));
    // The raw byte 5 times 0.5 is 2.5, which is both the scaled value and the displayed text.
    QCOMPARE(m.value(true).toDouble(), 2.5);
    QCOMPARE(m.displayValue(), QStringLiteral("2.5"));
    m.setProperty("display_format", QStringLiteral("E"));
    QCOMPARE(m.displayValue(), QStringLiteral("2.5E+00"));
    m.setFormat(12);
    m.setProperty("display_format", QStringLiteral("f"));
    // After format 12 is set, a lower-case "f" display format still shows exponent form, as the
    // format alone asks for it.
    QCOMPARE(m.displayValue(), QStringLiteral("2.5E+00"));

    NpMParameter e;
    e.setType(0);
    e.addAlias(1, Alias(QStringLiteral("on")));
    e.setValue(1);
    // A value that has an alias is displayed by the alias name, "on", not as 1.
    QCOMPARE(e.displayValue(), QStringLiteral("on"));
}

void TestNpParameters::settableMisc()
{
    NpMParameter m;
    QCOMPARE(m.parameterKind(), 2);
    QCOMPARE(m.accessMode(), 1);
    QVERIFY(m.inputProperties().isEmpty());
    m.setInputProperties({QStringLiteral("maxLength::8")});
    QCOMPARE(m.property("inputProperties").toStringList(), QStringList{QStringLiteral("maxLength::8")});
    m.setReadInfo(readInfo(hex("2233"), 2, 1));
    QCOMPARE(m.property("header").toByteArray(), hex("2233"));
    QSignalSpy update(&m, &AParameter::updateParameter);
    m.setRequested(true);
    // A settable parameter also asks for an update on every `onUpdateNext` call.
    m.onUpdateNext(0);
    m.onUpdateNext(0);
    QCOMPARE(update.count(), 2);
    QSignalSpy updated(&m, &AParameter::updated);
    m.setValue(4);
    // Setting the same value twice emits `updated` only once.
    m.setValue(4);
    QCOMPARE(updated.count(), 1);

    // Alias codes: the command value, its leading 0xFF bytes dropped, or OR-ed with the value.
    NpMParameter a;
    a.setWriteInfo(writeInfo(QStringLiteral("#VALUE")));
    Alias minusTwo(QStringLiteral("a"));
    minusTwo.setCommand(-2);
    Alias wide(QStringLiteral("b"));
    wide.setCommand(0x1234);
    Alias minus256(QStringLiteral("c"));
    minus256.setCommand(-256);
    Alias plainMinus(QStringLiteral("d"));
    a.addAlias(1, minusTwo);
    a.addAlias(2, wide);
    a.addAlias(3, minus256);
    a.addAlias(-1, plainMinus);
    QSignalSpy sent(&a, &MParameter::setNewValue);
    QVERIFY(a.applyNewValue(1));
    QVERIFY(a.applyNewValue(2));
    QVERIFY(a.applyNewValue(3));
    QVERIFY(a.applyNewValue(-1));
    // The alias command -2 is sent as one byte fe. 0x1234 is sent as two bytes 12 34. -256 is ff
    // 00 with the leading ff dropped, leaving 00. The alias with no command gives 00 for key -1.
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("fe"));
    QCOMPARE(sent.at(1).at(0).toByteArray(), hex("1234"));
    QCOMPARE(sent.at(2).at(0).toByteArray(), hex("00"));
    QCOMPARE(sent.at(3).at(0).toByteArray(), hex("00"));

    NpMParameter orred;
    NpWriteInfo w = writeInfo(QStringLiteral("0x01,#VALUE"));
    // With `orCurrent`, the alias command is OR-ed with the current value. Current 1 with command
    // 0x04 gives 0x05, so 01 05 is sent.
    w.orCurrent = 1;
    orred.setWriteInfo(w);
    Alias bit(QStringLiteral("bit 2"));
    bit.setCommand(0x04);
    orred.addAlias(4, bit);
    orred.setValue(1);
    QSignalSpy orSent(&orred, &MParameter::setNewValue);
    QVERIFY(orred.applyNewValue(4));
    QCOMPARE(orSent.at(0).at(0).toByteArray(), hex("0105"));
}

void TestNpParameters::limitWriteReachesSettableReference()
{
    TestBlock block;
    QSharedPointer<NpTParameter> t(new NpTParameter);
    t->setName(QStringLiteral("level"));
    t->setType(0);
    QSharedPointer<NpMParameter> limit(new NpMParameter);
    limit->setName(QStringLiteral("level_max"));
    limit->setType(0);
    limit->setWriteInfo(writeInfo(QStringLiteral("0X20,#VALUE")));
    block.add(t);
    block.add(limit);
    // Setting the max reference makes the limit a separate settable parameter in the same block,
    // found by its name.
    t->setMaxControlRef(QStringLiteral("level_max"));
    QSignalSpy sent(limit.data(), &MParameter::setNewValue);
    // A new max limit is then written through `level_max` instead of being stored locally. 18 is
    // 0x12, sent after 0x20 (normalised from "0X20"), and `maxC` on the telemetry parameter stays
    // invalid.
    t->setMaxControl(QStringLiteral("18"));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("2012"));
    QVERIFY(!t->maxC().isValid());
}

void TestNpParameters::valueReadWhileAnswersArrive()
{
    // Text values live on the heap: a read racing a store must never see a freed one.
    NpTParameter t;
    // Both parameters use format 17 with a length of six. Each reply is 0x10 followed by six ASCII
    // digits, which must read back as that text.
    t.setFormat(17);
    t.setReadInfo(readInfo(hex("10"), 1, 6));
    NpMParameter m;
    m.setFormat(17);
    m.setReadInfo(readInfo(hex("10"), 1, 6));
    std::atomic<bool> stop {false};
    // The reader thread calls every getter that touches the stored text while the main thread
    // keeps storing new answers.
    std::thread reader([&] {
        while (!stop.load()) {
            const QString a = t.value(false).toString() + t.displayValue() + QString::fromLatin1(t.lastBytes());
            const QString b = m.value(true).toString() + QString::fromLatin1(m.lastBytes());
            Q_UNUSED(a);
            Q_UNUSED(b);
        }
    });
    // 20000 answers run from 100000 to 119999, giving the reader many chances to overlap a store.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray reply = QByteArray("\x10", 1) + QByteArray::number(100000 + i);
        QVERIFY(t.setResponse(reply));
        QVERIFY(m.setResponse(reply));
    }
    // The reader is stopped and joined before the final check, so the last answer is compared
    // without contention.
    stop.store(true);
    reader.join();
    QCOMPARE(t.value(false).toString(), QStringLiteral("119999"));
}

void TestNpParameters::scaledValuesComparedAsReals_data()
{
    QTest::addColumn<QString>("multiplyer");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("high");
    QTest::addColumn<bool>("alarm");
    // 129 × 0.1 = 12.9 is above the 12.5 limit and raises the alarm, while 12.4 stays below. A
    // whole-number limit of 12 is compared the same way.
    QTest::newRow("12.9 above 12.5") << "0.1" << 129 << "12.5" << true;
    QTest::newRow("12.4 below 12.5") << "0.1" << 124 << "12.5" << false;
    QTest::newRow("12.9 above 12") << "0.1" << 129 << "12" << true;
    // Without a multiplyer the values are integers: 13 above 12 raises the alarm, but a fractional
    // limit of 12.5 is ignored, so no alarm.
    QTest::newRow("without multiplyer as integers") << "" << 13 << "12" << true;
    QTest::newRow("without multiplyer, fractional limit ignored") << "" << 13 << "12.5" << false;
}

void TestNpParameters::scaledValuesComparedAsReals()
{
    QFETCH(QString, multiplyer);
    QFETCH(int, raw);
    QFETCH(QString, high);
    QFETCH(bool, alarm);
    // Type 0 from the format; the multiplier makes the scaled value a real number.
    NpTParameter t;
    t.setType(0);
    NpMParameter m;
    m.setType(0);
    // Both classes are checked through the TParameter interface, so the rule must hold for
    // settable parameters as well as telemetry ones.
    const QList<TParameter*> both {&t, &m};
    for (TParameter* p : both) {
        if (!multiplyer.isEmpty())
            p->setProperty("multiplyer", multiplyer);
        p->setValueControl(true);
        p->setMaxControl(high);
        p->setValue(raw);
        // The check is run explicitly through `ValueControlConfig`, since these parameters are not
        // in a block.
        ValueControlConfig().check(p);
        QCOMPARE(p->avary(), alarm);
    }
}

QTEST_MAIN(TestNpParameters)
#include "tst_npparameters.moc"
