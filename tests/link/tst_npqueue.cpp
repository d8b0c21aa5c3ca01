/*
 * Tests NpQueue, which keeps a waiting list ordered by priority, one current item taken from its
 * front, and a separate list of recent items that age out. Items are built from short
 * "tag:priority:payload" rows. The tag letter stored as the id lets whole lists be compared as
 * strings such as "abn". enqueue places a new item and may drop one item with an equal payload,
 * returning the dropped item or null. takeNext, clearCurrent and removeFromPriority act on the
 * current item as well as on the waiting list.
 */
#include <QtTest>

#include "link/np/npqueue.h"

namespace {

// Items are written "tag:priority:payload", e.g. "a:10:01"; the tag letter is kept in the id.
NpQueueItemPointer makeItem(const QString &row)
{
    const QStringList parts = row.split(QLatin1Char(':'));
    auto item = NpQueueItemPointer::create();
    // The id holds the tag letter's character code, so tag() can turn it back into one character.
    item->id = parts.at(0).at(0).unicode();
    item->priority = quint8(parts.at(1).toInt());
    // The priority is written both to the item and to its control info.
    item->controlInfo.priority = item->priority;
    item->packet.setPayload(QByteArray::fromHex(parts.at(2).toLatin1()));
    return item;
}

QString tag(const NpQueueItemPointer &item)
{
    // A null pointer shows as "-", so a row can expect that no item was returned.
    return item ? QString(QChar(ushort(item->id))) : QStringLiteral("-");
}

QString tags(const QList<NpQueueItemPointer> &items)
{
    QString text;
    for (const NpQueueItemPointer &item : items)
        text += tag(item);
    return text;
}

} // namespace

class TestNpQueue : public QObject
{
    Q_OBJECT
private slots:
    void enqueueOrdering_data();
    void enqueueOrdering();
    void enqueueNull();
    void takeNextOnlyWithoutCurrent();
    void currentNeverDisplaced();
    void allItemsEndsWithCurrent();
    void removeFromPriority_data();
    void removeFromPriority();
    void recentLifetime();
    void recentReplacesEqualPayload();
    void removeRecentCounts();
    void timeoutCounterStartsAtFive();
};

void TestNpQueue::enqueueOrdering_data()
{
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("displaced");

    // In these rows a new item goes ahead of the first waiting item whose priority is equal or
    // lower, and priorities 10 and 255 are appended. An item with an equal payload ahead of the
    // insertion point makes enqueue refuse the newcomer; otherwise the first such item behind that
    // point is removed and returned. A priority-10 newcomer keeps both items.
    QTest::newRow("low priority behind two 10s")
        << QStringList{"a:10:01", "b:10:02"} << "n:5:03" << "abn" << "-";
    QTest::newRow("10 appended behind a 5")
        << QStringList{"a:10:01", "b:10:02", "c:5:03"} << "n:10:04" << "abcn" << "-";
    QTest::newRow("ahead of equal priority")
        << QStringList{"a:10:01", "b:5:02", "c:3:03"} << "n:5:04" << "anbc" << "-";
    QTest::newRow("ahead of lower value")
        << QStringList{"a:10:01", "b:3:02"} << "n:5:04" << "anb" << "-";
    QTest::newRow("into empty queue") << QStringList{} << "n:5:01" << "n" << "-";
    QTest::newRow("duplicate ahead refuses newcomer")
        << QStringList{"a:10:0A"} << "n:5:0A" << "a" << "n";
    QTest::newRow("duplicate behind is displaced")
        << QStringList{"a:5:0A"} << "n:7:0A" << "n" << "a";
    QTest::newRow("duplicate behind is displaced (ahead of equal)")
        << QStringList{"a:5:0A"} << "n:5:0A" << "n" << "a";
    // Both b and c match payload 0A behind the insertion point, but only b is removed and c stays.
    QTest::newRow("only the first duplicate behind goes")
        << QStringList{"a:9:01", "b:5:0A", "c:10:0A"} << "n:7:0A" << "anc" << "b";
    QTest::newRow("two 10s with equal payload both kept")
        << QStringList{"a:10:0A"} << "n:10:0A" << "an" << "-";
    QTest::newRow("10 never overtakes earlier lower values")
        << QStringList{"a:3:01", "b:2:02"} << "n:10:03" << "abn" << "-";
    QTest::newRow("priority 0 goes behind all greater values")
        << QStringList{"a:10:01", "b:1:02", "c:0:03"} << "n:0:04" << "abnc" << "-";
    QTest::newRow("255 appended") << QStringList{"a:4:01"} << "n:255:01" << "an" << "-";
    // b has the same payload and sits ahead of where n would go (before c), so n is refused and
    // returned.
    QTest::newRow("duplicate passed among greater values")
        << QStringList{"a:10:01", "b:9:0A", "c:2:03"} << "n:5:0A" << "abc" << "n";
    // Payloads 0A00 and 0A differ in length, so they do not count as equal.
    QTest::newRow("payload compared with length")
        << QStringList{"a:10:0A00"} << "n:5:0A" << "an" << "-";
}

