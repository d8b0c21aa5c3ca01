/*
 * Checks NpRoutingTable mostly through its text form. decode reads semicolon-separated pieces of
 * address, connector, address and connector, and encode or encoded writes them back, so most cases
 * compare text rather than entries. The _data slots give rows and their bodies decode, edit or
 * query and then compare the text. The other slots cover peer lookup, link filtering, copies, and
 * a writer thread that changes the table while the test thread reads it.
 */
#include "model/nproutingtable.h"

#include "logcollector.h"

#include <QThread>
#include <QtTest>

#include <atomic>

// QtTest runs the private slots in declaration order, and a slot named X_data supplies the rows
// for slot X.
class TestRoutingTable : public QObject
{
    Q_OBJECT

private slots:
    void textRoundTrip_data();
    void textRoundTrip();
    void malformedPieces();
    void addresses();
    void setEntrySequences_data();
    void setEntrySequences();
    void peer();
    void radioLinks();
    void copyAndClear();
    void concurrentChangesAndReads();
};

// Each row gives the input text, the bool decode must return, the entry count afterwards and the
// text encode must produce. A false result still keeps the well-formed pieces: in "three parts",
// one of the two pieces survives.
void TestRoutingTable::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << "" << true << 0 << "";
    QTest::newRow("one") << "1,np_b,2,np_a;" << true << 1 << "1,np_b,2,np_a;";
    QTest::newRow("no trailing separator") << "1,np_b,2,np_a" << true << 1 << "1,np_b,2,np_a;";
    QTest::newRow("empty piece dropped") << "1,np_b,2,np_a;;2,np_b,3,np_a;" << true << 2
                                         << "1,np_b,2,np_a;2,np_b,3,np_a;";
    // An empty fourth field is accepted. An entry may have only its first end, and encode writes
    // it back with the trailing comma.
    QTest::newRow("one end only") << "5,np_radio,7,;" << true << 1 << "5,np_radio,7,;";
    QTest::newRow("duplicates kept") << "1,np_b,2,np_a;1,np_b,2,np_a;" << true << 2
                                     << "1,np_b,2,np_a;1,np_b,2,np_a;";
    // A piece with the wrong number of comma parts makes decode return false. A piece whose
    // address does not parse (next rows) is dropped and logged, but decode still returns true.
    QTest::newRow("three parts") << "1,np_b,2;2,np_b,3,np_a;" << false << 1 << "2,np_b,3,np_a;";
    QTest::newRow("five parts") << "1,np_b,2,np_a,x;2,np_b,3,np_a;" << false << 1 << "2,np_b,3,np_a;";
    QTest::newRow("bad addr1") << "x,np_b,2,np_a;2,np_b,3,np_a;" << true << 1 << "2,np_b,3,np_a;";
    QTest::newRow("bad addr2") << "1,np_b,y,np_a;2,np_b,3,np_a;" << true << 1 << "2,np_b,3,np_a;";
    // Connector names are neither trimmed nor case-folded: the spaces and capitals survive the
    // round trip.
    QTest::newRow("names as they stand") << "1, NP_B ,2,np_a;" << true << 1 << "1, NP_B ,2,np_a;";
}

void TestRoutingTable::textRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(int, entries);
    QFETCH(QString, encoded);
    NpRoutingTable table;
    // Filling the table first checks that decode clears old entries; otherwise "empty" would
    // report one entry.
    table.decode(QStringLiteral("9,np_a,8,np_b;")); // replaced by the next decode
    QCOMPARE(table.decode(text), result);
    QCOMPARE(table.size(), entries);
    // Seeding out with text checks that encode overwrites its argument instead of appending to it.
    QString out = QStringLiteral("old");
    table.encode(out);
    QCOMPARE(out, encoded);
    // For every row, encode's output must decode successfully into a fresh table with equal
    // entries.
    NpRoutingTable again;
    QVERIFY(again.decode(out));
    QCOMPARE(again.entries(), table.entries());
}

