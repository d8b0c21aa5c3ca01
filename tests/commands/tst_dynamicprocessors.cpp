// The processors of the dynamic-table objects (commands 35, 36, 38 and 41 to 46) on a small
// station model: the request record, what each get answers, every refusal with its log text, and
// what each set changes in the model or sends towards the station.
#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "foundation/logsystem.h"
#include "model/codec/dataconverter.h"
#include "tests/commands/dynamicprocessorset.h"
#include "tests/model/stationfixture.h"

#include <QMutex>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <memory>

using qel_core::network::AParameter;
using qel_core::network::TParameter;

namespace {

// Maps the name of each index part to its text, the form that DynamicValue parses.
typedef QHash<QString, QString> Parts;

// The index parts of a parameter object; a negative id leaves "param_idx" out.
Parts parts(int id, int address = StationFixture::Address, int type = StationFixture::BlockType,
            int version = StationFixture::BlockVersion)
{
    Parts p{{QStringLiteral("addr"), QString::number(address)},
            {QStringLiteral("dev_id"), QString::number(type)},
            {QStringLiteral("ver"), QString::number(version)}};
    // A negative id gives the block-level index that command 35 takes; it also builds the refusal
    // rows that lack a parameter index.
    if (id >= 0)
        p.insert(QStringLiteral("param_idx"), QString::number(id));
    return p;
}

QVariant request(const Parts& p, const QVariant& value = QVariant())
{
    // Wraps the index parts and an optional value in a DynamicValue inside a QVariant, the shape
    // that every processor's get and set receive. The default value stays null, which the sets
    // refuse as "New setting value is null."
    return QVariant::fromValue(DynamicValue(value, p));
}

// "address=7, block_id=5, block_version=1, parameter_index=<id>" and the like.
QString tail(int id, int address = StationFixture::Address, int type = StationFixture::BlockType,
             int version = StationFixture::BlockVersion)
{
    // The refusal texts end with this, so the expected log strings follow the fixture's constants
    // without spelling them out.
    return QStringLiteral("%1, block_id=%2, block_version=%3, parameter_index=%4").arg(address).arg(type).arg(version).arg(id);
}

QByteArray floatBytes(float value)
{
    // Copies the float's bit pattern into an integer and appends it most significant byte first.
    // That is the byte order chosen by setSwapBytes in initTestCase, so the processor reads back
    // the same float.
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((bits >> shift) & 0xFF));
    return bytes;
}

// Every octet, zero bytes included.
QString utf8Text(const QByteArray& octets)
{
    // Passing the size stops fromUtf8 from ending at a zero byte, so a float whose low octets are
    // zero still becomes text that holds all four octets.
    return QString::fromUtf8(octets.constData(), octets.size());
}

} // namespace

// init gives each test a fresh StationFixture and a fresh set of processors. The log records
// collected since init let a test compare the exact error and debug texts that a processor writes.
class TestDynamicProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parseIndex_data();
    void parseIndex();
    void registeredMetaTypes();
    void commandShape();

    void getAnswers_data();
    void getAnswers();
    void getRefusals_data();
    void getRefusals();
    void networkWithoutManager();

    void currentValueRefreshesOnce();
    void currentValueRefreshByKind_data();
    void currentValueRefreshByKind();
    void currentValueRecordsOncePerReading_data();
    void currentValueRecordsOncePerReading();
    void currentValueRecordsAgainForTheNextReading();

    void sets_data();
    void sets();
    void setsThatChangeTheModel_data();
    void setsThatChangeTheModel();
    void setOfNamesAndFormatIsRefusedSilently();
    void currentValueWritesTowardsTheStation_data();
    void currentValueWritesTowardsTheStation();
    void operationRuns();
    void writesFromAnotherThreadRunInTheModelThread_data();
    void writesFromAnotherThreadRunInTheModelThread();

private:
    CommandInterface* processor(int command) const;
    QStringList errors() const { return filtered(QStringLiteral("|E|")); }
    QStringList debugs() const { return filtered(QStringLiteral("|D|")); }
    QStringList filtered(const QString& kind) const;
    // Takes the same lock as the log slot, because records can arrive from worker threads.
    void clearRecords()
    {
        QMutexLocker lock(&m_recordsLock);
        m_records.clear();
    }

    // init rebuilds the model and cleanup destroys it, after the processors that were built on its
    // network.
    std::unique_ptr<StationFixture> m_model;
    // Owned here. The raw pointers that processor() hands out stay valid until cleanup.
    QList<std::shared_ptr<CommandInterface>> m_processors;
    // Every log record as "who|E|what" or "who|D|what", from any thread.
    mutable QMutex m_recordsLock;
    QStringList m_records;
};

void TestDynamicProcessors::initTestCase()
{
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    // As the agent does at start: packed values most significant byte first.
    DataConverter::setSwapBytes();
    // A direct connection records each message in the thread that emits it, which is why m_records
    // is guarded by a mutex. Error records get the |E| marker and every other type gets |D|.
    connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
            [this](const Message& m) {
                QMutexLocker lock(&m_recordsLock);
                m_records << m.who() + (m.type() == int(LogMessageType::Error) ? "|E|" : "|D|") + m.what();
            },
            Qt::DirectConnection);
}

