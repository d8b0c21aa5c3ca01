/*
 * Tests Message, the record type of the log, and LogSystem, which accepts records, emits
 * acceptedMessage for each one and hands them to registered savers through queued delivery.
 * CollectingSaver only stores what it receives, and deliverQueued turns the event loop so queued
 * records reach it. The saver tests show that adding or removing a saver writes a system record of
 * its own, that one name holds one saver at a time, that a saver removed or destroyed stops being
 * registered, that a removed saver still gets what was queued for it, and that records from one
 * thread keep their order.
 */
#include "foundation/abstractlogsaver.h"
#include "foundation/logsystem.h"
#include "foundation/message.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <thread>

namespace {

class CollectingSaver : public AbstractLogSaver
{
    Q_OBJECT
public:
    using AbstractLogSaver::AbstractLogSaver;
    // Appended in the thread the slot runs in; the tests read it only after delivery has been
    // forced.
    QList<Message> messages;
public slots:
    // Keeps a copy of each delivered record in arrival order and writes nothing anywhere.
    void appendMessage(const Message &message) override { messages.append(message); }
};

void deliverQueued()
{
    // sendPostedEvents runs the queued slot calls posted so far; processEvents handles whatever
    // else the loop has pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestLogSystem : public QObject
{
    Q_OBJECT
private slots:
    void defaultMessage();
    void messageSource_data();
    void messageSource();
    void typeName_data();
    void typeName();
    void typeFromName_data();
    void typeFromName();
    void setDateAndTime_data();
    void setDateAndTime();
    void isSystem();
    void debugAndErrorReachSaver();
    void saveMessageRefusesEmpty_data();
    void saveMessageRefusesEmpty();
    void debugDoesNotCheckEmpty();
    void addSaverWritesLine();
    void addSaverIgnoresEmptyNameAndNull();
    void addSaverReplacesSameName();
    void addSameSaverTwiceKeepsIt();
    void removeSaver();
    void removedSaverReceivesWhatWasQueued();
    void destroyedSaverIsRemoved();
    void instanceAndRelease();
    void debugFromManyThreads();
};

void TestLogSystem::defaultMessage()
{
    const Message message;
    QCOMPARE(message.who(), QStringLiteral("Unknown"));
    QCOMPARE(message.what(), QStringLiteral("Unknown"));
    // A default Message has type 10, the last name in typeName's table, and takes its time and
    // date from when it is built.
    QCOMPARE(message.type(), 10);
    QVERIFY(message.source().isEmpty());
    QVERIFY(message.time().isValid());
    QCOMPARE(message.date(), QDate::currentDate());
}

void TestLogSystem::messageSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("given") << "S"
                           << "S";
    // An empty or a null source falls back to who.
    QTest::newRow("empty") << ""
                           << "A::b";
    QTest::newRow("null") << QString() << "A::b";
}

void TestLogSystem::messageSource()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const Message message(QStringLiteral("A::b"), QStringLiteral("text"), 4, source);
    QCOMPARE(message.source(), expected);
    // A copy keeps every field, the source fallback included.
    const Message copy = message;
    QCOMPARE(copy.who(), message.who());
    QCOMPARE(copy.what(), message.what());
    QCOMPARE(copy.type(), message.type());
    QCOMPARE(copy.time(), message.time());
    QCOMPARE(copy.date(), message.date());
    QCOMPARE(copy.source(), expected);
}

void TestLogSystem::typeName_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    const char *names[] = {"Complete", "Debug", "Warning", "Error", "SystemComplete", "SystemDebug",
        "SystemWarning", "SystemError", "UserAction", "UnknownMessage"};
    // Types 1 to 10 map to the names in array order, for example type 6 gives names[5],
    // SystemDebug.
    for (int i = 0; i < 10; ++i)
        QTest::newRow(names[i]) << i + 1 << QString::fromLatin1(names[i]);
    // Zero, negative and too large types all give the fixed text "Unknow", spelled as it stands.
    QTest::newRow("zero") << 0 << "Unknow";
    QTest::newRow("eleven") << 11 << "Unknow";
    QTest::newRow("negative") << -2 << "Unknow";
}

