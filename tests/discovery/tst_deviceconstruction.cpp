// Device construction: blocks and parameters of a station built from module descriptions, the
// reconciliation with the blocks a device has, value control settings and the links between
// parameters. Descriptions are the fixture's files and small ones written here.

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "discovery/npparameterfactory.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "npdatfixture.h"
#include "model/npmparameter.h"
#include "model/npoparameter.h"
#include "model/nptparameter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "model/unitparam.h"
#include "tests/model/logcollector.h"
#include "tests/model/npfixture.h"

using namespace np::network;
using qel_core::network::AParameter;
using qel_core::network::TParameter;
using qel_core::network::UnitParam;

namespace {
// Builds a module identifier named "m<id>" whose document puts the given texts into <common> and
// <management>; for example module(11, 2, x) yields name "m11" and the document
// <module><common></common><management>x</management></module>. The two-argument arg substitutes
// both texts in one pass, so a percent sign inside common is not read as a placeholder.
TarvexNpIdentifier module(int id, int version, const QString &management, const QString &common = QString())
{
    TarvexNpIdentifier i;
    i.id = id;
    i.version = version;
    i.name = QStringLiteral("m%1").arg(id);
    i.document.setContent(QStringLiteral("<module><common>%1</common><management>%2</management></module>")
                              .arg(common, management));
    return i;
}

// A module with one telemetry parameter.
TarvexNpIdentifier simple(int id, int version)
{
    // The parameter name and read header are the id in hexadecimal, so simple(11, 2) gives a
    // parameter "pb" with header "0xb" and simple(15, 1) gives "pf"; the tests look up "pb" for
    // that reason.
    return module(id, version,
        QStringLiteral("<param name=\"p%1\" format=\"byte\"><read header=\"0x%1\"/></param>").arg(id, 0, 16));
}

// Reads the description from the path NpDatFixture::sourceFile gives; if the file cannot be opened
// the document stays null and no name is set, so a missing file shows up as a block without
// parameters rather than as an error here.
TarvexNpIdentifier fixture(const char *file, int id, int version)
{
    TarvexNpIdentifier i;
    i.id = id;
    i.version = version;
    QFile f(NpDatFixture::sourceFile(QLatin1String(file)));
    if (f.open(QIODevice::ReadOnly))
        i.document.setContent(f.readAll());
    return i;
}

// Returns null both when the block has no parameter of that name and when the parameter found is
// not a T, since qobject_cast of a null or mismatched object is null; callers that dereference
// must check first.
template <typename T> T *parameterOf(const QSharedPointer<TarvexNpBlock> &block, const char *name)
{
    return qobject_cast<T *>(block->findParameter(QLatin1String(name)).data());
}
} // namespace

// Each slot gets a fresh device and builder from init and loses them in cleanup, so blocks and
// signal counts never carry over between test functions.
class TestDeviceConstruction : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function; the network address 5 set here is the number that appears
    // at the end of the builder's result messages.
    void init();
    // Runs after every test function.
    void cleanup();
    void reconcileKeepsRemovesAndAdds();
    void withoutTheMainUnitTheExtensionModeIsReset();
    void emptyListChangesNoBlock();
    void withoutDeviceNothingIsBuilt();
    void blocksWithoutParameters();
    void fullDescription();
    void controllableByTypeAndValueNames_data();
    void controllableByTypeAndValueNames();
    void severityWords_data();
    void severityWords();
    void referencedLimitRerunsTheAlarmCheck();
    void settableBoundNamedByAnotherParameter();
    void extraFlagsAndInputLength();
    void duplicateNamesLinkTheLaterOne();

private:
    // Lists the fixture device's blocks in their order as "id/version" pairs joined by spaces, and
    // is empty when the device has no blocks.
    QString blocks() const;

    QSharedPointer<TarvexNpDevice> m_device;
    TarvexNpDeviceBuilder *m_builder = nullptr;
};

void TestDeviceConstruction::init()
{
    m_device.reset(new TarvexNpDevice(1, QStringLiteral("station")));
    // The info is read out of a QVariant as a copy, so it has to be written back with setInfo for
    // the new address to reach the device.
    NpDeviceInfo info = m_device->info().value<NpDeviceInfo>();
    info.setNetworkAddress(5);
    m_device->setInfo(QVariant::fromValue(info));
    m_builder = new TarvexNpDeviceBuilder;
    m_builder->setDevice(m_device);
}