void TestDynamicProcessors::init()
{
    // A new model for each test keeps the requests and flags left by one test from reaching the
    // next.
    m_model = std::make_unique<StationFixture>();
    m_processors = makeDynamicProcessors(m_model->network);
    // Events queued while the processors are being built are handled now. The records they produce
    // are then dropped, so each test sees only its own log.
    QCoreApplication::processEvents();
    clearRecords();
}

void TestDynamicProcessors::cleanup()
{
    // The processors are released before the model they were built on.
    m_processors.clear();
    m_model.reset();
}

// Matches the command number against type() and returns nullptr when no processor has it.
// commandShape checks that all nine numbers are present.
CommandInterface* TestDynamicProcessors::processor(int command) const
{
    for (const auto& p : m_processors)
        if (p->type() == command)
            return p.get();
    return nullptr;
}

// Keeps the records that contain the marker and collapses the marker to a single |, so an error
// reads who|what. Because every record contains |, filtered("|") returns all of them.
QStringList TestDynamicProcessors::filtered(const QString& kind) const
{
    QMutexLocker lock(&m_recordsLock);
    QStringList out;
    for (const QString& record : m_records)
        if (record.contains(kind))
            out << QString(record).replace(kind, QStringLiteral("|"));
    return out;
}

void TestDynamicProcessors::parseIndex_data()
{
    QTest::addColumn<Parts>("given");
    QTest::addColumn<bool>("block");
    QTest::addColumn<bool>("parameter");
    QTest::addColumn<QList<int>>("numbers"); // devId, ver, addr, paramIdx on success

    // The rows show that the address must lie in 1 to 254: 0 and 255 fail, while 254 passes. Type
    // id, version and parameter id take any integer, including negative values and 70000, and
    // leading zeros are read as decimal.
    QTest::newRow("plain") << parts(12) << true << true << QList<int>{5, 1, 7, 12};
    QTest::newRow("leading zeros") << Parts{{"addr", "007"}, {"dev_id", "05"}, {"ver", "1"}, {"param_idx", "012"}}
                                   << true << true << QList<int>{5, 1, 7, 12};
    QTest::newRow("highest address") << parts(1, 254) << true << true << QList<int>{5, 1, 254, 1};
    QTest::newRow("any type id, version and parameter id")
        << Parts{{"addr", "1"}, {"dev_id", "-9"}, {"ver", "70000"}, {"param_idx", "-3"}} << true << true
        << QList<int>{-9, 70000, 1, -3};
    QTest::newRow("address 0") << parts(1, 0) << false << false << QList<int>();
    QTest::newRow("address 255") << parts(1, 255) << false << false << QList<int>();
    QTest::newRow("address not a number") << Parts{{"addr", "x"}, {"dev_id", "5"}, {"ver", "1"}, {"param_idx", "1"}}
                                          << false << false << QList<int>();
    QTest::newRow("version missing") << Parts{{"addr", "7"}, {"dev_id", "5"}, {"param_idx", "1"}} << false << false
                                     << QList<int>();
    // Without a usable param_idx only the parameter parse fails. The block parse still succeeds
    // and yields the first three numbers.
    QTest::newRow("without param_idx") << parts(-1) << true << false << QList<int>{5, 1, 7};
    QTest::newRow("param_idx not a number") << Parts{{"addr", "7"}, {"dev_id", "5"}, {"ver", "1"}, {"param_idx", ""}}
                                            << true << false << QList<int>{5, 1, 7};
}

void TestDynamicProcessors::parseIndex()
{
    QFETCH(Parts, given);
    QFETCH(bool, block);
    QFETCH(bool, parameter);
    QFETCH(QList<int>, numbers);
    const DynamicValue value(QVariant(), given);
    // The sentinel -100 shows that a failed block parse writes none of its outputs.
    int devId = -100, ver = -100, addr = -100, paramIdx = -100;
    QCOMPARE(value.parseBlockIndex(devId, ver, addr), block);
    if (block)
        QCOMPARE((QList<int>{devId, ver, addr}), numbers.mid(0, 3));
    else
        QCOMPARE((QList<int>{devId, ver, addr}), (QList<int>{-100, -100, -100}));
    // The outputs are reset between the two parses. paramIdx is compared only when the parse
    // succeeds.
    devId = ver = addr = -100;
    QCOMPARE(value.parseParameterIndex(devId, ver, addr, paramIdx), parameter);
    if (parameter)
        QCOMPARE((QList<int>{devId, ver, addr, paramIdx}), numbers);
}

void TestDynamicProcessors::registeredMetaTypes()
{
    // Both types must be registered under their plain names, because QMetaType::type looks them up
    // by name.
    const int valueType = qMetaTypeId<DynamicValue>();
    const int resultType = qMetaTypeId<DynamicGetResultValue>();
    QCOMPARE(QMetaType::type("DynamicValue"), valueType);
    QCOMPARE(QMetaType::type("DynamicGetResultValue"), resultType);
    // A request that holds no DynamicValue parses as the default one: not at all.
    int a = 0, b = 0, c = 0;
    QVERIFY(!DynamicValue::fromVariant(QVariant(5)).parseBlockIndex(a, b, c));
    const DynamicGetResultValue empty;
    // A default result value has type 0 and a null value.
    QCOMPARE(empty.type(), 0);
    QVERIFY(empty.value().isNull());
}

