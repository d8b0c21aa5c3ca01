// The device builder's search: the NP questions it asks a station, how it reads the answers,
// its progress and result texts, cancelling and ending. The station is a script behind a
// recording stand-in for the NP manager; the descriptions come from an archive made here from
// the fixture's description files with an index of this test's own.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "npdatfixture.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "tests/model/npfixture.h"

using namespace np::network;

namespace {
// One reply of the scripted station: a result code and, for an answer, its payload.
struct Reply
{
    // Run() uses NpResultNoAnswer with an empty payload for a request whose key has no replies.
    int result = NpResultAnswer;
    QByteArray payload;
};

// Turns hex text into the payload bytes, e.g. "800302" becomes three bytes.
Reply answer(const char *hex)
{
    return Reply{NpResultAnswer, QByteArray::fromHex(hex)};
}

// Requests are named "port:PAYLOAD" (port in hex: "b" is the main unit 11, "e20" the power
// unit on the extended port). Each request gets the next reply of its list; the last repeats;
// a request without replies times out.
using Script = QMap<QString, QList<Reply>>;

// The port is written in lowercase hex without leading zeros, the payload in uppercase hex. For
// example, port 0xE20 with payload 01 gives e20:01, the form used by Script keys and the plan
// lists.
QString keyOf(const NpPacket &packet)
{
    return QString::number(packet.destinationPortAddress(), 16) + QLatin1Char(':')
        + QString::fromLatin1(packet.payload().toHex().toUpper());
}

// Expected requests between the first and the closing version question for the classic, polling
// rows.
const QStringList ClassicPolling = {"f:05", "a:A0", "c:81", "d:81", "e20:01", "e30:00FF", "e40:00FF",
    "ea0:00FF", "e50:A0"};
// Same as ClassicPolling except for one b:A1 question, which replaces c:81 and d:81.
const QStringList ClassicStatus = {"f:05", "a:A0", "b:A1", "e20:01", "e30:00FF", "e40:00FF", "ea0:00FF",
    "e50:A0"};
// Four block-list questions to the main unit followed by three extended-port questions, expected
// for the modern rows.
const QStringList Modern = {"b:A70F05010F05020CA0020DA0020AA0010AA002", "b:A709A00109A00208A00108A00207A00107A002",
    "b:A706A00106A00205A00105A00204A00104A002", "b:A7E6A001E6A002E5A001E5A002E1A002", "e20:01", "e30:00FF",
    "e40:00FF"};

// Index packed into np.dat in place of the fixture's list.xml; ids and versions are comma lists in
// decimal or 0x hex. The six modules are why initTestCase expects six description files.
const char *const ListXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<modules>
  <module name="БУКС" file="buks_v2.xml" id="0x0B" version="1,2,4" group="1"/>
  <module name="БУКС" file="buks_v0b02.xml" id="0x0B" version="0x0B02,0x5805,0x1005" group="1"/>
  <module name="ТУТС" file="tuts_v0102.xml" id="15,12,13" version="0x0102,3"/>
  <module name="ИБЭП" file="ibep_e20.xml" id="0xE20" version="1,0x0105"/>
  <module name="Мультиплексор" file="mux_e30.xml" id="0xE30,0xE40,0xEA0" version="0x0201"/>
  <module name="Блок" file="block_e60.xml" id="0xE60" version="0x0103"/>
</modules>
)";
} // namespace

class TestDeviceBuilder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void identifiers();
    void versionAnswerChoosesThePlan_data();
    void versionAnswerChoosesThePlan();
    void blockLists_data();
    void blockLists();
    void moduleAnswers_data();
    void moduleAnswers();
    void shortAnswersReadNothing_data();
    void shortAnswersReadNothing();
    void extensionMode_data();
    void extensionMode();
    void mainUnitWithoutDescriptionEndsAtOnce();
    void silentStationIsOffline();
    void offlineStationIsNotAsked();
    void progressAndTheEnd();
    void closingQuestionUnansweredLeavesTheDeviceOffline();
    void cancelKeepsTheDevicesBlocks();
    void stopWhileIdleReportsNothing();
    void startWithoutManager();
    void answersOfAnotherSearchAreNotTaken();
    void stationAddressChangesUnderTheSearch();