void TestDeviceConstruction::cleanup()
{
    // The builder is deleted before the device pointer is released, and posted deferred deletions
    // are then delivered so that objects scheduled with deleteLater are gone before the next test
    // starts.
    delete m_builder;
    m_device.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestDeviceConstruction::blocks() const
{
    QStringList out;
    for (const QSharedPointer<TarvexNpBlock> &b : m_device->npBlocks())
        out << QStringLiteral("%1/%2").arg(b->id()).arg(b->version());
    return out.join(QLatin1Char(' '));
}

// A second list that shares block 11/2 with the first keeps that block object, drops 15/1 and adds
// 12/5, so the first and second lists give "11/2 15/1" and then "11/2 12/5".
void TestDeviceConstruction::reconcileKeepsRemovesAndAdds()
{
    m_builder->createDevice({simple(11, 2), simple(15, 1)}, false, true);
    QCOMPARE(blocks(), QStringLiteral("11/2 15/1"));
    const QSharedPointer<TarvexNpBlock> kept = m_device->npBlocks().first();
    AParameter *p = kept->findParameter(QStringLiteral("pb")).data();
    // Hiding the parameter marks it, so the later checks can tell a reused parameter from a
    // rebuilt one: a rebuilt one would be a new pointer and visible again.
    p->setVisible(false);
    // With the third argument true, no searchFinished result is expected from this call.
    QSignalSpy results(m_builder, &TarvexNpDeviceBuilder::searchFinished);
    m_builder->createDevice({simple(11, 2), simple(12, 5)}, false, true);
    QCOMPARE(blocks(), QStringLiteral("11/2 12/5"));
    QCOMPARE(m_device->npBlocks().first(), kept);
    QCOMPARE(kept->findParameter(QStringLiteral("pb")).data(), p);
    QVERIFY(!p->isVisible());
    QCOMPARE(results.size(), 0);
}

// After block 11 is dropped from the list, an extension mode set to 2 reads 1 again, while the
// remaining block 15/1 is kept.
void TestDeviceConstruction::withoutTheMainUnitTheExtensionModeIsReset()
{
    m_builder->createDevice({simple(11, 2), simple(15, 1)}, false, true);
    m_device->setExtensionMode(2);
    m_builder->createDevice({simple(15, 1)}, false, true);
    QCOMPARE(blocks(), QStringLiteral("15/1"));
    QCOMPARE(m_device->extensionMode(), 1);
}

// An empty list leaves the existing blocks alone but still clears the blocked flag and emits
// modified and reconfigured once each. The result depends on the online state: while offline it is
// false with the offline message, and once online it is true with the success message and 1 as the
// third value.
void TestDeviceConstruction::emptyListChangesNoBlock()
{
    m_builder->createDevice({simple(11, 2)}, false, true);
    m_device->setBlocked(true);
    QSignalSpy modified(m_builder, &TarvexNpDeviceBuilder::modified);
    QSignalSpy reconfigured(m_builder, &TarvexNpDeviceBuilder::reconfigured);
    QSignalSpy results(m_builder, &TarvexNpDeviceBuilder::searchFinished);
    m_builder->createDevice(QList<TarvexNpIdentifier>(), false);
    QCOMPARE(blocks(), QStringLiteral("11/2"));
    QVERIFY(!m_device->isBlocked());
    QCOMPARE(modified.size(), 1);
    QCOMPARE(reconfigured.size(), 1);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().at(0).toBool(), false);
    QCOMPARE(results.first().at(1).toString(), QStringLiteral("Offline device can not be configured. device: 5"));
    m_device->setOnline(true);
    m_builder->createDevice(QList<TarvexNpIdentifier>(), false);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.last().at(0).toBool(), true);
    QCOMPARE(results.last().at(1).toString(), QStringLiteral("Device is successfully configured. device: 5"));
    QCOMPARE(results.last().at(2).toInt(), 1);
    // The device's signals follow the builder's (queued).
    QCoreApplication::processEvents();
    QSignalSpy deviceReconfigured(m_device.data(), &TarvexNpDevice::reconfigured);
    m_builder->createDevice(QList<TarvexNpIdentifier>(), false, true);
    // QTRY_COMPARE spins the event loop until the device's signal arrives, because the builder's
    // signal reaches the device through the queue.
    QTRY_COMPARE(deviceReconfigured.size(), 1);
}