void TestDynamicProcessors::commandShape()
{
    // These are the nine command numbers that the file covers. Each one must be present and
    // non-blocking. Unlike the base default, progress must return true, and it must still leave
    // the percentage unchanged.
    const QList<int> commands{35, 36, 38, 41, 42, 43, 44, 45, 46};
    for (int command : commands) {
        CommandInterface* p = processor(command);
        QVERIFY2(p, qPrintable(QString::number(command)));
        QVERIFY(!p->isBlocking());
        QCOMPARE(p->stop(), CommandResult(COMMAND_OK));
        quint8 percent = 17;
        QVERIFY(p->progress(percent));
        QCOMPARE(int(percent), 17);
    }
}

void TestDynamicProcessors::getAnswers_data()
{
    // In the rows below, type 0 goes with INT32 answers, 1 with UINT32, 2 with FLOAT, 3 with text
    // and 4 with IP addresses.
    QTest::addColumn<int>("command");
    QTest::addColumn<Parts>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");

    // This separate fixture only supplies the expected names while the rows are built.
    const StationFixture names;
    QTest::newRow("35 block name") << 35 << parts(-1) << 3 << QVariant(names.blockName);
    // The block at address 9, type 6 and version 2 still answers its name, while command 36 on
    // that same block is refused in getRefusals.
    QTest::newRow("35 block of a blocked station") << 35 << parts(-1, 9, 6, 2) << 3 << QVariant(QStringLiteral("Модуль"));
    QTest::newRow("36 display name") << 36 << parts(StationFixture::Signed) << 3 << QVariant(names.signedName);
    QTest::newRow("36 object name without display name") << 36 << parts(StationFixture::Unsigned) << 3
                                                         << QVariant(QStringLiteral("counter"));

    // Command 46 answers the format name of each parameter kind. The enumerated kind shares
    // ASN1_INT with the signed one, and both the untyped and the operation parameter give
    // ASN1_OPAQUE.
    const QList<QPair<int, QString>> formats{{StationFixture::Signed, "ASN1_INT"},
                                             {StationFixture::Unsigned, "UInteger32"},
                                             {StationFixture::Float, "NET_SNMP_FLOAT"},
                                             {StationFixture::Octets, "ASN1_OCTET_STR"},
                                             {StationFixture::IpAddress, "ASN1_IPADDR"},
                                             {StationFixture::Enumerated, "ASN1_INT"},
                                             {StationFixture::SettableFloat, "NET_SNMP_FLOAT"},
                                             {StationFixture::Untyped, "ASN1_OPAQUE"},
                                             {StationFixture::Operation, "ASN1_OPAQUE"}};
    for (const auto& f : formats)
        QTest::addRow("46 parameter %d", f.first) << 46 << parts(f.first) << 3 << QVariant(f.second);

    QTest::newRow("38 INT32") << 38 << parts(StationFixture::Signed) << 0 << QVariant(-48);
    QTest::newRow("38 UINT32") << 38 << parts(StationFixture::Unsigned) << 1 << QVariant(4000000000u);
    QTest::newRow("38 FLOAT") << 38 << parts(StationFixture::Float) << 2 << QVariant(21.5);
    QTest::newRow("38 OCTETS as text") << 38 << parts(StationFixture::Octets) << 3 << QVariant(QStringLiteral("Узел связи"));
    QTest::newRow("38 IPADDR") << 38 << parts(StationFixture::IpAddress) << 4 << QVariant(QStringLiteral("10.1.2.3"));
    // The enumerated parameter answers its raw number 1, not an alias text.
    QTest::newRow("38 aliases give the raw number") << 38 << parts(StationFixture::Enumerated) << 0 << QVariant(1);
    QTest::newRow("38 untyped as display text") << 38 << parts(StationFixture::Untyped) << 3
                                                << QVariant(QStringLiteral("opaque text"));
    QTest::newRow("38 settable") << 38 << parts(StationFixture::Settable) << 0 << QVariant(3);

    QTest::newRow("41 INT32") << 41 << parts(StationFixture::Signed) << 0 << QVariant(-60);
    QTest::newRow("42 INT32") << 42 << parts(StationFixture::Signed) << 0 << QVariant(-36);
    QTest::newRow("42 FLOAT") << 42 << parts(StationFixture::Float) << 2 << QVariant(70.5);
    QTest::newRow("43 normal value") << 43 << parts(StationFixture::Enumerated) << 0 << QVariant(0);
    QTest::newRow("44 control on") << 44 << parts(StationFixture::Signed) << 0 << QVariant(1);
    QTest::newRow("44 control off") << 44 << parts(StationFixture::Unsigned) << 0 << QVariant(0);
    QTest::newRow("45 priority") << 45 << parts(StationFixture::Signed) << 0 << QVariant(1);
    QTest::newRow("45 no priority") << 45 << parts(StationFixture::Unsigned) << 0 << QVariant(0);
}