private:
    // Runs the search against the script until it reports its result; the requests it sent.
    QStringList run(const Script &script);
    // Each block as id/version in hex, in device order, e.g. id 0xE20 version 0x105 gives e20/105.
    QString blocks() const;
    // Text of the first searchFinished emission, or empty while the search has not reported.
    QString result() const { return m_finished->isEmpty() ? QString() : m_finished->first().at(1).toString(); }

    // Holds the copied descriptions and the built np.dat; the process-wide holder points here for
    // the whole test case.
    QTemporaryDir m_archive;
    QSharedPointer<TarvexNpDevice> m_device;
    QSharedPointer<NpManager> m_manager;
    // Created in init and deleted in cleanup for every test function.
    TarvexNpDeviceBuilder *m_builder = nullptr;
    RecordingManager *m_recorder = nullptr;
    QSignalSpy *m_finished = nullptr;
    QSignalSpy *m_progress = nullptr;
};

// Builds an archive from the fixture's description files plus ListXml and points the process-wide
// holder at it for all tests.
void TestDeviceBuilder::initTestCase()
{
    QVERIFY(m_archive.isValid());
    const QDir sources(QStringLiteral(KAVRIX_NP_DAT_SOURCES));
    QStringList members = sources.entryList({QStringLiteral("*.xml")});
    // The fixture's own index is left out, so the archive's list.xml is ListXml.
    members.removeAll(QStringLiteral("list.xml"));
    for (const QString &name : qAsConst(members))
        QVERIFY(QFile::copy(sources.filePath(name), m_archive.filePath(name)));
    QVERIFY(NpDatFixture::writeFile(m_archive.filePath(QStringLiteral("list.xml")), ListXml));
    // Member names are relative to the archive folder, which zip uses as its working directory;
    // the archive is protected with the built-in password the holder reads with.
    QVERIFY(NpDatFixture::zip(m_archive.path(), QStringLiteral("np.dat"), members << QStringLiteral("list.xml"),
        QLatin1String(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD)));
    NpConfigHolder *holder = NpConfigHolder::instance();
    NpDatFixture::pointAt(*holder, m_archive.path());
    QVERIFY(holder->init());
    QCOMPARE(holder->descriptionFiles().size(), 6);
}

void TestDeviceBuilder::cleanupTestCase()
{
    // Releases the process-wide holder that initTestCase initialised.
    NpConfigHolder::release();
}

// A fresh online device at network address 5 for each test, which is why result texts end with
// device: 5.
void TestDeviceBuilder::init()
{
    m_device.reset(new TarvexNpDevice(1, QStringLiteral("station")));
    NpDeviceInfo info = m_device->info().value<NpDeviceInfo>();
    info.setNetworkAddress(5);
    m_device->setInfo(QVariant::fromValue(info));
    m_device->setOnline(true);
    m_manager.reset(new NpManager(nullptr));
    m_builder = new TarvexNpDeviceBuilder;
    m_builder->setDevice(m_device);
    m_builder->setManager(m_manager);
    m_recorder = new RecordingManager;
    // Queued, so requests reach the recorder only through the event loop; tests must wait with
    // qWaitFor, qWait or QTRY before reading requests.
    connect(m_builder, &TarvexNpDeviceBuilder::dataToTransport, m_recorder, &RecordingManager::dataToTransport,
        Qt::QueuedConnection);
    m_finished = new QSignalSpy(m_builder, &TarvexNpDeviceBuilder::searchFinished);
    m_progress = new QSignalSpy(m_builder, &TarvexNpDeviceBuilder::updateProgress);
}

// Spies and recorder go before the builder they are attached to.
void TestDeviceBuilder::cleanup()
{
    delete m_finished;
    delete m_progress;
    delete m_recorder;
    delete m_builder;
    m_manager.reset();
    m_device.reset();
}

