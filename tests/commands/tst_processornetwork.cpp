/*
 * Tests the field check of ProcessorNetwork through a small subclass. A processor built on a null
 * network logs "Network is null." and its get fails. One built on a network that has no manager
 * yet logs "Network manager is null." and keeps failing its check. After the network creates its
 * manager, checkFields succeeds and the processor holds that same manager. A CollectingSaver is
 * registered with LogSystem once, and init clears it before each test, so errors() only sees the
 * records of the current test.
 */
#include "stubprocessor.h"

#include "commands/processornetwork.h"
#include "discovery/connectiontypeprocessor.h"
#include "foundation/logsystem.h"
#include "model/npnetwork.h"

#include <QtTest>

namespace {

// Concrete subclass whose overrides give fixed answers, so that the checkFields of the base class
// and its m_manager and m_mutex members can be tested directly.
class NetworkProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    using ProcessorNetwork::ProcessorNetwork;
    // Reports as a bool whether checkFields has bound a manager; when the check fails, result is
    // left invalid.
    CommandResult get(const QVariant&, QVariant& result) override
    {
        if (checkFields() != COMMAND_OK)
            return COMMAND_ERROR;
        result = !manager().isNull();
        return COMMAND_OK;
    }
    CommandResult setx(const QVariant&) override { return COMMAND_OK; }
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return CONNECTION_NP_ADDRESS_COMMAND; }
    // Returns a copy of the base class's m_manager, taken under m_mutex.
    QSharedPointer<np::network::NpManager> manager()
    {
        QMutexLocker locker(&m_mutex);
        return m_manager;
    }
};

} // namespace

class TestProcessorNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nullNetwork();
    void networkWithoutManagerThenWithOne();

private:
    QStringList errors();
    CollectingSaver* m_saver = nullptr;
    ConnectionTypeProcessor m_connectionType;
};

void TestProcessorNetwork::initTestCase()
{
    m_saver = new CollectingSaver(this);
    LogSystem::instance()->addSaver(QStringLiteral("test"), m_saver);
}

void TestProcessorNetwork::init()
{
    m_saver->clear();
}

// Keeps only Error-type messages as "who|what", so tests can compare exact log records.
QStringList TestProcessorNetwork::errors()
{
    m_saver->texts();
    QStringList result;
    for (const Message& message : m_saver->messages)
        if (message.type() == int(LogMessageType::Error))
            result << message.who() + QLatin1Char('|') + message.what();
    return result;
}

void TestProcessorNetwork::nullNetwork()
{
    NetworkProcessor processor(nullptr);
    QCOMPARE(errors(), QStringList(QStringLiteral("ProcessorNetwork::checkFields|Network is null.")));
    QVariant result;
    QCOMPARE(processor.get(QVariant(), result), CommandResult(COMMAND_ERROR));
    QVERIFY(!result.isValid());
}

void TestProcessorNetwork::networkWithoutManagerThenWithOne()
{
    auto network = QSharedPointer<np::network::NpNetwork>::create(1, QStringLiteral("NpNetwork"), 0, &m_connectionType);
    QVERIFY(!network->manager());
    NetworkProcessor processor(network);
    // The constructor ran checkFields once.
    QCOMPARE(errors(), QStringList(QStringLiteral("ProcessorNetwork::checkFields|Network manager is null.")));
    // With no manager on the network, the check still fails and the processor still holds no
    // manager.
    QCOMPARE(processor.checkFields(), CommandResult(COMMAND_ERROR));
    QVERIFY(!processor.manager());

    network->ensureManager();
    QVERIFY(network->manager());
    // Cleared so that the errors() check below covers only the second checkFields call.
    m_saver->clear();
    // Passing here shows that checkFields reads the manager from the network again on each call,
    // not only in the constructor.
    QCOMPARE(processor.checkFields(), CommandResult(COMMAND_OK));
    QVERIFY(processor.manager());
    QCOMPARE(processor.manager(), network->npManager());
    QVERIFY(errors().isEmpty());
    QVariant result;
    QCOMPARE(processor.get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result, QVariant(true));
}

QTEST_GUILESS_MAIN(TestProcessorNetwork)
#include "tst_processornetwork.moc"