void TestLogSystem::typeName()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(Message::typeName(type), name);
}

void TestLogSystem::typeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("Complete") << "Complete" << 1;
    QTest::newRow("Debug") << "Debug" << 2;
    QTest::newRow("SystemError") << "SystemError" << 8;
    QTest::newRow("UserAction") << "UserAction" << 9;
    QTest::newRow("UnknownMessage") << "UnknownMessage" << 10;
    // Lookup is case-sensitive: "debug" is not found and gives 10, the same as an empty name.
    QTest::newRow("lower case") << "debug" << 10;
    QTest::newRow("empty") << "" << 10;
}

void TestLogSystem::typeFromName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(Message::typeFromName(name), type);
}

void TestLogSystem::setDateAndTime_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << "2026-12-13"
                           << "09:41:07" << true;
    // Only text in the form of the valid row is parsed; other forms leave date and time invalid,
    // replacing the valid ones a default Message had.
    QTest::newRow("other format") << "13.12.2026"
                                  << "9:41" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestLogSystem::setDateAndTime()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(bool, valid);
    Message message;
    message.setDate(date);
    message.setTime(time);
    QCOMPARE(message.date().isValid(), valid);
    QCOMPARE(message.time().isValid(), valid);
    if (valid) {
        QCOMPARE(message.date(), QDate(2026, 12, 13));
        QCOMPARE(message.time(), QTime(9, 41, 7));
    }
}

void TestLogSystem::isSystem()
{
    // Types 5 to 8 are the System names in typeName's table; 0 and 11 check the edges outside that
    // range.
    for (int type = 0; type <= 11; ++type)
        QCOMPARE(Message(QStringLiteral("a"), QStringLiteral("b"), type).isSystem(), type >= 5 && type <= 8);
}

void TestLogSystem::debugAndErrorReachSaver()
{
    LogSystem log;
    CollectingSaver saver;
    log.addSaver(QStringLiteral("s"), &saver);
    // Adding a saver logs a record of its own; it is delivered and cleared so only the two records
    // below are counted.
    deliverQueued();
    saver.messages.clear();

    // debug makes type 2 and error type 4, the Debug and Error names of typeName's table; the text
    // is stored unchanged.
    log.debug(QStringLiteral("A::b"), QStringLiteral("one :^: two"));
    log.error(QStringLiteral("C::d"), QStringLiteral("bad"));
    QVERIFY(saver.messages.isEmpty()); // queued delivery
    deliverQueued();
    QCOMPARE(saver.messages.size(), 2);
    QCOMPARE(saver.messages[0].type(), 2);
    QCOMPARE(saver.messages[0].source(), QStringLiteral("A::b"));
    QCOMPARE(saver.messages[0].what(), QStringLiteral("one :^: two"));
    QCOMPARE(saver.messages[1].type(), 4);
    QCOMPARE(saver.messages[1].who(), QStringLiteral("C::d"));
    log.removeSaver(QStringLiteral("s"));
}

void TestLogSystem::saveMessageRefusesEmpty_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both") << "A::b"
                          << "x" << true;
    QTest::newRow("no who") << ""
                            << "x" << false;
    QTest::newRow("no what") << "A::b"
                             << "" << false;
}

void TestLogSystem::saveMessageRefusesEmpty()
{
    QFETCH(QString, who);
    QFETCH(QString, what);
    QFETCH(bool, accepted);
    LogSystem log;
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    // A refused record prints exactly this critical message and emits no acceptedMessage.
    if (!accepted)
        QTest::ignoreMessage(
            QtCriticalMsg, "LogSystem: ATTENTION!!! Message who or what is EMPTY, cannot save!");
    log.saveMessage(Message(who, what, 3));
    QCOMPARE(spy.count(), accepted ? 1 : 0);
}

void TestLogSystem::debugDoesNotCheckEmpty()
{
    LogSystem log;
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    // Unlike saveMessage, debug and error accept empty texts, so both calls are emitted.
    log.debug(QString(), QString());
    log.error(QStringLiteral("A::b"), QString());
    QCOMPARE(spy.count(), 2);
}