// Answers the builder's requests one at a time, in send order, until searchFinished is emitted or
// no new request arrives within 10 s.
QStringList TestDeviceBuilder::run(const Script &script)
{
    Script left = script;
    QStringList sent;
    int handled = 0;
    while (m_finished->isEmpty()) {
        const bool moved = QTest::qWaitFor(
            [&] { return !m_finished->isEmpty() || m_recorder->requests.size() > handled; }, 10000);
        // A timeout also ends the loop, so a stalled search returns the keys sent so far instead
        // of hanging.
        if (!moved || !m_finished->isEmpty())
            break;
        const QString key = keyOf(m_recorder->requests.at(handled).packet);
        sent << key;
        // operator[] inserts an empty list for an unknown key, which leaves the reply at
        // NpResultNoAnswer.
        QList<Reply> &replies = left[key];
        Reply reply{NpResultNoAnswer, QByteArray()};
        // With more than one reply left, the first is consumed; the last one is kept, so it
        // answers every later repeat of that request.
        if (!replies.isEmpty())
            reply = replies.size() > 1 ? replies.takeFirst() : replies.first();
        // Answers by the request's position, so each answer goes to the message id of that
        // request.
        m_recorder->answer(handled++, reply.result, reply.payload);
    }
    return sent;
}

QString TestDeviceBuilder::blocks() const
{
    QStringList out;
    for (const QSharedPointer<TarvexNpBlock> &b : m_device->npBlocks())
        out << QString::number(b->id(), 16) + QLatin1Char('/') + QString::number(b->version(), 16);
    return out.join(QLatin1Char(' '));
}

// Lookup runs against the holder's index: 0xE20 with 0x0105 matches the ibep_e20.xml entry, which
// has no group attribute, so group is -1.
void TestDeviceBuilder::identifiers()
{
    const TarvexNpIdentifier found = m_builder->identifier(0xE20, 0x0105);
    QCOMPARE(found.id, 0xE20);
    QCOMPARE(found.version, 0x0105);
    QCOMPARE(found.group, -1);
    QCOMPARE(found.tag, 1);
    QCOMPARE(found.file, QStringLiteral("ibep_e20.xml"));
    QCOMPARE(found.name, QStringLiteral("ИБЭП"));
    QCOMPARE(found.document.documentElement().tagName(), QStringLiteral("module"));
    QCOMPARE(m_builder->identifier(0x0B, 2).group, 1);
    // An id absent from the index gives -1 for id and version and a null document.
    const TarvexNpIdentifier missing = m_builder->identifier(0x0A, 0x0101);
    QCOMPARE(missing.id, -1);
    QCOMPARE(missing.version, -1);
    QVERIFY(missing.document.isNull());
    QVERIFY(m_builder->reloadDescriptions());
}

// Plan is the list of requests expected between the first version question and the closing one;
// mainUnit is the single block expected.
void TestDeviceBuilder::versionAnswerChoosesThePlan_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QStringList>("plan");
    QTest::addColumn<QString>("mainUnit");
    QTest::newRow("80 03 02 classic, polling") << QByteArray("800302") << ClassicPolling << "b/2";
    QTest::newRow("80 0B 02 modern") << QByteArray("800B02") << Modern << "b/b02";
    QTest::newRow("80 05 58 modern") << QByteArray("800558") << Modern << "b/5805";
    QTest::newRow("80 FF 04 classic, status") << QByteArray("80FF04") << ClassicStatus << "b/4";
    QTest::newRow("80 10 05 modern") << QByteArray("801005") << Modern << "b/1005";
    QTest::newRow("80 10 01 classic, status") << QByteArray("801001") << ClassicStatus << "b/1";
}