// With the builder's device set to null, createDevice only reports: one searchFinished carrying
// "Device is null." and -1, a log record prefixed with the function name, and no blocks on the
// fixture's device.
void TestDeviceConstruction::withoutDeviceNothingIsBuilt()
{
    LogCollector log;
    m_builder->setDevice(QSharedPointer<TarvexNpDevice>());
    QSignalSpy results(m_builder, &TarvexNpDeviceBuilder::searchFinished);
    m_builder->createDevice({simple(11, 2)}, false, true);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().at(1).toString(), QStringLiteral("Device is null."));
    QCOMPARE(results.first().at(2).toInt(), -1);
    QVERIFY(log.records().contains(QStringLiteral("TarvexNpDeviceBuilder::createDevice|Device is null.")));
    QCOMPARE(blocks(), QString());
}

// Three identifiers fail in different ways: a null document, a root element other than <module>,
// and an empty <management>. Only 15/1 becomes a block, and exactly one log record with the
// management message is written across these three.
void TestDeviceConstruction::blocksWithoutParameters()
{
    LogCollector log;
    TarvexNpIdentifier noDocument = simple(12, 1);
    // Assigning a default-constructed QDomDocument makes the document null even though simple
    // filled it.
    noDocument.document = QDomDocument();
    TarvexNpIdentifier noModule = simple(13, 1);
    noModule.document.setContent(QStringLiteral("<other/>"));
    const TarvexNpIdentifier emptyManagement = module(14, 1, QString());
    m_builder->createDevice({noDocument, noModule, emptyManagement, simple(15, 1)}, false, true);
    QCOMPARE(blocks(), QStringLiteral("15/1"));
    QCOMPARE(log.records()
                 .filter(QStringLiteral("TarvexNpDeviceBuilder::newBlock|TDB:newBlock: <management> not found or "
                                        "management not parsed"))
                 .size(),
        1);
}