void TestDynamicProcessors::getAnswers()
{
    QFETCH(int, command);
    QFETCH(Parts, index);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QVariant result;
    QCOMPARE(processor(command)->get(request(index), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.userType(), qMetaTypeId<DynamicGetResultValue>());
    const DynamicGetResultValue answer = result.value<DynamicGetResultValue>();
    QCOMPARE(answer.type(), type);
    // Comparing as text lets 21.5 and 4000000000 match whatever QVariant type the answer carries.
    QCOMPARE(answer.value().toString(), value.toString());
    // A successful get must log no error at all.
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
}

void TestDynamicProcessors::getRefusals_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QString>("error");

    // Block commands need three parts and parameter commands need four. The text lists them in
    // that order.
    const QString parse3 = QStringLiteral("Can not parse required parameters: addr, dev_id, ver");
    const QString parse4 = QStringLiteral("Can not parse required parameters: addr, dev_id, ver, param_idx");
    QTest::newRow("35 address 0") << 35 << request(parts(-1, 0)) << parse3;
    // A plain integer holds no DynamicValue, so it parses as the default one and fails in the same
    // way as a bad address.
    QTest::newRow("35 no DynamicValue") << 35 << QVariant(7) << parse3;
    QTest::newRow("35 no station") << 35 << request(parts(-1, 8)) << QStringLiteral("Can not get device by addr=8");
    QTest::newRow("35 no block") << 35 << request(parts(-1, 7, 9, 9)) << QStringLiteral("Can not get block by dev_id=9, ver=9");
    QTest::newRow("36 address 255") << 36 << request(parts(1, 255)) << parse4;
    QTest::newRow("46 without param_idx") << 46 << request(parts(-1)) << parse4;
    QTest::newRow("36 blocked station") << 36 << request(parts(1, 9, 6, 2))
                                        << QStringLiteral("Can not get parameter by address=") + tail(1, 9, 6, 2);
    QTest::newRow("46 no station") << 46 << request(parts(1, 8))
                                   << QStringLiteral("Can not get parameter by address=") + tail(1, 8);
    // The commands word a failed lookup differently. 38 and 43 write "Can not get parameter."
    // followed by a line break, while 36, 44 and 46 write "by address=". 44 and 45 separate their
    // notes with a space where 41 to 43 use a newline.
    QTest::newRow("38 no parameter") << 38 << request(parts(99)) << QStringLiteral("Can not get parameter.\naddress=") + tail(99);
    QTest::newRow("41 aliased") << 41 << request(parts(StationFixture::Enumerated))
                                << QStringLiteral("Can not get threshold min for aliased tparameter.\naddress=")
            + tail(StationFixture::Enumerated);
    QTest::newRow("42 aliased") << 42 << request(parts(StationFixture::Enumerated))
                                << QStringLiteral("Can not get threshold max for aliased tparameter.\naddress=")
            + tail(StationFixture::Enumerated);
    QTest::newRow("41 operation") << 41 << request(parts(StationFixture::Operation))
                                  << QStringLiteral("Asked parameter is not tparam or mparam.\naddress=")
            + tail(StationFixture::Operation);
    QTest::newRow("43 without aliases") << 43 << request(parts(StationFixture::Signed))
                                        << QStringLiteral("Allowed value command can be executed only for aliased tparameter.\naddress=")
            + tail(StationFixture::Signed);
    QTest::newRow("43 no parameter") << 43 << request(parts(99)) << QStringLiteral("Can not get parameter.\naddress=") + tail(99);
    QTest::newRow("44 operation") << 44 << request(parts(StationFixture::Operation))
                                  << QStringLiteral("Asked parameter is not tparam or mparam. address=")
            + tail(StationFixture::Operation);
    QTest::newRow("44 no parameter") << 44 << request(parts(99))
                                     << QStringLiteral("Can not get parameter by address=") + tail(99);
    QTest::newRow("45 operation") << 45 << request(parts(StationFixture::Operation))
                                  << QStringLiteral("Asked parameter does not support alarm priority. address=")
            + tail(StationFixture::Operation);
}

void TestDynamicProcessors::getRefusals()
{
    QFETCH(int, command);
    QFETCH(QVariant, given);
    QFETCH(QString, error);
    // A refused get must leave its result untouched, so a marker value is checked afterwards.
    QVariant result(QStringLiteral("untouched"));
    QCOMPARE(processor(command)->get(given, result), CommandResult(COMMAND_ERROR));
    QCOMPARE(result, QVariant(QStringLiteral("untouched")));
    // The log source is the processor's class name followed by ::get. Each refusal must write
    // exactly one error record, from that method.
    const QString who = QString::fromLatin1(processor(command)->metaObject()->className()) + QStringLiteral("::get");
    QCOMPARE(errors(), QStringList(who + QLatin1Char('|') + error));
}

