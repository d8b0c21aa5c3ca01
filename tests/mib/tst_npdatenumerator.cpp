/*
 * Checks NpDatEnumerator, which walks the descriptions named by the index that NpConfigHolder
 * reads. Each slot first points the holder singleton at the fixture's folder and initialises it,
 * then releases it afterwards, so no slot sees another slot's holder. A walk reads currentName for
 * the current entry and then calls next to get that entry's parsed document. Past the end, both
 * calls return empty values.
 */
#include "discovery/npconfigholder.h"
#include "mib/npdatenumerator.h"
#include "tests/discovery/npdatfixture.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

using np::network::NpConfigHolder;

using Keys = QList<QPair<int, int>>;

class TestNpDatEnumerator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void walk_data();
    void walk();
    void emptyIndex();
};

void TestNpDatEnumerator::init()
{
    // pointAt has to run before init so that init reads from the fixture's folder.
    NpDatFixture::pointAt(*NpConfigHolder::instance());
    NpConfigHolder::instance()->init();
}

void TestNpDatEnumerator::cleanup()
{
    NpConfigHolder::release();
}

void TestNpDatEnumerator::walk_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("every description, in index order")
        << Keys()
        << QStringList {"buks_v2.xml", "buks_v0b02.xml", "tuts_v0102.xml", "ibep_e20.xml", "mux_e30.xml",
               "block_e60.xml"};
    QTest::newRow("by keys, in key order")
        << Keys {{0xE30, 0x0201}, {0x0B, 2}} << QStringList {"mux_e30.xml", "buks_v2.xml"};
    // Of these four keys only the first and third have a description. The other two are dropped
    // without leaving a gap, so count is 2.
    QTest::newRow("key without description left out") << Keys {{0x0B, 2}, {0x0A, 0x0101}, {15, 0x0102},
        {0x0B, 3}} << QStringList {"buks_v2.xml", "tuts_v0102.xml"};
    // Duplicate keys are not merged: the same file comes out once for each key.
    QTest::newRow("repeated key listed again") << Keys {{0x0B, 2}, {0x0B, 2}, {0xE20, 1}}
                                               << QStringList {"buks_v2.xml", "buks_v2.xml", "ibep_e20.xml"};
    QTest::newRow("no key served") << Keys {{0x0A, 0x0101}} << QStringList();
}

void TestNpDatEnumerator::walk()
{
    QFETCH(Keys, keys);
    QFETCH(QStringList, files);
    NpDatEnumerator descriptions(keys);
    QCOMPARE(descriptions.count(), files.size());
    QStringList names;
    while (descriptions.hasNext()) {
        QString name = QStringLiteral("stale");
        // Both calls start from different strings and must agree, so currentName overwrites its
        // argument and does not move the walk.
        descriptions.currentName(name);
        QString again;
        descriptions.currentName(again);
        QCOMPARE(again, name);
        QDomNode node;
        descriptions.next(node);
        QVERIFY2(node.isDocument() && !node.firstChildElement(QStringLiteral("module")).isNull(),
            qPrintable(name));
        names << name;
    }
    QCOMPARE(names, files);

    // Past the end, currentName empties a non-empty string and next nulls a node that held an
    // element. Count stays as it was built.
    QString name = QStringLiteral("stale");
    descriptions.currentName(name);
    QVERIFY(name.isEmpty());
    QDomNode node = QDomDocument().createElement(QStringLiteral("stale"));
    descriptions.next(node);
    QVERIFY(node.isNull());
    QCOMPARE(descriptions.count(), files.size());
}

// A description that cannot be read any more gives an empty node; the walk goes on.
void TestNpDatEnumerator::emptyIndex()
{
    QTemporaryDir dir;
    NpConfigHolder::release();
    NpDatFixture::pointAt(*NpConfigHolder::instance(), dir.path());
    NpConfigHolder::instance()->init();
    NpDatEnumerator none;
    QCOMPARE(none.count(), 0);
    QVERIFY(!none.hasNext());

    NpConfigHolder::release();
    init();
    NpDatEnumerator descriptions(Keys {{0x0B, 2}, {15, 0x0102}});
    // Moving the base folder after construction keeps the enumerator's entries, but their files
    // can no longer be read.
    NpConfigHolder::instance()->setBaseFolder(dir.path()); // np.dat is gone from under it
    QDomNode node;
    descriptions.next(node);
    QVERIFY(node.isNull());
    QString name;
    descriptions.currentName(name);
    // The name belongs to the second key's file, so the failed next still advanced by one.
    QCOMPARE(name, QStringLiteral("tuts_v0102.xml"));
}

QTEST_GUILESS_MAIN(TestNpDatEnumerator)
#include "tst_npdatenumerator.moc"
