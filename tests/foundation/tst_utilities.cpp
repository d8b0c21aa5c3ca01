/*
 * Table-driven checks of the free helpers for transliteration, command-line option maps, station
 * sets, USB id lists and number parsing. Each _data slot supplies rows. The matching slot reads
 * them with QFETCH and compares them with QTEST by column name, so each name must match an
 * addColumn. optionMapInstance is the one test that touches shared state; it calls destroy twice
 * so that no map built here outlives it.
 */
#include "foundation/optionmap.h"
#include "foundation/stationset.h"
#include "foundation/textutils.h"

#include <QtTest>

// Registers QList<quint8> with the meta-type system so it can serve as a QTest column type.
Q_DECLARE_METATYPE(QList<quint8>)

class TestUtilities : public QObject
{
    Q_OBJECT

private slots:
    void transliterationTable();
    void names_data();
    void names();
    void options_data();
    void options();
    void optionMapInstance();
    void normalize_data();
    void normalize();
    void parseStations_data();
    void parseStations();
    void bitmap_data();
    void bitmap();
    void usbIds_data();
    void usbIds();
    void usbIdsText();
    void numbers();
};

void TestUtilities::transliterationTable()
{
    const TransliterationTable table = makeTransliterationTable();
    // The size check pins the table's whole entry count, so adding or dropping an entry fails here
    // even when the sampled letters still match.
    QCOMPARE(table.size(), 66);
    QCOMPARE(table.value(QStringLiteral("щ")), QStringLiteral("shh"));
    QCOMPARE(table.value(QStringLiteral("Щ")), QStringLiteral("SHH"));
    QCOMPARE(table.value(QStringLiteral("Ъ")), QStringLiteral("''"));
    QCOMPARE(table.value(QStringLiteral("ь")), QStringLiteral("'"));
    QCOMPARE(table.value(QStringLiteral("Ё")), QStringLiteral("JO"));
    // "і" is not in the table. The "outside alphabet" row of names relies on transliterate passing
    // it through unchanged.
    QVERIFY(!table.contains(QStringLiteral("і")));
}

void TestUtilities::names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("transliterated");
    QTest::addColumn<QString>("latin");
    QTest::addColumn<QString>("camel");
    QTest::addColumn<QString>("dashed");
    // Across the rows, transliterate maps only table letters. The latin form then removes some
    // characters: "!", "_" and "і" go, while commas, blanks, apostrophes, dashes, digits and
    // parentheses stay. The camel and dashed forms split the text into capitalized words.
    QTest::newRow("greeting") << QStringLiteral("Привет, мир!") << "Privet, mir!"
                              << "Privet, mir"
                              << "PrivetMir"
                              << "Privet-Mir";
    QTest::newRow("level") << QStringLiteral("Уровень сигнала") << "Uroven' signala"
                           << "Uroven' signala"
                           << "UrovenSignala"
                           << "Uroven-Signala";
    QTest::newRow("two blanks") << QStringLiteral("Уровень  сигнала") << "Uroven'  signala"
                                << "Uroven'  signala"
                                << "UrovenSignala"
                                << "Uroven-Signala";
    // Leading blanks: camel simply drops them, but dashed turns the gap before the first word into
    // a leading "-". The apostrophes that "ъ" produced are gone in both forms.
    QTest::newRow("leading blanks") << QStringLiteral("  объём (дБ)") << "  ob''jom (dB)"
                                    << "  ob''jom (dB)"
                                    << "ObjomDB"
                                    << "-Objom-DB";
    // "і-1 щ_x" keeps "і" through transliterate only. Every other form drops it and the "_", keeps
    // "-1", and camel glues the words into "-1Shhx".
    QTest::newRow("outside alphabet") << QStringLiteral("і-1 щ_x") << QStringLiteral("і-1 shh_x") << "-1 shhx"
                                      << "-1Shhx"
                                      << "-1-Shhx";
}

void TestUtilities::names()
{
    QFETCH(QString, text);
    const TransliterationTable table = makeTransliterationTable();
    QTEST(transliterate(table, text), "transliterated");
    QTEST(toLatinText(table, text), "latin");
    QTEST(toCamelCaseName(table, text), "camel");
    QTEST(toDashedName(table, text), "dashed");
}