// Builds one block from the fixture description and checks a device property, each parameter kind
// and its settings, and two links between parameters that act through signals.
void TestDeviceConstruction::fullDescription()
{
    m_builder->createDevice({fixture("buks_v2.xml", 11, 2)}, false, true);
    QCOMPARE(blocks(), QStringLiteral("11/2"));
    const QSharedPointer<TarvexNpBlock> block = m_device->npBlocks().first();
    QCOMPARE(m_device->property("someattr").toString(), QStringLiteral("x"));

    // Parameter ids are the elements' positions in <management>.
    const char *names[] = {"temperature", "line_state", "voltage", "serial", "alarms", "stream_a", "voltage_min",
        "stream_normal", "note", "reset"};
    // Ids start at 1, so the i-th name in the array is the parameter with id i + 1, and every one
    // of the ten is visible.
    for (int i = 0; i < 10; ++i) {
        QVERIFY2(block->parameter(i + 1), names[i]);
        QCOMPARE(block->parameter(i + 1)->name(), QString::fromLatin1(names[i]));
        QVERIFY(block->parameter(i + 1)->isVisible());
    }

    auto *temperature = parameterOf<NpTParameter>(block, "temperature");
    QVERIFY(temperature);
    QCOMPARE(temperature->displayName(), QStringLiteral("Температура"));
    QCOMPARE(temperature->units(), QStringLiteral("°C"));
    QCOMPARE(temperature->property("display_format").toString(), QStringLiteral("%.1f"));
    QCOMPARE(temperature->property("precision").toString(), QStringLiteral("1"));
    // These scaling properties are kept as the description's text, so they are compared as
    // strings.
    QCOMPARE(temperature->property("multiplyer").toString(), QStringLiteral("0.5"));
    QCOMPARE(temperature->property("subtractor").toString(), QStringLiteral("10"));
    QVERIFY(NpParameterFactory::isControllable(temperature));
    QVERIFY(temperature->isControlled());
    QVERIFY(temperature->isAutoupdate());
    QCOMPARE(temperature->severity().toInt(), 4);
    QCOMPARE(temperature->minC().toString(), QStringLiteral("-10"));
    QCOMPARE(temperature->maxC().toString(), QStringLiteral("60"));
    // The range of a telemetry parameter is its format's (read-only properties): the
    // description's min_limit and max_limit do not change it.
    QCOMPARE(temperature->property("min_limit"), QVariant(-128));
    QCOMPARE(temperature->property("max_limit"), QVariant(127));
    // The header comes from the description as a hex value, here the single byte 0x21.
    QCOMPARE(temperature->header(), QByteArray::fromHex("21"));

    auto *line = parameterOf<NpTParameter>(block, "line_state");
    QCOMPARE(line->dalias(), QStringLiteral("Норма"));
    QCOMPARE(line->aliases().size(), 4);
    QCOMPARE(line->normal(), QVariant(0));
    QCOMPARE(line->severity().toInt(), 5);

    auto *voltage = parameterOf<NpTParameter>(block, "voltage");
    // The lower bound is not a number but the name of another parameter, voltage_min, whose value
    // serves as the limit.
    QCOMPARE(voltage->property("minCref").toString(), QStringLiteral("voltage_min"));
    QCOMPARE(voltage->maxC().toString(), QStringLiteral("72"));
    QCOMPARE(voltage->type(), 2);

    auto *serial = parameterOf<NpTParameter>(block, "serial");
    QCOMPARE(serial->property("display_hint").toString(), QStringLiteral("255a"));
    // The serial number carries a display_hint and no display_format, and it is not controllable,
    // so it takes no control settings.
    QVERIFY(!serial->property("display_format").isValid());
    QVERIFY(!NpParameterFactory::isControllable(serial));

    auto *alarms = parameterOf<NpTParameter>(block, "alarms");
    QVERIFY(NpParameterFactory::isControllable(alarms));
    // Being controllable only allows control; this parameter is controllable yet not controlled,
    // with severity 2.
    QVERIFY(!alarms->isControlled());
    QCOMPARE(alarms->severity().toInt(), 2);

    auto *stream = parameterOf<NpTParameter>(block, "stream_a");
    QCOMPARE(stream->aliases().size(), 3);
    QCOMPARE(stream->property("normalref").toString(), QStringLiteral("stream_normal"));

    auto *threshold = parameterOf<NpMParameter>(block, "voltage_min");
    QVERIFY(threshold);
    // The write command keeps the #VALUE placeholder as written in the description.
    QCOMPARE(threshold->writeInfo().command, QStringLiteral("0x26,#VALUE"));
    QVERIFY(threshold->writeInfo().sure);
    // The unit's own bounds are not a settable parameter's limits.
    QVERIFY(!threshold->min().isValid());
    QVERIFY(!threshold->max().isValid());

    auto *normal = parameterOf<UnitParam>(block, "stream_normal");
    QVERIFY(normal);
    QCOMPARE(normal->aliases().size(), 3);
    QVERIFY(parameterOf<UnitParam>(block, "note"));

    // The note's update refreshes the serial number; the operation writes its bytes to port 11.
    RecordingManager recorder;
    // The recorder is attached to the device so that it sees the requests the parameters send.
    recorder.attach(m_device.data());
    emit parameterOf<UnitParam>(block, "note")->updated();
    // Both effects arrive through queued signals, so QTRY waits for them instead of checking at
    // once.
    QTRY_VERIFY(serial->isRequested());
    auto *reset = parameterOf<NpOParameter>(block, "reset");
    QVERIFY(reset);
    emit reset->updateParameter(0);
    QTRY_VERIFY(!recorder.requests.isEmpty());
    QCOMPARE(recorder.requests.last().packet.payload(), QByteArray::fromHex("0102"));
    // The destination port 11 matches the id passed to fixture for this block.
    QCOMPARE(recorder.requests.last().packet.destinationPortAddress(), 11);
}

