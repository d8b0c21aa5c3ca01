/*
 * Checks the message types and the id generator that the facade uses. nextTransportMessageId hands
 * out increasing, unique, non-zero signed 64-bit ids from any thread, starting at 1 in this
 * program. Each message class reports its kind through type(), and its fields round-trip through
 * the setters. The meta-types resolve under both plain and namespace-qualified names, so
 * string-based queued connections can carry them across threads. firstIdIsOne relies on being the
 * first slot to ask for an id.
 */
#include <QSet>
#include <QThread>
#include <QtTest>

#include "link/transport_facade/controlmessage.h"
#include "link/transport_facade/discoverymessage.h"
#include "link/transport_facade/errormessage.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportmessage.h"

using namespace qel_core::transport_facade;

// The width and sign match the LongLong meta-type that qualifiedMetaTypeNames expects, and a
// signed id leaves room for the -1 that sendRequest returns on failure.
static_assert(sizeof(TransportMessageId) == 8, "request ids are 64 bits wide");
static_assert(std::is_signed<TransportMessageId>::value, "request ids are signed");

// Declared with the qualified type names, connected by the string form.
class QualifiedCarrier : public QObject
{
    Q_OBJECT
signals:
    // The signal uses the qualified names and the slot uses the plain ones. The string-form
    // connection works only if both spellings resolve to the same registered types.
    void carry(qel_core::transport_facade::TransportMessageSharedPointer message,
               qel_core::transport_facade::TransportMessageId id);
public slots:
    void take(TransportMessageSharedPointer message, TransportMessageId id)
    {
        received = message;
        receivedId = id;
        receivedIn = QThread::currentThread();
    }

public:
    TransportMessageSharedPointer received;
    TransportMessageId receivedId = 0;
    QThread *receivedIn = nullptr;
};

// A discovery message needs a concrete transport type.
class SampleDiscovery : public DiscoveryMessage
{
public:
    // Both members are inherited from DiscoveryMessage. addValue appends to the same list that
    // values() returns, as discoveryFields checks.
    QString transportType() const override { return m_transportType; }
    void addValue(const QVariant &value) { m_values.append(value); }
};

class TestTransportMessages : public QObject
{
    Q_OBJECT
private slots:
    void firstIdIsOne();
    void idsUniqueUnderTwoThreads();
    void kinds();
    void exchangeFields();
    void errorFields();
    void discoveryFields();
    void qualifiedMetaTypeNames();
};

// QtTest runs slots in declaration order, so this slot asks for ids before
// idsUniqueUnderTwoThreads does.
void TestTransportMessages::firstIdIsOne()
{
    // Nothing in this program asks for an id before this test.
    QCOMPARE(nextTransportMessageId(), TransportMessageId(1));
    QCOMPARE(nextTransportMessageId(), TransportMessageId(2));
}

// Two threads draw 50000 ids each. Each thread's ids must rise, the 100000 ids together must be
// distinct and non-zero, and the next id must exceed 100000, since ids 1 and 2 were already taken
// before.
void TestTransportMessages::idsUniqueUnderTwoThreads()
{
    constexpr int perThread = 50000;
    QVector<TransportMessageId> first(perThread);
    QVector<TransportMessageId> second(perThread);
    // Each thread writes only into its own vector, which is sized in advance, so the vectors need
    // no lock.
    auto take = [](QVector<TransportMessageId> *ids) {
        for (int i = 0; i < ids->size(); ++i)
            (*ids)[i] = nextTransportMessageId();
    };
    QThread *a = QThread::create(take, &first);
    QThread *b = QThread::create(take, &second);
    a->start();
    b->start();
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));
    delete a;
    delete b;

    QSet<TransportMessageId> all;
    for (int i = 0; i < perThread; ++i) {
        all.insert(first.at(i));
        all.insert(second.at(i));
        if (i > 0) {
            QVERIFY(first.at(i) > first.at(i - 1));
            QVERIFY(second.at(i) > second.at(i - 1));
        }
    }
    QCOMPARE(all.size(), 2 * perThread);
    QVERIFY(!all.contains(0));
    QVERIFY(nextTransportMessageId() > TransportMessageId(2 * perThread));
}

// Exchange and control messages share kind 1, so type() alone cannot tell them apart. Discovery
// messages are kind 2 and error messages kind 3.
void TestTransportMessages::kinds()
{
    QCOMPARE(ExchangeMessage().type(), 1);
    QCOMPARE(ControlMessage().type(), 1);
    QCOMPARE(SampleDiscovery().type(), 2);
    QCOMPARE(ErrorMessage().type(), 3);
}