// Only the version question is answered; every other request of the plan gets no answer and the
// search still completes.
void TestDeviceBuilder::versionAnswerChoosesThePlan()
{
    QFETCH(QByteArray, version);
    QFETCH(QStringList, plan);
    QFETCH(QString, mainUnit);
    m_builder->startSearch();
    const QStringList sent = run({{"b:80", {answer(version.constData())}}});
    // E0 04 comes first, then the version question, the plan and a closing version question, which
    // gets the repeated single reply.
    QCOMPARE(sent, QStringList() << "b:E004" << "b:80" << plan << "b:80");
    QCOMPARE(m_finished->first().at(0).toBool(), true);
    QCOMPARE(result(), QStringLiteral("Device is successfully configured. device: 5"));
    // The third argument of searchFinished is 1 here and -1 in startWithoutManager.
    QCOMPARE(m_finished->first().at(2).toInt(), 1);
    QCOMPARE(blocks(), mainUnit);
    // The questions to the main unit's version go as sure exchanges, the block lists do not.
    QVERIFY(m_recorder->requests.at(1).packet.sureTypeFrFlag());
    // The search releases the device: not blocked and its rebuild property back to false.
    QVERIFY(!m_builder->isSearching());
    QVERIFY(!m_device->isBlocked());
    QCOMPARE(m_device->property("rebuild").toBool(), false);
}

// The answer is given to both the first and the fourth Modern question; the other two get no
// reply, and found lists the blocks built.
void TestDeviceBuilder::blockLists_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("found");
    QTest::newRow("two halves of a version") << QByteArray("A70F05010F0502000000") << "b/b02 f/102";
    QTest::newRow("a trailing partial triple") << QByteArray("A70F05010F05020000") << "b/b02 f/102";
    QTest::newRow("an extended module") << QByteArray("A7E6A001E6A003") << "b/b02 e60/103";
    QTest::newRow("a module without description") << QByteArray("A70C A0 02 0F0501 0F0502") << "b/b02 f/102";
    QTest::newRow("the same module twice") << QByteArray("A70F05010F05020F05010F0502") << "b/b02 f/102";
    // A value byte followed by a module byte is no triple: E6 A0 pairs only at a boundary.
    QTest::newRow("pairs at triple boundaries") << QByteArray("A7E6A0010F05E6A00300") << "b/b02";
    QTest::newRow("empty triples") << QByteArray("A7000000000000") << "b/b02";
}

void TestDeviceBuilder::blockLists()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, found);
    m_builder->startSearch();
    // Blanks in the data are removed before the hex is read.
    const QByteArray payload = QByteArray::fromHex(answer.replace(' ', ""));
    run({{"b:80", {::answer("800B02")}}, {Modern.at(0), {Reply{NpResultAnswer, payload}}},
        {Modern.at(3), {Reply{NpResultAnswer, payload}}}});
    QCOMPARE(result(), QStringLiteral("Device is successfully configured. device: 5"));
    QCOMPARE(blocks(), found);
}