void TestDynamicProcessors::networkWithoutManager()
{
    // This network is built outside the fixture, with a null last argument. The gets of both
    // commands detect it and log "Network is not specified!".
    const QSharedPointer<np::network::NpNetwork> bare(new np::network::NpNetwork(2, QStringLiteral("bare"), 0, nullptr));
    BlockNameDynamicProcessor names(bare);
    ControlModeDynamicProcessor control(bare);
    // Records from building the bare network are dropped, so only the errors of the gets are
    // checked.
    clearRecords();
    QVariant result;
    QCOMPARE(names.get(request(parts(-1)), result), CommandResult(COMMAND_ERROR));
    QCOMPARE(control.get(request(parts(1)), result), CommandResult(COMMAND_ERROR));
    QVERIFY(errors().contains(QStringLiteral("BlockNameDynamicProcessor::get|Network is not specified!")));
    QVERIFY(errors().contains(QStringLiteral("ControlModeDynamicProcessor::get|Network is not specified!")));
    // A set makes no such check: it fails at the lookup.
    clearRecords();
    QCOMPARE(control.set(request(parts(1), 1)), CommandResult(COMMAND_ERROR));
    QCOMPARE(errors(), QStringList(QStringLiteral("ControlModeDynamicProcessor::setx|Can not get parameter by address=") + tail(1)));
}

void TestDynamicProcessors::currentValueRefreshesOnce()
{
    QVariant result;
    QCOMPARE(processor(38)->get(request(parts(StationFixture::Signed)), result), CommandResult(COMMAND_OK));
    // The fresh reading leaves towards the station as a request for the parameter's header.
    QTRY_COMPARE(m_model->manager.requests.size(), 1);
    // The single payload byte is 0x10 plus the parameter id, and it goes to the fixture's station
    // address.
    QCOMPARE(m_model->manager.requests.at(0).packet.payload(), QByteArray(1, char(0x10 + StationFixture::Signed)));
    QCOMPARE(int(m_model->manager.requests.at(0).packet.destinationNetworkAddress()), StationFixture::Address);
    // The parameter stays flagged as requested until its answer arrives.
    QVERIFY(m_model->signedParameter->isRequested());

    // Still queued: the held value answers and no second read is asked for.
    clearRecords();
    QCOMPARE(processor(38)->get(request(parts(StationFixture::Signed)), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.value<DynamicGetResultValue>().value(), QVariant(-48));
    QCOMPARE(debugs(), QStringList(QStringLiteral("CurrentValueDynamicProcessor::get|Can not request new value: "
                                                  "tparameter is already requested. address=")
                                   + tail(StationFixture::Signed)));
    // The wait gives a second request time to appear if one were queued, before the count is
    // checked again.
    QTest::qWait(50);
    QCOMPARE(m_model->manager.requests.size(), 1);

    // The station's answer is what the next get answers.
    m_model->manager.answer(0, NpResultAnswer, QByteArray::fromHex("112A"));
    // The answer is applied asynchronously, so the value is polled until it reads 42.
    QTRY_COMPARE(m_model->signedParameter->value(false).toInt(), 42);
    QCOMPARE(processor(38)->get(request(parts(StationFixture::Signed)), result), CommandResult(COMMAND_OK));
    QCOMPARE(result.value<DynamicGetResultValue>().value().toInt(), 42);
}

void TestDynamicProcessors::currentValueRefreshByKind_data()
{
    // Reuses the once-per-reading rows and adds a parameter with no value, whose get logs only the
    // null notice.
    currentValueRecordsOncePerReading_data();
    QTest::newRow("no value yet") << int(StationFixture::Empty)
                                  << QStringList(QStringLiteral("CurrentValueDynamicProcessor::get|Current value is null. address=")
                                                 + tail(StationFixture::Empty));
}

void TestDynamicProcessors::currentValueRefreshByKind()
{
    QFETCH(int, id);
    QFETCH(QStringList, logged);
    // The settable parameter is marked as requested, so its row takes the already-requested branch
    // and logs mparameter where the signed parameter would log tparameter.
    m_model->settableParameter->setRequested(true);
    QVariant result;
    // The get still succeeds, and the notices are debug records, not errors.
    QCOMPARE(processor(38)->get(request(parts(id)), result), CommandResult(COMMAND_OK));
    QCOMPARE(debugs(), logged);
    QVERIFY(errors().isEmpty());
}

// The records that a get of these parameters writes, and that later gets of the same reading do not
// write again.
void TestDynamicProcessors::currentValueRecordsOncePerReading_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("logged");
    const QString who = QStringLiteral("CurrentValueDynamicProcessor::get|");
    QTest::newRow("settable, already requested")
        << int(StationFixture::Settable)
        << QStringList(who + QStringLiteral("Can not request new value: mparameter is already requested. address=")
                       + tail(StationFixture::Settable));
    // An operation shows its display name, which it has none of here.
    QTest::newRow("operation") << int(StationFixture::Operation)
                               << QStringList{who + QStringLiteral("Current value is null. address=") + tail(StationFixture::Operation),
                                              who + QStringLiteral("Can not request new value: unknown parameter release type. address=")
                                                  + tail(StationFixture::Operation)};
}