void TestRoutingTable::malformedPieces()
{
    LogCollector log;
    NpRoutingTable table;
    // One bad piece of each kind, then one good piece. Only the good piece survives, and each bad
    // piece writes one record, in input order, quoting the whole input.
    const QString text = QStringLiteral("1,np_b,2;x,np_b,2,np_a;1,np_b,q,np_a;3,np_a,4,np_b;");
    QVERIFY(!table.decode(text));
    QCOMPARE(table.encoded(), QStringLiteral("3,np_a,4,np_b;"));
    // Records are compared exactly as "function|message" strings, so changing the wording of a
    // decode message breaks this test.
    QCOMPARE(log.records(),
             QStringList({QStringLiteral("NpRoutingTable::decode|There is connection info, which has incorrect structure. routing_table=") + text,
                          QStringLiteral("NpRoutingTable::decode|Can not parse addr1=x; routing_table=") + text,
                          QStringLiteral("NpRoutingTable::decode|Can not parse addr2=q; routing_table=") + text}));
}

void TestRoutingTable::addresses()
{
    NpRoutingTable table;
    // 256 and -1 do not fit a quint8. The expected 0 and 255 show the value is cut to its low
    // eight bits (256 -> 0, -1 -> 255) rather than rejected.
    QVERIFY(table.decode(QStringLiteral("256,np_a,-1,np_b;")));
    const NpRoutingEntry e = table.entries().value(0);
    QCOMPARE(int(e.addr1), 0);
    QCOMPARE(int(e.addr2), 255);
    QCOMPARE(e.connector1, QStringLiteral("np_a"));
    QCOMPARE(e.connector2, QStringLiteral("np_b"));
    QCOMPARE(table.encoded(), QStringLiteral("0,np_a,255,np_b;"));
}

// Each step is "address,connector,peer" passed to setEntry. A peer of 0 asks for a removal, and
// the expected text shows which entry, if any, goes.
void TestRoutingTable::setEntrySequences_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("steps"); // "address,connector,peer"
    QTest::addColumn<QString>("result");

    // The first call adds an entry with only end 1. The second call, with address and peer
    // reversed, fills in end 2 of that entry instead of adding another.
    QTest::newRow("both ends") << "" << QStringList{"5,np_a,7", "7,np_b,5"} << "5,np_a,7,np_b;";
    // Repeating the same first end adds a second half entry, so setEntry does not merge duplicate
    // first ends.
    QTest::newRow("same end twice") << "" << QStringList{"5,np_a,7", "5,np_a,7"} << "5,np_a,7,;5,np_a,7,;";
    // Removal with peer 0 works only from the first end: 7,np_b,0 leaves the entry here, while
    // 5,np_a,0 in the next row removes it.
    QTest::newRow("second end not removed") << "" << QStringList{"5,np_a,7", "7,np_b,5", "7,np_b,0"}
                                            << "5,np_a,7,np_b;";
    QTest::newRow("first end removed") << "" << QStringList{"5,np_a,7", "7,np_b,5", "5,np_a,0"} << "";
    // Two entries match address 5 with np_a, and one removal deletes only the first in list order.
    QTest::newRow("only first match removed") << "5,np_a,7,;5,np_a,8,;" << QStringList{"5,np_a,0"} << "5,np_a,8,;";
    // The address matches but the connector differs, so nothing is removed.
    QTest::newRow("remove nothing") << "1,np_b,2,np_a;" << QStringList{"1,np_a,0"} << "1,np_b,2,np_a;";
    // Setting the second end again replaces its connector rather than adding an entry.
    QTest::newRow("other end overwrites connector") << "5,np_a,7,np_b;" << QStringList{"7,np_radio,5"}
                                                    << "5,np_a,7,np_radio;";
    // Four calls build two complete entries, because each reverse call completes the entry its
    // forward call opened.
    QTest::newRow("chain") << "" << QStringList{"1,np_b,2", "2,np_a,1", "2,np_b,3", "3,np_a,2"}
                           << "1,np_b,2,np_a;2,np_b,3,np_a;";
}

void TestRoutingTable::setEntrySequences()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    NpRoutingTable table;
    // Decoding the empty string succeeds, so rows without initial text start from an empty table.
    QVERIFY(table.decode(initial));
    for (const QString& step : steps) {
        const QStringList p = step.split(QLatin1Char(','));
        // Fields are split on commas and converted with toInt and then quint8, so steps must use
        // plain decimal numbers.
        table.setEntry(quint8(p.at(0).toInt()), p.at(1), quint8(p.at(2).toInt()));
    }
    QCOMPARE(table.encoded(), result);
}