void TestUtilities::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // "prog" has no dash and is skipped. An option collects each following word without a dash,
    // joined by a blank, so "-name a b" gives "a b". An option followed by another option, or by
    // the end of the list, gets an empty value. The map iterates in key order, which is why the
    // expected lists are sorted.
    QTest::newRow("mixed") << QStringList {"prog", "-port", "161", "-verbose", "-name", "a", "b"}
                           << QStringList {"name=a b", "port=161", "verbose="};
    // The repeated "-v" appears once as a key, with an empty value.
    QTest::newRow("last repeated") << QStringList {"-x", "1", "-v", "-y", "-v"}
                                   << QStringList {"v=", "x=1", "y="};
    QTest::newRow("last is option value") << QStringList {"-a", "z", "-b", "z"} << QStringList {"a=z", "b=z"};
    QTest::newRow("empty") << QStringList {} << QStringList {};
}

void TestUtilities::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // The expected keys carry no dash, so stripOptionDashes is what turns "-port" into "port"
    // before the comparison.
    const QMap<QString, QString> map = stripOptionDashes(parseOptionList(arguments));
    QStringList got;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        got << it.key() + "=" + it.value();
    QCOMPARE(got, expected);
}

void TestUtilities::optionMapInstance()
{
    OptionMap *map = OptionMap::instance();
    QCOMPARE(OptionMap::instance(), map);
    // The list has no program name here. The trailing "-debug" gets an empty value but still
    // counts for contains().
    map->parse({"-port", "161", "-debug"});
    QVERIFY(map->contains("port"));
    QCOMPARE(map->value("port"), QString("161"));
    QCOMPARE(map->value("missing"), QString());
    map->remove("port");
    QVERIFY(!map->contains("port"));
    QVERIFY(map->contains("debug"));
    // After destroy, instance() builds a new map that no longer holds "debug". The second destroy
    // releases that new map too.
    OptionMap::destroy();
    QVERIFY(!OptionMap::instance()->contains("debug"));
    OptionMap::destroy();
}

void TestUtilities::normalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("out");
    // Per the rows, a string of exactly 254 digits is accepted unchanged, whatever its digits,
    // while 253 or 255 digits are rejected. In the comma form, empty entries, 0, 300 and a bad
    // entry before the last are dropped. A bad last entry makes the call return false and leaves
    // out untouched.
    const QString bitmap = QString(253, '0') + "1";
    QTest::newRow("bitmap") << bitmap << true << "unchanged";
    QTest::newRow("bitmap other digits") << QString(254, '7') << true << "unchanged";
    QTest::newRow("253 digits") << QString(253, '1') << false << "unchanged";
    QTest::newRow("255 digits") << QString(255, '1') << false << "unchanged";
    QTest::newRow("list") << "3,1,,300,7" << true << "3,1,7";
    QTest::newRow("bad last") << "1,2,x" << false << "unchanged";
    QTest::newRow("bad first") << "x,2" << true << "2";
    QTest::newRow("out of range last") << "5,0" << true << "5";
    QTest::newRow("empty") << "" << false << "unchanged";
}

void TestUtilities::normalize()
{
    QFETCH(QString, text);
    QString out = "unchanged";
    QTEST(normalizeStationSet(text, out), "result");
    QTEST(out, "out");
}

void TestUtilities::parseStations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<quint8>>("stations");
    QString bitmap(254, '0');
    bitmap[0] = '1';
    bitmap[4] = '2';
    bitmap[253] = '1';
    // A nonzero digit at index i stands for station i+1. Indices 0, 4 and 253 give 1, 5 and 254,
    // and both '1' and '2' count. The stations are appended after the 9 already in the list, so
    // parseStationSet adds to the list rather than replacing it.
    QTest::newRow("bitmap") << bitmap << true << QList<quint8> {9, 1, 5, 254};
    // "5,5,0,255,17,abc,3" gives 5, 17, 3. The second 5, the out-of-range 0 and 255, and "abc" are
    // skipped, and order is kept.
    QTest::newRow("list") << "5,5,0,255,17,abc,3" << true << QList<quint8> {9, 5, 17, 3};
    // The 2 is already appended when the failing last entry makes the call return false.
    // normalizeStationSet instead leaves its output as it was.
    QTest::newRow("failing last") << "2,x" << false << QList<quint8> {9, 2};
}