void TestNpQueue::enqueueOrdering()
{
    QFETCH(QStringList, waiting);
    QFETCH(QString, incoming);
    QFETCH(QString, order);
    QFETCH(QString, displaced);

    NpQueue queue;
    QString arrival;
    for (const QString &row : qAsConst(waiting)) {
        // The setup rows are chosen so that none is displaced, and the check after the loop proves
        // they kept arrival order.
        QVERIFY(queue.enqueue(makeItem(row)).isNull());
        arrival += row.at(0);
    }
    QCOMPARE(tags(queue.waitingItems()), arrival); // every setup row is already in queue order
    const NpQueueItemPointer result = queue.enqueue(makeItem(incoming));
    QCOMPARE(tags(queue.waitingItems()), order);
    QCOMPARE(tag(result), displaced);
}

void TestNpQueue::enqueueNull()
{
    NpQueue queue;
    // A null item is ignored: nothing is queued and nothing is returned.
    QVERIFY(queue.enqueue(NpQueueItemPointer()).isNull());
    QVERIFY(queue.waitingItems().isEmpty());
}

void TestNpQueue::takeNextOnlyWithoutCurrent()
{
    NpQueue queue;
    QVERIFY(queue.takeNext().isNull());
    queue.enqueue(makeItem("a:10:01"));
    queue.enqueue(makeItem("b:10:02"));
    QCOMPARE(tag(queue.takeNext()), QStringLiteral("a"));
    QCOMPARE(tag(queue.currentItem()), QStringLiteral("a"));
    // While a current item exists, takeNext returns null and leaves the waiting list alone; only
    // clearCurrent lets the next item through.
    QVERIFY(queue.takeNext().isNull());
    QCOMPARE(tags(queue.waitingItems()), QStringLiteral("b"));
    queue.clearCurrent();
    QVERIFY(queue.currentItem().isNull());
    QCOMPARE(tag(queue.takeNext()), QStringLiteral("b"));
}

void TestNpQueue::currentNeverDisplaced()
{
    NpQueue queue;
    queue.enqueue(makeItem("a:5:0A"));
    queue.takeNext();
    // The current item is not compared for an equal payload, so the newcomer is queued and the
    // current item stays.
    QVERIFY(queue.enqueue(makeItem("n:3:0A")).isNull());
    QCOMPARE(tags(queue.waitingItems()), QStringLiteral("n"));
    QCOMPARE(tag(queue.currentItem()), QStringLiteral("a"));
}

void TestNpQueue::allItemsEndsWithCurrent()
{
    NpQueue queue;
    queue.enqueue(makeItem("a:10:01"));
    queue.enqueue(makeItem("b:10:02"));
    queue.enqueue(makeItem("c:10:03"));
    queue.takeNext();
    // allItems lists the waiting items first and the current item last.
    QCOMPARE(tags(queue.allItems()), QStringLiteral("bca"));
}