void TestLogSystem::addSaverWritesLine()
{
    LogSystem log;
    CollectingSaver saver;
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    log.addSaver(QStringLiteral("DefaultFileLogSaver"), &saver);
    QVERIFY(log.hasSaver(QStringLiteral("DefaultFileLogSaver")));
    // acceptedMessage is emitted during addSaver itself, while the saver gets the record only
    // after queued delivery.
    QCOMPARE(spy.count(), 1);
    const Message line = spy.at(0).at(0).value<Message>();
    QCOMPARE(line.who(), QStringLiteral("LogSystem::LogSystem"));
    QCOMPARE(line.what(), QStringLiteral("Успешно добавлен логгер: :^: DefaultFileLogSaver"));
    // Type 6, SystemDebug, with the saver's name after the :^: separator.
    QCOMPARE(line.type(), 6);
    deliverQueued();
    QCOMPARE(saver.messages.size(), 1);
    log.removeSaver(QStringLiteral("DefaultFileLogSaver"));
}

void TestLogSystem::addSaverIgnoresEmptyNameAndNull()
{
    LogSystem log;
    CollectingSaver saver;
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    log.addSaver(QString(), &saver);
    log.addSaver(QStringLiteral("x"), nullptr);
    // Neither an empty name nor a null saver is registered, and neither writes a record.
    QCOMPARE(spy.count(), 0);
    QVERIFY(!log.hasSaver(QString()));
    QVERIFY(!log.hasSaver(QStringLiteral("x")));
}

void TestLogSystem::addSaverReplacesSameName()
{
    LogSystem log;
    CollectingSaver other;
    log.addSaver(QStringLiteral("other"), &other);
    // Made on the heap because replacing it deletes it; the QPointer turns null when that happens.
    auto *oldSaver = new CollectingSaver;
    QPointer<CollectingSaver> oldGuard(oldSaver);
    log.addSaver(QStringLiteral("name"), oldSaver);
    deliverQueued();
    other.messages.clear();

    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    CollectingSaver newSaver;
    log.addSaver(QStringLiteral("name"), &newSaver);
    QVERIFY(oldGuard.isNull()); // the old saver was deleted
    // Replacing writes the removal record first, then the addition record.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<Message>().what(), QStringLiteral("Успешно удален логгер: :^: name"));
    QCOMPARE(spy.at(1).at(0).value<Message>().what(), QStringLiteral("Успешно добавлен логгер: :^: name"));
    deliverQueued();
    // The new saver gets only its addition record, so the removal record was sent before it was
    // connected; the other saver gets both.
    QCOMPARE(newSaver.messages.size(), 1);
    QCOMPARE(newSaver.messages[0].what(), QStringLiteral("Успешно добавлен логгер: :^: name"));
    QCOMPARE(other.messages.size(), 2);
    log.removeSaver(QStringLiteral("name"));
    log.removeSaver(QStringLiteral("other"));
}

void TestLogSystem::addSameSaverTwiceKeepsIt()
{
    LogSystem log;
    auto *saver = new CollectingSaver;
    QPointer<CollectingSaver> guard(saver);
    log.addSaver(QStringLiteral("name"), saver);
    deliverQueued();
    saver->messages.clear();
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);

    // The same pointer under the same name changes nothing: no deletion, no second connection and
    // no record.
    log.addSaver(QStringLiteral("name"), saver);
    QVERIFY(!guard.isNull()); // still alive, still registered
    QVERIFY(log.hasSaver(QStringLiteral("name")));
    QCOMPARE(spy.count(), 0);

    log.debug(QStringLiteral("A::b"), QStringLiteral("once"));
    deliverQueued();
    QCOMPARE(saver->messages.size(), 1); // connected once only
    // removeSaver hands the saver back without deleting it, so the test deletes it.
    delete log.removeSaver(QStringLiteral("name"));
}