// Each row picks the plan by its version answer and gives one request a specific answer; found and
// result describe the outcome.
void TestDeviceBuilder::moduleAnswers_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("result");
    const QString configured = QStringLiteral("Device is successfully configured. device: 5");
    QTest::newRow("ТУТС") << QByteArray("800302") << "f:05" << QByteArray("050102") << "b/2 f/102" << configured;
    // Per the row name, the two version bytes after 01 are read low first: 05 + 01 × 256 = 0x105,
    // so e20/105.
    QTest::newRow("power unit, 3 bytes: low + high x 256") << QByteArray("800302") << "e20:01"
                                                           << QByteArray("010501") << "b/2 e20/105" << configured;
    // The same order makes 07 + 00 × 256 = 7, a version the index lacks, so the search ends with
    // that id and version in the text and builds nothing.
    QTest::newRow("power unit without description") << QByteArray("800302") << "e20:01" << QByteArray("010700")
                                                    << "" << "Не найден файл описания для id = 0xe20 и версией = 0x7. device: 5";
    QTest::newRow("power unit, 1 byte: version 1") << QByteArray("800302") << "e20:01" << QByteArray("01")
                                                   << "b/2 e20/1" << configured;
    QTest::newRow("power unit, 4 bytes: version 1") << QByteArray("800B02") << "e20:01" << QByteArray("01050100")
                                                    << "b/b02 e20/1" << configured;
    QTest::newRow("multiplexer 0xE30") << QByteArray("800B02") << "e30:00FF" << QByteArray("00FF0201")
                                       << "b/b02 e30/201" << configured;
    QTest::newRow("multiplexer 0xEA0") << QByteArray("800302") << "ea0:00FF" << QByteArray("00FF0201")
                                       << "b/2 ea0/201" << configured;
    QTest::newRow("multiplexer without 00 FF") << QByteArray("800302") << "e40:00FF" << QByteArray("00FE0201")
                                               << "b/2" << configured;
    // A module found without description ends the search: nothing is built.
    QTest::newRow("channel 0 without description") << QByteArray("800302") << "a:A0" << QByteArray("A00003")
                                                   << "" << "Не найден файл описания для id = 0xa и версией = 0x3. device: 5";
    QTest::newRow("additional channels are not read") << QByteArray("800302") << "e50:A0"
                                                      << QByteArray("A00102") << "b/2" << configured;
    QTest::newRow("ППУ1 polled: 80 follows") << QByteArray("800302") << "c:81"
                                              << QByteArray("8100000000000000 00FF") << "b/2 c/3" << configured;
    QTest::newRow("ППУ status: both connected") << QByteArray("80FF04") << "b:A1"
                                                << QByteArray("A100000000030301 01") << "b/4 c/3 d/3" << configured;
}

// Besides the row's request, fixed answers are supplied to c:80, c:A000 and d:A000, the questions
// that follow a found ППУ.
void TestDeviceBuilder::moduleAnswers()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, found);
    QFETCH(QString, result);
    m_builder->startSearch();
    run({{"b:80", {::answer(version.constData())}},
        {request, {Reply{NpResultAnswer, QByteArray::fromHex(answer.replace(' ', ""))}}},
        {"c:80", {::answer("800003")}}, {"c:A000", {::answer("A00003")}}, {"d:A000", {::answer("A00003")}}});
    QCOMPARE(this->result(), result);
    QCOMPARE(blocks(), found);
}

// Each row gives one question an answer too short to read; the search must still succeed with only
// the main unit found.
void TestDeviceBuilder::shortAnswersReadNothing_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("answer");
    for (const char *a : {"80", "8003", "E0", "E004", "A1", "A1000000000303", "A7", "A70F", "A70F05"})
        QTest::newRow(qPrintable(QStringLiteral("main unit ") + QLatin1String(a))) << "b:80" << QByteArray(a);
    for (const char *a : {"05", "0501"})
        QTest::newRow(qPrintable(QStringLiteral("ТУТС ") + QLatin1String(a))) << "f:05" << QByteArray(a);
    for (const char *a : {"A0", "A001"})
        QTest::newRow(qPrintable(QStringLiteral("channel ") + QLatin1String(a))) << "a:A0" << QByteArray(a);
    for (const char *a : {"81", "8100", "810000000000000000", "80", "8000"})
        QTest::newRow(qPrintable(QStringLiteral("ППУ ") + QLatin1String(a))) << "c:81" << QByteArray(a);
    for (const char *a : {"00", "00FF", "00FF02"})
        QTest::newRow(qPrintable(QStringLiteral("multiplexer ") + QLatin1String(a))) << "e30:00FF" << QByteArray(a);
}

// The main unit's version always gets its full classic answer; the row's short answer goes to
// another question.
void TestDeviceBuilder::shortAnswersReadNothing()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, answer);
    m_builder->startSearch();
    const Reply shortReply{NpResultAnswer, QByteArray::fromHex(answer)};
    // The version question gets the short answer first, then the real one; the other
    // questions get theirs every time.
    Script script{{"b:80", {::answer("800302")}}};
    // For the main-unit rows the short payload answers the E0 04 question; the version question
    // keeps its full answer.
    if (request == QLatin1String("b:80"))
        script["b:E004"] = {shortReply};
    else
        script[request] = {shortReply};
    run(script);
    QCOMPARE(result(), QStringLiteral("Device is successfully configured. device: 5"));
    QCOMPARE(blocks(), QStringLiteral("b/2"));
    // No short answer may raise the extension mode above 1.
    QCOMPARE(m_device->extensionMode(), 1);
}