void TestDynamicProcessors::currentValueRecordsOncePerReading()
{
    QFETCH(int, id);
    QFETCH(QStringList, logged);
    m_model->settableParameter->setRequested(true);
    QVariant result;
    // Four gets against one reading must leave exactly the records of the first, so the later gets
    // repeat none of the notices.
    for (int get = 0; get < 4; ++get)
        QCOMPARE(processor(38)->get(request(parts(id)), result), CommandResult(COMMAND_OK));
    QCOMPARE(debugs(), logged);
    QVERIFY(errors().isEmpty());
}

void TestDynamicProcessors::currentValueRecordsAgainForTheNextReading()
{
    const QString alreadyRequested = QStringLiteral("CurrentValueDynamicProcessor::get|Can not request new value: "
                                                    "tparameter is already requested. address=")
        + tail(StationFixture::Signed);
    // The first get asks for a reading, the two after it find it asked for.
    auto threeGets = [this] {
        QVariant result;
        processor(38)->get(request(parts(StationFixture::Signed)), result);
        // Waits until the first get's request is registered, so the next two gets find it already
        // requested.
        QTRY_VERIFY(m_model->signedParameter->isRequested());
        for (int get = 0; get < 2; ++get)
            processor(38)->get(request(parts(StationFixture::Signed)), result);
    };
    threeGets();
    QTRY_COMPARE(m_model->manager.requests.size(), 1);
    // Only one already-requested notice appears, although two gets ran into that state.
    QCOMPARE(debugs(), QStringList(alreadyRequested));
    // The station answers: the same holds for the next reading.
    m_model->manager.answer(0, NpResultAnswer, QByteArray::fromHex("112A"));
    // The answer clears the requested flag, so the next get starts a new reading.
    QTRY_VERIFY(!m_model->signedParameter->isRequested());
    clearRecords();
    threeGets();
    // A second request goes out and the notice is logged once again, so the suppression lasts for
    // one reading and not for the life of the processor.
    QTRY_COMPARE(m_model->manager.requests.size(), 2);
    QCOMPARE(debugs(), QStringList(alreadyRequested));
}

void TestDynamicProcessors::sets_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("given");
    // The expected CommandResult as an integer: 2 on every refusal row, and 0 on the one row that
    // succeeds without logging.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");

    const QString value = QStringLiteral("Input parameter is not an integer: value=");
    // A request without a value is refused before the index is looked at.
    QTest::newRow("38 null") << 38 << request(parts(StationFixture::Settable)) << 2 << QStringLiteral("New setting value is null.");
    QTest::newRow("38 telemetry") << 38 << request(parts(StationFixture::Signed), 1) << 2
                                  << QStringLiteral("Specified parameter is not updatable.\naddress=") + tail(StationFixture::Signed);
    // A float parameter takes only an opaque byte array of four bytes, so an integer, or seven
    // bytes, is refused with the same text.
    QTest::newRow("38 integer to a float") << 38 << request(parts(StationFixture::SettableFloat), QVariant::fromValue(5L)) << 2
                                           << QStringLiteral("Input value is not QByteArray from snmp opaque set request\naddress=")
            + tail(StationFixture::SettableFloat);
    QTest::newRow("38 opaque float of 7 bytes")
        << 38 << request(parts(StationFixture::SettableFloat), QByteArray::fromHex("9F780442280000")) << 2
        << QStringLiteral("Input value is not QByteArray from snmp opaque set request\naddress=") + tail(StationFixture::SettableFloat);
    // 50 is out of bounds for the settable parameter. In the error text the value follows "new
    // value" with no space.
    QTest::newRow("38 out of bounds") << 38 << request(parts(StationFixture::Settable), QVariant::fromValue(50L)) << 2
                                      << QStringLiteral("An error occurred, when setting new value50\naddress=")
            + tail(StationFixture::Settable);
    QTest::newRow("38 blocked station") << 38 << request(parts(1, 9, 6, 2), 1) << 2
                                        << QStringLiteral("Can not get parameter.\naddress=") + tail(1, 9, 6, 2);
    QTest::newRow("41 null") << 41 << request(parts(StationFixture::Signed)) << 2 << QStringLiteral("New setting value is null.");
    QTest::newRow("41 aliased") << 41 << request(parts(StationFixture::Enumerated), 1) << 2
                                << QStringLiteral("Specified tparameter is aliased.\naddress=") + tail(StationFixture::Enumerated);
    QTest::newRow("42 operation") << 42 << request(parts(StationFixture::Operation), 1) << 2
                                  << QStringLiteral("Asked parameter is not tparam or mparam.\naddress=")
            + tail(StationFixture::Operation);
    QTest::newRow("42 integer to a float") << 42 << request(parts(StationFixture::Float), QVariant::fromValue(5L)) << 2
                                           << QStringLiteral("Input value is not QByteArray from snmp opaque set request\naddress=")
            + tail(StationFixture::Float);
    QTest::newRow("43 not an integer") << 43 << request(parts(StationFixture::Enumerated), QStringLiteral("abc")) << 2
                                       << value + QStringLiteral("abc");
    // Address 0 would fail the index parse, but the value is checked first, so the integer error
    // is the one logged.
    QTest::newRow("44 not an integer, before the index") << 44 << request(parts(1, 0), QStringLiteral("on")) << 2
                                                         << value + QStringLiteral("on");
    // With no value at all, command 45 logs the integer error with an empty value.
    QTest::newRow("45 null") << 45 << request(parts(1)) << 2 << value;
    // 0, 4 and 6 are refused as priorities, while 1, 2, 3 and 5 are accepted in
    // setsThatChangeTheModel.
    for (int priority : {0, 4, 6}) {
        QTest::addRow("45 priority %d", priority)
            << 45 << request(parts(StationFixture::Signed), priority) << 2
            << QStringLiteral("Specified alarm priority is not correct: value=") + QString::number(priority);
    }
    QTest::newRow("45 operation") << 45 << request(parts(StationFixture::Operation), 2) << 2
                                  << QStringLiteral("Asked parameter does not support alarm priority. address=")
            + tail(StationFixture::Operation);
    // With a valid priority and an invalid address, command 45 reaches the index parse only after
    // the value check.
    QTest::newRow("45 parse after the value") << 45 << request(parts(1, 255), 2) << 2
                                              << QStringLiteral("Can not parse required parameters: addr, dev_id, ver, param_idx");
    // Setting a normal value on a parameter without aliases returns 0 and logs nothing.
    QTest::newRow("43 without aliases changes nothing") << 43 << request(parts(StationFixture::Signed), 1) << 0 << QString();
}