void TestUtilities::parseStations()
{
    QFETCH(QString, text);
    QList<quint8> stations {9};
    QTEST(parseStationSet(text, stations), "result");
    QTEST(stations, "stations");
}

void TestUtilities::bitmap_data()
{
    QTest::addColumn<QList<quint8>>("stations");
    QTest::addColumn<QString>("bitmap");
    // Each station s in 1..254 sets index s-1 to '1'. {5, 1, 5} therefore sets indices 0 and 4,
    // giving "10001" followed by 249 zeros; the repeated 5 sets the same digit again.
    QTest::newRow("duplicates") << QList<quint8> {5, 1, 5} << "10001" + QString(249, '0');
    QTest::newRow("empty") << QList<quint8> {} << QString(254, '0');
    QTest::newRow("last") << QList<quint8> {254} << QString(253, '0') + "1";
    QTest::newRow("zero and 255 skipped") << QList<quint8> {0, 255, 3} << "001" + QString(251, '0');
    QTest::newRow("only zero") << QList<quint8> {0} << QString(254, '0');
}

void TestUtilities::bitmap()
{
    QFETCH(QList<quint8>, stations);
    QString out = "old";
    stationsToBitmap(stations, out);
    QTEST(out, "bitmap");
    // Whatever the input, the result replaces "old" and is always 254 characters long.
    QCOMPARE(out.size(), 254);
}

void TestUtilities::usbIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    // Ids are read as hexadecimal, so "FFFF:0001" is vendor 65535 and product 1. A missing or
    // unparsable product becomes -1, while an unparsable vendor drops the entry entirely.
    QTest::newRow("pair") << "FFFF:0001" << QList<int> {65535, 1};
    QTest::newRow("vendor only") << "1234" << QList<int> {4660, -1};
    QTest::newRow("bad product") << "12ab:zz" << QList<int> {4779, -1};
    QTest::newRow("bad vendor") << "zz:1" << QList<int> {};
    // Blanks around parts are ignored and the empty entry between the commas adds nothing. "0403"
    // has no product, so it gives 0x403 and -1.
    QTest::newRow("list with blanks") << " 10c4 : ea60 ,,0403" << QList<int> {0x10c4, 0xea60, 0x403, -1};
}

void TestUtilities::usbIds()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    QList<UsbDeviceId> ids;
    parseUsbIds(text, ids);
    QList<int> flat;
    for (const UsbDeviceId &id : ids)
        flat << id.vendorId << id.productId;
    QCOMPARE(flat, expected);
}

void TestUtilities::usbIdsText()
{
    QString text;
    // The text is lowercase hexadecimal without leading zeros, so {65535, 1} becomes "ffff:1".
    usbIdsToText({{65535, 1}}, text);
    QCOMPARE(text, QString("ffff:1"));
    // The entry with vendor -1 is skipped, and product -1 writes the vendor alone. The result
    // still starts with "ffff:1,", so the call appends to the text it is given, separated by a
    // comma.
    usbIdsToText({{-1, 3}, {0x403, -1}}, text);
    QCOMPARE(text, QString("ffff:1,403"));
}

void TestUtilities::numbers()
{
    QCOMPARE(toIntOrDefault("", 7, 10), 7);
    // Any trailing non-digit makes the whole conversion fall back: "12a" gives the default 7, not
    // 12. The third argument is the base, so "ff" in base 16 gives 255.
    QCOMPARE(toIntOrDefault("12a", 7, 10), 7);
    QCOMPARE(toIntOrDefault("42", 7, 10), 42);
    QCOMPARE(toIntOrDefault("ff", 7, 16), 255);
    QCOMPARE(toDoubleOrDefault("", 1.5), 1.5);
    QCOMPARE(toDoubleOrDefault("x", 1.5), 1.5);
    QCOMPARE(toDoubleOrDefault("2.25", 1.5), 2.25);
}

QTEST_GUILESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