// A fresh message has an empty type and invalid QVariants. Parameters and data are QVariants, so a
// control message can carry a string as data.
void TestTransportMessages::exchangeFields()
{
    ExchangeMessage fresh;
    QVERIFY(fresh.transportType().isEmpty());
    QVERIFY(!fresh.parameters().isValid());
    QVERIFY(!fresh.data().isValid());

    ExchangeMessage message;
    message.setTransportType(QStringLiteral("NP"));
    message.setParameters(42);
    message.setData(QByteArray("frame"));
    QCOMPARE(message.transportType(), QStringLiteral("NP"));
    QCOMPARE(message.parameters().toInt(), 42);
    QCOMPARE(message.data().toByteArray(), QByteArray("frame"));

    ControlMessage control;
    control.setTransportType(QStringLiteral("NP"));
    control.setParameters(7);
    control.setData(QStringLiteral("x"));
    QCOMPARE(control.transportType(), QStringLiteral("NP"));
    QCOMPARE(control.parameters().toInt(), 7);
    QCOMPARE(control.data().toString(), QStringLiteral("x"));

    // A receiver tells the kind by type() and then casts.
    TransportMessageSharedPointer shared(new ExchangeMessage(message));
    QCOMPARE(shared->type(), int(ExchangeMessageType));
    QCOMPARE(shared.staticCast<ExchangeMessage>()->parameters().toInt(), 42);
}

void TestTransportMessages::errorFields()
{
    ErrorMessage message;
    QVERIFY(message.text().isEmpty());
    QVERIFY(message.transportType().isEmpty());
    message.setCode(6);
    message.setText(QStringLiteral("no message"));
    message.setTransportType(QStringLiteral("NP"));
    QCOMPARE(message.code(), 6);
    QCOMPARE(message.text(), QStringLiteral("no message"));
    QCOMPARE(message.transportType(), QStringLiteral("NP"));
}

void TestTransportMessages::discoveryFields()
{
    SampleDiscovery message;
    message.setTransportType(QStringLiteral("NP"));
    message.addValue(5);
    QCOMPARE(message.transportType(), QStringLiteral("NP"));
    QCOMPARE(message.values(), QList<QVariant>{5});
}

// The library registers the message pointer and id names, and RequestSenderPointer is registered
// here under both spellings. TransportMessageId must resolve to LongLong, the same type its alias
// names.
void TestTransportMessages::qualifiedMetaTypeNames()
{
    registerTransportMessageMetaTypes();
    qRegisterMetaType<RequestSenderPointer>("RequestSenderPointer");
    qRegisterMetaType<RequestSenderPointer>("qel_core::transport_facade::RequestSenderPointer");
    for (const char *name : {"TransportMessageSharedPointer",
                             "qel_core::transport_facade::TransportMessageSharedPointer",
                             "TransportMessageId", "qel_core::transport_facade::TransportMessageId",
                             "RequestSenderPointer",
                             "qel_core::transport_facade::RequestSenderPointer"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    QCOMPARE(QMetaType::type("TransportMessageId"), int(QMetaType::LongLong));

    QThread worker;
    worker.start();
    QualifiedCarrier sender;
    QualifiedCarrier receiver;
    receiver.moveToThread(&worker);
    // A queued connection copies the arguments through the meta-type system. Without a
    // registration matching these spellings, the call would not be delivered and receivedId would
    // stay 0.
    QVERIFY(connect(&sender,
                    SIGNAL(carry(qel_core::transport_facade::TransportMessageSharedPointer,
                                 qel_core::transport_facade::TransportMessageId)),
                    &receiver, SLOT(take(TransportMessageSharedPointer, TransportMessageId)),
                    Qt::QueuedConnection));
    TransportMessageSharedPointer message(new ErrorMessage);
    emit sender.carry(message, 77);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.receivedId, TransportMessageId(77), 10000);
    // The worker is joined before the fields it wrote are read in the test thread.
    worker.quit();
    worker.wait();
    // The QSharedPointer comparison shows that the same message object arrived, not a copy.
    QCOMPARE(receiver.received, message);
    QCOMPARE(receiver.receivedIn, &worker);
}

QTEST_GUILESS_MAIN(TestTransportMessages)
#include "tst_transportmessages.moc"