void TestNpQueue::removeFromPriority_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("currentLeft");

    // Items with a priority at or above the minimum are removed, the current one included, and
    // lower ones stay. Example: minimum 5 removes 10 and 5 but keeps 4 and 0.
    QTest::newRow("minimum 5 keeps 0..4 and a low current")
        << "x:4:09" << QStringList{"a:10:01", "b:5:02", "c:4:03", "d:0:04"} << 5 << "cd" << "x";
    QTest::newRow("minimum 5 clears a high current")
        << "x:5:09" << QStringList{"a:10:01", "c:4:03"} << 5 << "c" << "-";
    QTest::newRow("minimum 0 empties")
        << "x:0:09" << QStringList{"a:10:01", "d:0:04"} << 0 << "" << "-";
    QTest::newRow("no current") << "" << QStringList{"a:10:01", "b:11:02"} << 11 << "a" << "-";
}

void TestNpQueue::removeFromPriority()
{
    QFETCH(QString, current);
    QFETCH(QStringList, waiting);
    QFETCH(int, minimum);
    QFETCH(QString, left);
    QFETCH(QString, currentLeft);

    NpQueue queue;
    if (!current.isEmpty()) {
        queue.enqueue(makeItem(current));
        queue.takeNext();
    }
    for (const QString &row : qAsConst(waiting))
        queue.enqueue(makeItem(row));
    queue.removeFromPriority(quint8(minimum));
    QCOMPARE(tags(queue.waitingItems()), left);
    QCOMPARE(tag(queue.currentItem()), currentLeft);
}

void TestNpQueue::recentLifetime()
{
    NpQueue queue;
    queue.addRecent(makeItem("a:10:01"));
    // A recent item starts with 30 ticks and each ageRecent takes one. It survives 29 calls and is
    // dropped on the 30th.
    QCOMPARE(queue.recentTicks(), QList<int>{30});
    for (int check = 1; check < 30; ++check) {
        queue.ageRecent();
        QCOMPARE(queue.recentItems().size(), 1);
    }
    QCOMPARE(queue.recentTicks(), QList<int>{1});
    queue.ageRecent();
    QVERIFY(queue.recentItems().isEmpty());
    QVERIFY(queue.recentTicks().isEmpty());
}

void TestNpQueue::recentReplacesEqualPayload()
{
    NpQueue queue;
    queue.addRecent(makeItem("a:10:01"));
    queue.addRecent(makeItem("b:10:02"));
    queue.ageRecent();
    // Adding c with the same payload as a removes a. c goes to the end with a fresh 30, while b
    // shows 29 after one ageRecent.
    queue.addRecent(makeItem("c:10:01"));
    QCOMPARE(tags(queue.recentItems()), QStringLiteral("bc"));
    QCOMPARE(queue.recentTicks(), (QList<int>{29, 30}));
}

void TestNpQueue::removeRecentCounts()
{
    NpQueue queue;
    queue.addRecent(makeItem("a:10:01"));
    queue.addRecent(makeItem("b:10:02"));
    NpPacket answer;
    answer.setSourceNetworkAddress(5);
    answer.setPayload(QByteArray::fromHex("02"));
    // The answer's payload 02 matches b, which is removed. The return value counts removals, so a
    // repeated call gives 0.
    QCOMPARE(queue.removeRecent(answer), 1);
    QCOMPARE(queue.removeRecent(answer), 0);
    QCOMPARE(tags(queue.recentItems()), QStringLiteral("a"));
}

void TestNpQueue::timeoutCounterStartsAtFive()
{
    NpQueue queue;
    // timeoutsLeft is a public field that is read directly, and its start value is 5.
    QCOMPARE(queue.timeoutsLeft, 5);
}

QTEST_GUILESS_MAIN(TestNpQueue)
#include "tst_npqueue.moc"