// Answers are E0 04 followed by twenty bytes of 0x11 (22 bytes in all) or nineteen such bytes (21
// bytes). Only the 22-byte answer with 04 gives mode 2.
void TestDeviceBuilder::extensionMode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("mode");
    QTest::newRow("22 bytes, 04") << QByteArray("E004") + QByteArray(40, '1') << 2;
    QTest::newRow("21 bytes") << QByteArray("E004") + QByteArray(38, '1') << 1;
    QTest::newRow("22 bytes, 05") << QByteArray("E005") + QByteArray(40, '1') << 1;
}

void TestDeviceBuilder::extensionMode()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, mode);
    // Starts at 2, so the check after startSearch shows that the search resets the mode itself
    // before any answer arrives.
    m_device->setExtensionMode(2);
    m_builder->startSearch();
    QCOMPARE(m_device->extensionMode(), 1);
    run({{"b:E004", {::answer(answer.constData())}}, {"b:80", {::answer("800302")}}});
    QCOMPARE(m_device->extensionMode(), mode);
}

// The version answer names a main unit the index lacks, so the search reports failure right after
// the version question.
void TestDeviceBuilder::mainUnitWithoutDescriptionEndsAtOnce()
{
    m_builder->startSearch();
    const QStringList sent = run({{"b:80", {answer("800559")}}});
    QCOMPARE(sent, QStringList() << "b:E004" << "b:80");
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first().at(0).toBool(), false);
    QCOMPARE(result(), QStringLiteral("Не найден файл описания для id = 0xb и версией = 0x559. device: 5"));
    QCOMPARE(m_finished->first().at(2).toInt(), 1);
    QCOMPARE(blocks(), QString());
    QVERIFY(!m_device->isBlocked());
    // Lets any queued request arrive, to show that no further question was sent.
    QTest::qWait(100);
    QCOMPARE(m_recorder->requests.size(), 2);
}

// With an empty script every request gets no answer; the search gives up after the first two
// questions and marks the device offline.
void TestDeviceBuilder::silentStationIsOffline()
{
    m_builder->startSearch();
    const QStringList sent = run(Script());
    QCOMPARE(sent, QStringList() << "b:E004" << "b:80");
    QCOMPARE(result(), QStringLiteral("Now reconfigured device is offline. device: 5"));
    QCOMPARE(m_finished->first().at(0).toBool(), false);
    QVERIFY(m_device->isOffline());
    QVERIFY(!m_device->isBlocked());
}

// An offline device ends the search inside startSearch, before any request is sent.
void TestDeviceBuilder::offlineStationIsNotAsked()
{
    m_device->setOnline(false);
    m_builder->startSearch();
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(result(), QStringLiteral("Now reconfigured device is offline. device: 5"));
    QTest::qWait(100);
    QCOMPARE(m_recorder->requests.size(), 0);
}