// Numeric formats are controllable and text alone is not. Exactly two value names that pair an on
// word with an off word, in either order, make a byte parameter not controllable. One name, three
// names, two on words, a text format with names, and a float format stay controllable, and so does
// "on" / "off".
void TestDeviceConstruction::controllableByTypeAndValueNames_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<bool>("controllable");
    const QStringList none;
    QTest::newRow("integer") << "byte" << none << true;
    QTest::newRow("unsigned") << "lmulti" << none << true;
    QTest::newRow("float") << "bcdx.x" << none << true;
    QTest::newRow("text") << "text" << none << false;
    QTest::newRow("Вкл / Выкл") << "byte" << QStringList{"Вкл", "Выкл"} << false;
    QTest::newRow("Выкл / Вкл") << "byte" << QStringList{"Выкл", "Вкл"} << false;
    QTest::newRow("Включено / Выключено") << "byte" << QStringList{"Включено", "Выключено"} << false;
    QTest::newRow("ON / Off") << "byte" << QStringList{"ON", "Off"} << false;
    QTest::newRow("on / off: off is not an off word") << "byte" << QStringList{"on", "off"} << true;
    QTest::newRow("two on words") << "byte" << QStringList{"Вкл", "on"} << true;
    QTest::newRow("three names") << "byte" << QStringList{"Вкл", "Выкл", "Авария"} << true;
    QTest::newRow("one name") << "byte" << QStringList{"Вкл"} << true;
    QTest::newRow("text with names") << "text" << QStringList{"Норма", "Авария"} << true;
    QTest::newRow("float with Вкл / Выкл") << "bcdx.x" << QStringList{"Вкл", "Выкл"} << true;
}

void TestDeviceConstruction::controllableByTypeAndValueNames()
{
    QFETCH(QString, format);
    QFETCH(QStringList, aliases);
    QFETCH(bool, controllable);
    QString names;
    for (int i = 0; i < aliases.size(); ++i)
        names += QStringLiteral("<alias value=\"%1\" name=\"%2\"/>").arg(i).arg(aliases.at(i));
    const QString param = QStringLiteral("<param name=\"p\" format=\"%1\"><aliases>%2</aliases>"
                                         "<read header=\"0x10\"/><control controlled=\"yes\" severity=\"major\"/></param>")
                              .arg(format, names);
    m_builder->createDevice({module(11, 2, param)}, false, true);
    auto *p = parameterOf<NpTParameter>(m_device->npBlocks().first(), "p");
    QVERIFY(p);
    QCOMPARE(NpParameterFactory::isControllable(p), controllable);
    // Only a controllable parameter takes the description's control settings.
    QCOMPARE(p->isControlled(), controllable);
    // "major" in the description maps to 4, and a parameter that is not controllable keeps an
    // invalid severity.
    QCOMPARE(p->severity(), controllable ? QVariant(4) : QVariant());
}

// Only the five lowercase words map to 2 through 5 in the order shown; "Alert" with a capital
// letter, the empty word and any unknown word all give 1.
void TestDeviceConstruction::severityWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");
    QTest::newRow("notify") << "notify" << 1;
    QTest::newRow("message") << "message" << 2;
    QTest::newRow("alert") << "alert" << 3;
    QTest::newRow("major") << "major" << 4;
    QTest::newRow("avary") << "avary" << 5;
    QTest::newRow("Alert") << "Alert" << 1;
    QTest::newRow("none") << "" << 1;
    QTest::newRow("critical") << "critical" << 1;
}

void TestDeviceConstruction::severityWords()
{
    QFETCH(QString, word);
    QFETCH(int, code);
    // The word is checked once through the factory function and once through a parameter built
    // from a description that uses it.
    QCOMPARE(NpParameterFactory::severityCode(word), code);
    m_builder->createDevice({module(11, 2,
                                QStringLiteral("<param name=\"p\" format=\"byte\"><read header=\"0x10\"/>"
                                               "<control severity=\"%1\"/></param>")
                                    .arg(word))},
        false, true);
    QCOMPARE(parameterOf<NpTParameter>(m_device->npBlocks().first(), "p")->severity().toInt(), code);
}