// peer finds the other end of an entry from either end, matching both address and connector. The
// out-parameter is left untouched when nothing matches.
void TestRoutingTable::peer()
{
    NpRoutingTable table;
    QVERIFY(table.decode(QStringLiteral("5,np_a,7,np_b;")));
    quint8 peer = 99;
    QVERIFY(table.peer(7, QStringLiteral("np_b"), peer));
    QCOMPARE(int(peer), 5);
    QVERIFY(table.peer(5, QStringLiteral("np_a"), peer));
    QCOMPARE(int(peer), 7);
    peer = 99;
    // Connector matching is case-sensitive: NP_A does not find np_a.
    QVERIFY(!table.peer(5, QStringLiteral("NP_A"), peer));
    QVERIFY(!table.peer(6, QStringLiteral("np_a"), peer));
    QCOMPARE(int(peer), 99);
}

void TestRoutingTable::radioLinks()
{
    NpRoutingTable table;
    // Of the four entries, the expected two are the np_radio/np_radio link and the np_b/np_a link.
    // The two mixed entries are left out, and the kept ones appear in table order.
    QVERIFY(table.decode(QStringLiteral("1,np_radio,2,np_radio;1,np_b,2,np_a;1,np_radio,2,np_a;3,np_a,4,np_radio;")));
    QList<NpRoutingEntry> out;
    // The pre-filled element checks that radioLinks appends to its list instead of clearing it.
    out.append(NpRoutingEntry());
    table.radioLinks(out);
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.at(1).connector1, QStringLiteral("np_radio"));
    QCOMPARE(out.at(2).connector1, QStringLiteral("np_b"));
    QList<NpRoutingEntry> same;
    // sameKindLinks is expected to give exactly the entries that radioLinks appended.
    table.sameKindLinks(same);
    QCOMPARE(same, out.mid(1));
}

void TestRoutingTable::copyAndClear()
{
    NpRoutingTable table;
    QVERIFY(table.decode(QStringLiteral("1,np_b,2,np_a;")));
    // Copy construction and assignment must give independent tables: clearing the source
    // afterwards leaves both copies with their entry.
    NpRoutingTable copy(table);
    NpRoutingTable assigned;
    assigned = table;
    table.clear();
    QVERIFY(table.isEmpty());
    QCOMPARE(copy.encoded(), QStringLiteral("1,np_b,2,np_a;"));
    QCOMPARE(assigned.encoded(), QStringLiteral("1,np_b,2,np_a;"));
}

// Command threads change the table while the model's thread reads it.
void TestRoutingTable::concurrentChangesAndReads()
{
    NpRoutingTable table;
    std::atomic<bool> stop{false};
    // The writer cycles through addresses 1..50 and completes an entry for (a, a+1) on each pass.
    // It also removes an entry every 7th pass and clears the table every 997th pass, so the
    // readers see tables of changing size.
    QThread* writer = QThread::create([&table, &stop] {
        for (int i = 0; i < 20000 && !stop; ++i) {
            const quint8 a = quint8(1 + i % 50);
            table.setEntry(a, QStringLiteral("np_b"), quint8(a + 1));
            table.setEntry(quint8(a + 1), QStringLiteral("np_a"), a);
            if (i % 7 == 0)
                table.setEntry(a, QStringLiteral("np_b"), 0);
            if (i % 997 == 0)
                table.clear();
        }
    });
    writer->start();
    int reads = 0;
    // Reads run only while the writer is alive. Each encoded snapshot, taken while the writer is
    // changing the table, must still decode successfully.
    while (!writer->isFinished()) {
        QList<NpRoutingEntry> links;
        table.radioLinks(links);
        quint8 peer = 0;
        table.peer(3, QStringLiteral("np_b"), peer);
        NpRoutingTable decoded;
        QVERIFY(decoded.decode(table.encoded()));
        ++reads;
    }
    stop = true;
    QVERIFY(writer->wait(60000));
    delete writer;
    // At least one read happened before the writer finished, so the loop's checks ran alongside
    // it.
    QVERIFY(reads > 0);
    NpRoutingTable decoded;
    // Once the writer has ended, the final table must still round-trip to equal entries.
    QVERIFY(decoded.decode(table.encoded()));
    QCOMPARE(decoded.entries(), table.entries());
}

QTEST_GUILESS_MAIN(TestRoutingTable)
#include "tst_routingtable.moc"