void TestDeviceBuilder::progressAndTheEnd()
{
    QSignalSpy reconfigured(m_builder, &TarvexNpDeviceBuilder::reconfigured);
    m_builder->startSearch();
    QVERIFY(m_builder->isSearching());
    QVERIFY(m_device->isBlocked());
    QCOMPARE(m_device->property("rebuild").toBool(), true);
    run({{"b:80", {answer("801001")}}});
    QList<QPair<int, QString>> steps;
    for (const QList<QVariant> &p : *m_progress)
        steps << qMakePair(p.at(0).toInt(), p.at(1).toString());
    // Two steps before the plan, one for each of its eight requests, and two final updates at 100.
    QCOMPARE(steps.size(), 2 + 8 + 2);
    QCOMPARE(steps.at(0), qMakePair(0, QStringLiteral("Чтение расширений")));
    QCOMPARE(steps.at(1), qMakePair(50, QStringLiteral("Опрос версии БУКС")));
    QCOMPARE(steps.at(2), qMakePair(0, QStringLiteral("Опрос ТУТС.")));
    QCOMPARE(steps.at(3), qMakePair(12, QStringLiteral("Опрос 0-го доп. канала.")));
    QCOMPARE(steps.at(4), qMakePair(25, QStringLiteral("Получение статуса подключения ППУ.")));
    QCOMPARE(steps.at(5), qMakePair(37, QStringLiteral("Опрос версии ПО ИБЭП.")));
    QCOMPARE(steps.at(6), qMakePair(50, QStringLiteral("Опрос версий ПО мультиплексоров.")));
    QCOMPARE(steps.at(9), qMakePair(87, QStringLiteral("Опрос версий ПО доп. каналов.")));
    QCOMPARE(steps.at(10), qMakePair(100, QStringLiteral(" ")));
    QCOMPARE(steps.at(11), qMakePair(100, QStringLiteral(" ")));
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(reconfigured.size(), 1);
    // An answer arriving after the end is dropped and starts nothing.
    m_recorder->answer(0, NpResultAnswer, QByteArray::fromHex("800302"));
    QTest::qWait(100);
    QCOMPARE(m_progress->size(), 12);
    QCOMPARE(m_finished->size(), 1);
}

// The first reply answers the version question and the refused one, being last, answers the
// closing question.
void TestDeviceBuilder::closingQuestionUnansweredLeavesTheDeviceOffline()
{
    m_builder->startSearch();
    run({{"b:80", {answer("800302"), Reply{NpResultRefused, QByteArray()}}}});
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first().at(0).toBool(), false);
    QCOMPARE(result(), QStringLiteral("Offline device can not be configured. device: 5"));
    // The modules found are built all the same.
    QCOMPARE(blocks(), QStringLiteral("b/2"));
}

// Starts from a device already built with two blocks, to see what a cancelled search leaves in
// place.
void TestDeviceBuilder::cancelKeepsTheDevicesBlocks()
{
    // The device has a main unit and a ТУТС; the cancelled search has re-found the main unit
    // and found a power unit.
    m_builder->createDevice(QList<TarvexNpIdentifier>() << m_builder->identifier(0x0B, 2)
                                                        << m_builder->identifier(15, 0x0102),
        false, true);
    QCOMPARE(blocks(), QStringLiteral("b/2 f/102"));
    const QSharedPointer<TarvexNpBlock> tuts = m_device->npBlocks().at(1);
    m_finished->clear();
    // Device and manager are set on the builder again before the search starts.
    m_builder->setDevice(m_device);
    m_builder->setManager(m_manager);
    m_builder->startSearch();
    Script script{{"b:80", {answer("800302")}}, {"e20:01", {answer("010501")}}};
    int handled = 0;
    // Answers requests until e30:00FF is sent and leaves that one unanswered, so the search is
    // still waiting when it is stopped.
    while (m_recorder->requests.isEmpty() || keyOf(m_recorder->requests.last().packet) != QLatin1String("e30:00FF")) {
        QVERIFY(QTest::qWaitFor([&] { return m_recorder->requests.size() > handled; }, 10000));
        const QString key = keyOf(m_recorder->requests.at(handled).packet);
        // Takes the first scripted reply, or no answer when the key is not scripted.
        const Reply r = script.value(key).value(0, Reply{NpResultNoAnswer, QByteArray()});
        if (key != QLatin1String("e30:00FF"))
            m_recorder->answer(handled, r.result, r.payload);
        ++handled;
    }
    m_builder->stopSearch();
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first().at(0).toBool(), false);
    QCOMPARE(result(), QStringLiteral("Обновление конфигурации устройства отменено. device: 5"));
    // The cancelled search still adds the power unit it found, while the earlier blocks stay.
    QCOMPARE(blocks(), QStringLiteral("b/2 f/102 e20/105"));
    // Same pointer: the ТУТС block is kept as is, not rebuilt.
    QCOMPARE(m_device->npBlocks().at(1), tuts);
    QVERIFY(!m_device->isBlocked());
    QVERIFY(!m_builder->isSearching());
    // Stopping detaches the builder from the device.
    QVERIFY(m_builder->device().isNull());
}