// The level is read from the byte after header 0x10, so the response 10 14 gives 0x14, which is
// 20. A floor of 10 keeps 20 out of alarm, a floor of 30 puts it into alarm, and a floor of 5
// clears the alarm, all without a new response.
void TestDeviceConstruction::referencedLimitRerunsTheAlarmCheck()
{
    m_builder->createDevice({module(11, 2,
                                QStringLiteral("<param name=\"level\" format=\"byte\"><read header=\"0x10\" position=\"1\"/>"
                                               "<control controlled=\"yes\" severity=\"major\"><min param=\"floor\"/>"
                                               "</control></param><unit name=\"floor\" format=\"byte\"/>"))},
        false, true);
    const QSharedPointer<TarvexNpBlock> block = m_device->npBlocks().first();
    auto *level = parameterOf<NpTParameter>(block, "level");
    auto *floor = parameterOf<UnitParam>(block, "floor");
    QCOMPARE(level->property("minCref").toString(), QStringLiteral("floor"));
    floor->setValue(10);
    QVERIFY(level->setResponse(QByteArray::fromHex("1014")));
    // A fixed wait gives any queued alarm check time to run, so the negative check that follows is
    // not made too early.
    QTest::qWait(50);
    QVERIFY(!level->avary());
    // A higher limit in the referenced parameter puts the unchanged value into alarm.
    floor->setValue(30);
    QTRY_VERIFY(level->avary());
    floor->setValue(5);
    QTRY_VERIFY(!level->avary());
}

// The settable unit names its upper bound by another parameter directly in max="top". When top
// reads 11 20, its value 0x20 (32) becomes the unit's max, while the literal min "7" stays the
// string "7".
void TestDeviceConstruction::settableBoundNamedByAnotherParameter()
{
    m_builder->createDevice(
        {module(11, 2,
            QStringLiteral("<param name=\"top\" format=\"byte\"><read header=\"0x11\" position=\"1\"/></param>"
                           "<unit name=\"set\" format=\"byte\"><read header=\"0x12\" position=\"1\"/>"
                           "<write data=\"0x12,#value\"/><control min=\"7\" max=\"top\"/></unit>"))},
        false, true);
    const QSharedPointer<TarvexNpBlock> block = m_device->npBlocks().first();
    auto *set = parameterOf<NpMParameter>(block, "set");
    auto *top = parameterOf<NpTParameter>(block, "top");
    QVERIFY(top->setResponse(QByteArray::fromHex("1120")));
    QCOMPARE(set->max().toInt(), 0x20);
    QCOMPARE(set->min().toString(), QStringLiteral("7"));
}

// Each name in extra becomes a property set to 1, and a text unit whose read length is 12 gets the
// input property "maxLength::12".
void TestDeviceConstruction::extraFlagsAndInputLength()
{
    m_builder->createDevice({module(11, 2,
                                QStringLiteral("<param name=\"p\" format=\"byte\" extra=\"a,b\"><read header=\"0x10\"/></param>"
                                               "<unit name=\"label\" format=\"text\"><read header=\"0x13\" length=\"12\"/>"
                                               "<write data=\"0x13,#value\"/></unit>"))},
        false, true);
    const QSharedPointer<TarvexNpBlock> block = m_device->npBlocks().first();
    auto *p = parameterOf<NpTParameter>(block, "p");
    QCOMPARE(p->property("a"), QVariant(1));
    QCOMPARE(p->property("b"), QVariant(1));
    QCOMPARE(parameterOf<NpMParameter>(block, "label")->inputProperties(), QStringList{"maxLength::12"});
}

// Two parameters with the same name are both built, with ids 1 and 2 by position, alongside "m"
// for three parameters in all. Only the second one, which carries the <min param> control, gets
// minCref "m".
void TestDeviceConstruction::duplicateNamesLinkTheLaterOne()
{
    m_builder->createDevice({module(11, 2,
                                QStringLiteral("<param name=\"a\" format=\"byte\"><read header=\"0x10\"/></param>"
                                               "<param name=\"a\" format=\"byte\"><read header=\"0x11\"/>"
                                               "<control controlled=\"yes\"><min param=\"m\"/></control></param>"
                                               "<unit name=\"m\" format=\"byte\"/>"))},
        false, true);
    const QSharedPointer<TarvexNpBlock> block = m_device->npBlocks().first();
    QCOMPARE(block->parameters().size(), 3);
    auto *first = qobject_cast<NpTParameter *>(block->parameter(1).data());
    auto *second = qobject_cast<NpTParameter *>(block->parameter(2).data());
    QVERIFY(first && second);
    QVERIFY(!first->property("minCref").isValid());
    QCOMPARE(second->property("minCref").toString(), QStringLiteral("m"));
}

// Runs the tests under a QCoreApplication without a GUI; because the test class is declared in
// this source file, its moc output is included at the end.
QTEST_GUILESS_MAIN(TestDeviceConstruction)
#include "tst_deviceconstruction.moc"