void TestLogSystem::removeSaver()
{
    LogSystem log;
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    // An unknown name returns null and writes no record.
    QCOMPARE(log.removeSaver(QStringLiteral("missing")), static_cast<AbstractLogSaver *>(nullptr));
    QCOMPARE(spy.count(), 0);

    CollectingSaver saver;
    log.addSaver(QStringLiteral("s"), &saver);
    QCOMPARE(log.removeSaver(QStringLiteral("s")), static_cast<AbstractLogSaver *>(&saver));
    QVERIFY(!log.hasSaver(QStringLiteral("s")));
    // One record for adding and one for removing, the removal also of type 6.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<Message>().what(), QStringLiteral("Успешно удален логгер: :^: s"));
    QCOMPARE(spy.at(1).at(0).value<Message>().type(), 6);
}

void TestLogSystem::removedSaverReceivesWhatWasQueued()
{
    LogSystem log;
    CollectingSaver saver;
    log.addSaver(QStringLiteral("s"), &saver);
    log.debug(QStringLiteral("A::b"), QStringLiteral("last record"));
    // Posted from a thread of its own and joined, so the record is queued but not yet delivered.
    std::thread([&log] { log.error(QStringLiteral("C::d"), QStringLiteral("from another thread")); }).join();
    // No event loop turns before the saver goes, as at the end of the program.
    QCOMPARE(log.removeSaver(QStringLiteral("s")), static_cast<AbstractLogSaver *>(&saver));
    // The addition record, then the debug and error records in the order they were made;
    // removeSaver delivered all three before returning.
    QCOMPARE(saver.messages.size(), 3);
    QCOMPARE(saver.messages[1].what(), QStringLiteral("last record"));
    QCOMPARE(saver.messages[2].what(), QStringLiteral("from another thread"));
}

void TestLogSystem::destroyedSaverIsRemoved()
{
    LogSystem log;
    auto *saver = new CollectingSaver;
    log.addSaver(QStringLiteral("gone"), saver);
    QSignalSpy spy(&log, &LogSystem::acceptedMessage);
    // Deleting the saver unregisters it and writes the removal record without any removeSaver
    // call.
    delete saver;
    QVERIFY(!log.hasSaver(QStringLiteral("gone")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Message>().what(), QStringLiteral("Успешно удален логгер: :^: gone"));
}

void TestLogSystem::instanceAndRelease()
{
    // The first call creates the shared LogSystem; later calls return the same pointer.
    LogSystem *first = LogSystem::instance();
    QVERIFY(first);
    QCOMPARE(LogSystem::instance(), first);
    QPointer<LogSystem> guard(first);
    // release only schedules the deletion, so the object is gone once the DeferredDelete events
    // are sent.
    LogSystem::release();
    LogSystem::release(); // a second release with no instance does nothing
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    // After release, instance builds a new object.
    LogSystem *second = LogSystem::instance();
    QVERIFY(second);
    QVERIFY(second != guard.data());
    LogSystem::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestLogSystem::debugFromManyThreads()
{
    LogSystem log;
    CollectingSaver saver;
    log.addSaver(QStringLiteral("s"), &saver);
    deliverQueued();
    saver.messages.clear();
    // 8 threads of 200 records each, 1600 records to collect.
    const int threads = 8;
    const int perThread = 200;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // log is captured by reference, so it must outlive the threads; the waits below make sure
        // of that.
        workers.append(QThread::create([&log, t] {
            for (int i = 0; i < perThread; ++i)
                log.debug(QStringLiteral("Worker::run"), QStringLiteral("%1/%2").arg(t).arg(i));
        }));
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    // Records arrive through queued delivery, so QTRY keeps running the event loop until all 1600
    // are there or 30 seconds pass.
    QTRY_COMPARE_WITH_TIMEOUT(saver.messages.size(), threads * perThread, 30000);
    // Records of one thread arrive in the order they were made.
    QVector<int> next(threads, 0);
    // Each text is thread/index; next[t] holds the index expected next from thread t, so any
    // reordering within one thread fails the check.
    for (const Message &message : qAsConst(saver.messages)) {
        const QStringList parts = message.what().split(QLatin1Char('/'));
        const int t = parts.at(0).toInt();
        QCOMPARE(parts.at(1).toInt(), next[t]);
        ++next[t];
    }
    log.removeSaver(QStringLiteral("s"));
}

QTEST_GUILESS_MAIN(TestLogSystem)
#include "tst_logsystem.moc"