// Stopping with no search running must emit nothing.
void TestDeviceBuilder::stopWhileIdleReportsNothing()
{
    m_builder->stopSearch();
    QTest::qWait(50);
    QCOMPARE(m_finished->size(), 0);
    // The next search reports its own result only.
    m_builder->startSearch();
    run({{"b:80", {answer("800302")}}});
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(result(), QStringLiteral("Device is successfully configured. device: 5"));
}

// Without a manager the search ends inside startSearch, with one progress update at 100 with empty
// text, and with -1 as the third result argument.
void TestDeviceBuilder::startWithoutManager()
{
    m_builder->setManager(QSharedPointer<NpManager>());
    m_builder->startSearch();
    QCOMPARE(m_progress->size(), 1);
    QCOMPARE(m_progress->first().at(0).toInt(), 100);
    QCOMPARE(m_progress->first().at(1).toString(), QString());
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(result(), QStringLiteral("Network manager or device are not specified."));
    QCOMPARE(m_finished->first().at(2).toInt(), -1);
    QVERIFY(m_builder->device().isNull());
}

// A response for another station, under a different message id, must not advance the search.
void TestDeviceBuilder::answersOfAnotherSearchAreNotTaken()
{
    m_builder->startSearch();
    QTRY_COMPARE(m_recorder->requests.size(), 1);
    // An answer from station 6 (a search cancelled before) is not the answer to E0 04.
    NpPacket stale = m_recorder->requests.at(0).packet;
    stale.setDestinationNetworkAddress(6);
    emit m_builder->receiveResponseSignal(RecordingManager::message(RecordingManager::answerFrame(stale,
                                                                        QByteArray::fromHex("800302")),
                                              NpResultAnswer),
        99);
    QTest::qWait(100);
    QCOMPARE(m_recorder->requests.size(), 1);
    // The real no-answer for request 0 moves the search to its next question.
    m_recorder->answer(0, NpResultNoAnswer);
    QTRY_COMPARE(m_recorder->requests.size(), 2);
}

// The station's address changes while the first question is pending.
void TestDeviceBuilder::stationAddressChangesUnderTheSearch()
{
    m_builder->startSearch();
    QTRY_COMPARE(m_recorder->requests.size(), 1);
    // The first question goes to the address the device had at start.
    QCOMPARE(m_recorder->requests.at(0).packet.destinationNetworkAddress(), 5);
    // The station on the port is read again and turns out to be 9, while E0 04 waits for 5.
    NpDeviceInfo info = m_device->info().value<NpDeviceInfo>();
    info.setNetworkAddress(9);
    m_device->setInfo(QVariant::fromValue(info));
    // The request's time-out is still this search's: the search goes on, at the new address.
    m_recorder->answer(0, NpResultNoAnswer);
    QTRY_COMPARE(m_recorder->requests.size(), 2);
    // The next question uses the device's current address, read again for each request.
    QCOMPARE(m_recorder->requests.at(1).packet.destinationNetworkAddress(), 9);
    m_recorder->answer(1, NpResultAnswer, QByteArray::fromHex("800302"));
    QTRY_COMPARE(m_recorder->requests.size(), 3);
    QCOMPARE(keyOf(m_recorder->requests.at(2).packet), QStringLiteral("f:05"));
    m_builder->stopSearch();
    QCOMPARE(m_finished->size(), 1);
    // The result text also reports the current address.
    QCOMPARE(result(), QStringLiteral("Обновление конфигурации устройства отменено. device: 9"));
    QCOMPARE(blocks(), QStringLiteral("b/2"));
}

QTEST_GUILESS_MAIN(TestDeviceBuilder)
#include "tst_devicebuilder.moc"