void TestDynamicProcessors::sets()
{
    QFETCH(int, command);
    QFETCH(QVariant, given);
    QFETCH(int, answer);
    QFETCH(QString, error);
    QCOMPARE(processor(command)->set(given), CommandResult(answer));
    const QString who = QString::fromLatin1(processor(command)->metaObject()->className()) + QStringLiteral("::setx");
    QCOMPARE(errors(), error.isEmpty() ? QStringList() : QStringList(who + QLatin1Char('|') + error));
    // After a short wait no request may have left for the station, because a refused set sends
    // nothing.
    QTest::qWait(20);
    QVERIFY(m_model->manager.requests.isEmpty());
}

void TestDynamicProcessors::setsThatChangeTheModel_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("readBack");

    // Each row sets a value and reads it back through the get of the same command.
    QTest::newRow("41 INT32") << 41 << int(StationFixture::Signed) << QVariant::fromValue(-55L) << QVariant(-55);
    QTest::newRow("42 INT32") << 42 << int(StationFixture::Signed) << QVariant::fromValue(-30L) << QVariant(-30);
    QTest::newRow("41 UINT32") << 41 << int(StationFixture::Unsigned) << QVariant::fromValue(7UL) << QVariant(7u);
    QTest::newRow("41 FLOAT from 4 opaque bytes") << 41 << int(StationFixture::Float) << QVariant(floatBytes(-2.5f))
                                                  << QVariant(-2.5);
    // 43 C2 80 00: an OCTET STRING reaches the processor as UTF-8 text, which gives the 4 octets back.
    QTest::newRow("41 FLOAT from the UTF-8 text of its octets")
        << 41 << int(StationFixture::Float) << QVariant(utf8Text(floatBytes(389.0f))) << QVariant(389.0);
    QTest::newRow("43 normal") << 43 << int(StationFixture::Enumerated) << QVariant::fromValue(1L) << QVariant(1);
    // Any non-zero control value is stored as on, so 7 reads back as 1.
    QTest::newRow("44 on") << 44 << int(StationFixture::Unsigned) << QVariant::fromValue(7L) << QVariant(1);
    QTest::newRow("44 off") << 44 << int(StationFixture::Signed) << QVariant::fromValue(0L) << QVariant(0);
    for (long priority : {1L, 2L, 3L, 5L})
        QTest::addRow("45 priority %ld", priority) << 45 << int(StationFixture::Signed) << QVariant::fromValue(priority)
                                                    << QVariant(int(priority));
}

void TestDynamicProcessors::setsThatChangeTheModel()
{
    QFETCH(int, command);
    QFETCH(int, id);
    QFETCH(QVariant, value);
    QFETCH(QVariant, readBack);
    QCOMPARE(processor(command)->set(request(parts(id), value)), CommandResult(COMMAND_OK));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVariant result;
    QCOMPARE(processor(command)->get(request(parts(id)), result), CommandResult(COMMAND_OK));
    // Comparing as doubles lets int, unsigned and float read-backs match the numeric expectation.
    QCOMPARE(result.value<DynamicGetResultValue>().value().toDouble(), readBack.toDouble());
}

void TestDynamicProcessors::setOfNamesAndFormatIsRefusedSilently()
{
    // Commands 35, 36 and 46 refuse every set, yet set still stores the request as the last value.
    for (int command : {35, 36, 46}) {
        QCOMPARE(processor(command)->set(request(parts(1), QStringLiteral("new name"))), CommandResult(COMMAND_ERROR));
        QCOMPARE(processor(command)->lastValue().value<DynamicValue>().value(), QVariant(QStringLiteral("new name")));
    }
    // filtered("|") matches every record, so this checks that nothing at all was logged, and the
    // block name stays the fixture's.
    QVERIFY(filtered(QStringLiteral("|")).isEmpty());
    QCOMPARE(m_model->block->name(), m_model->blockName);
}

void TestDynamicProcessors::currentValueWritesTowardsTheStation_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("payload");
    // Each row pairs a settable parameter and a value with the payload expected in the request
    // sent to the station.
    QTest::newRow("integer") << int(StationFixture::Settable) << QVariant::fromValue(5L) << QByteArray::fromHex("3005");
    // 42.0 in the 4 bytes of a float, most significant first; written in steps of 0.5.
    QTest::newRow("float from 4 opaque bytes") << int(StationFixture::SettableFloat) << QVariant(QByteArray::fromHex("42280000"))
                                               << QByteArray::fromHex("3154");
    // The same four octets passed as Latin-1 text give the same payload as the byte array.
    QTest::newRow("float from the same octets as text")
        << int(StationFixture::SettableFloat) << QVariant(QString::fromLatin1("\x42\x28\x00\x00", 4))
        << QByteArray::fromHex("3154");
}

void TestDynamicProcessors::currentValueWritesTowardsTheStation()
{
    QFETCH(int, id);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, payload);
    QCOMPARE(processor(38)->set(request(parts(id), value)), CommandResult(COMMAND_OK));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    // The set answered before the station saw anything; the write leaves afterwards.
    QTRY_VERIFY(!m_model->manager.requests.isEmpty());
    QCOMPARE(m_model->manager.requests.at(0).packet.payload(), payload);
    // Writes are checked by their destination port, which must equal the block type. The read
    // request is checked by its destination network address instead.
    QCOMPARE(int(m_model->manager.requests.at(0).packet.destinationPortAddress()), StationFixture::BlockType);
}

void TestDynamicProcessors::operationRuns()
{
    // A set of 0 on the operation parameter runs it, and one request goes out with the payload
    // checked here.
    QCOMPARE(processor(38)->set(request(parts(StationFixture::Operation), 0)), CommandResult(COMMAND_OK));
    QTRY_VERIFY(!m_model->manager.requests.isEmpty());
    QCOMPARE(m_model->manager.requests.at(0).packet.payload(), QByteArray::fromHex("4001"));
}

void TestDynamicProcessors::writesFromAnotherThreadRunInTheModelThread_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("value");
    // Every writing command, each paired with a parameter and a value that it accepts.
    QTest::newRow("41") << 41 << int(StationFixture::Signed) << QVariant::fromValue(-50L);
    QTest::newRow("42") << 42 << int(StationFixture::Signed) << QVariant::fromValue(-40L);
    QTest::newRow("43") << 43 << int(StationFixture::Enumerated) << QVariant::fromValue(1L);
    QTest::newRow("44") << 44 << int(StationFixture::Signed) << QVariant::fromValue(0L);
    QTest::newRow("45") << 45 << int(StationFixture::Signed) << QVariant::fromValue(3L);
    QTest::newRow("38") << 38 << int(StationFixture::Settable) << QVariant::fromValue(4L);
}

void TestDynamicProcessors::writesFromAnotherThreadRunInTheModelThread()
{
    QFETCH(int, command);
    QFETCH(int, id);
    QFETCH(QVariant, value);
    // The parameter that the write targets. Its updated signal, and setNewValue when it is
    // settable, show which thread made the change.
    const QSharedPointer<AParameter> parameter = m_model->parameter(id);
    // The test thread built the model in init, so its id is what every change must report.
    QThread* modelThread = QThread::currentThread();
    // Every change of the parameter announces itself; note where that happens. The connections
    // end with the context, before the test returns.
    QList<QThread*> seen;
    QMutex seenLock;
    QObject context;
    auto note = [&] {
        QMutexLocker lock(&seenLock);
        seen << QThread::currentThread();
    };
    // A direct connection runs note in the emitting thread, which is what makes the recorded
    // thread mean something.
    connect(parameter.data(), &AParameter::updated, &context, note, Qt::DirectConnection);
    if (auto settable = parameter.objectCast<qel_core::network::MParameter>())
        connect(settable.data(), &qel_core::network::MParameter::setNewValue, &context, note, Qt::DirectConnection);

    // -1 marks that the worker has not finished yet. The release store and the acquire load make
    // the set's result visible across the two threads.
    QAtomicInt answer(-1);
    CommandInterface* target = processor(command);
    const QVariant given = request(parts(id), value);
    // Joined before the test returns, also when a check below fails.
    const std::unique_ptr<QThread, void (*)(QThread*)> worker(
        QThread::create([&answer, target, given] { answer.storeRelease(target->set(given)); }), [](QThread* t) {
            t->wait();
            delete t;
        });
    worker->start();
    // QTRY keeps processing events in this thread while it waits, so work that the set hands to
    // the model thread can run. The wait is bounded at 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(answer.loadAcquire(), int(COMMAND_OK), 10000);
    // The worker must also end before seen is read.
    QVERIFY(worker->wait(10000));
    QMutexLocker lock(&seenLock);
    // At least one change was announced, and each announcement came from the model thread rather
    // than the worker.
    QVERIFY(!seen.isEmpty());
    for (QThread* thread : qAsConst(seen))
        QCOMPARE(thread, modelThread);
}

QTEST_GUILESS_MAIN(TestDynamicProcessors)
#include "tst_dynamicprocessors.moc"
