/*
 * Checks the values in foundation/constants.h for each build variant: shared strings, a default
 * serial port that differs by variant, object identifiers and trap field lists. Which rows and
 * slots exist depends on KAVRIX_VARIANT_AGENT, _UPDATER and _TOOL. The block of static ints also
 * turns a name a variant must not have into a compile error.
 */
#include "foundation/constants.h"

#include <QtTest>

// Names a build variant must not have: defining them here only compiles when the header left
// them out.
#if defined(KAVRIX_VARIANT_UPDATER)
static const int DYNAMIC_OID = 0;
static const int SETTINGS_FILE_NAME = 0;
static const int MAP_FILE_NAME = 0;
static const int UNDEFINED_PID = 0;
#elif defined(KAVRIX_VARIANT_TOOL)
// The tool variant must lack the identifiers and field lists too, which is why its identifiers and
// fieldLists slots are compiled out below.
static const int SETTINGS_FILE_NAME = 0;
static const int PRODUCT_OID = 0;
static const int ENTERPRISE_OID = 0;
static const int PARAMETER_TRAP_OID = 0;
static const int PARAMETER_TRAP_FIELDS = 0;
static const int STATION_TRAP_FIELDS = 0;
static const int DYNAMIC_OID = 0;
static const int MAP_FILE_NAME = 0;
static const int UNDEFINED_PID = 0;
#endif

class TestConstants : public QObject
{
    Q_OBJECT
private slots:
    void sharedValues_data();
    void sharedValues();
    // A QString can be empty yet null; the default port must be an empty string that is not null.
    void defaultNpPortIsEmptyNotNull();
#if !defined(KAVRIX_VARIANT_TOOL)
    void identifiers_data();
    void identifiers();
    void fieldLists();
#endif
};

void TestConstants::sharedValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("APPLICATION_NAME") << APPLICATION_NAME << "KAVRIX+";
    QTest::newRow("ORGANIZATION_NAME") << ORGANIZATION_NAME << "Tarvex";
    QTest::newRow("DEFAULT_CONNECTION_TYPE") << DEFAULT_CONNECTION_TYPE << "COM";
#if defined(KAVRIX_VARIANT_TOOL)
    // The same name holds a different value in the tool variant than in the others.
    QTest::newRow("DEFAULT_SERIAL_PORT") << DEFAULT_SERIAL_PORT << "COM30";
#else
    QTest::newRow("DEFAULT_SERIAL_PORT") << DEFAULT_SERIAL_PORT << "/dev/ttyS2";
#endif
    QTest::newRow("NETWORK_NAME") << NETWORK_NAME << "NpNetwork";
    QTest::newRow("DEFAULT_USB_IDS") << DEFAULT_USB_IDS << "FFFF:0001";
    QTest::newRow("NP_ADDRESS_KEY") << NP_ADDRESS_KEY << "np-address";
    QTest::newRow("NP_TYPE_KEY") << NP_TYPE_KEY << "np-type";
    QTest::newRow("NP_PORT_KEY") << NP_PORT_KEY << "np-port";
    QTest::newRow("NETWORK_SEGMENT_KEY") << NETWORK_SEGMENT_KEY << "network-segment";
    QTest::newRow("ROUTING_TABLE_KEY") << ROUTING_TABLE_KEY << "routing-table";
    QTest::newRow("DATE_TIME_FORMAT") << DATE_TIME_FORMAT << "dd.MM.yyyy hh:mm:ss";
#if defined(KAVRIX_VARIANT_AGENT)
    QTest::newRow("SETTINGS_FILE_NAME") << SETTINGS_FILE_NAME << "settings.xml";
    QTest::newRow("MAP_FILE_NAME") << MAP_FILE_NAME << "map.map";
    QTest::newRow("UNDEFINED_PID") << UNDEFINED_PID << "undefinedPID";
#endif
}

void TestConstants::sharedValues()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
    // The domain only has to be set; no particular value is required, and it is checked once per
    // data row.
    QVERIFY(!ORGANIZATION_DOMAIN.isEmpty());
}

void TestConstants::defaultNpPortIsEmptyNotNull()
{
    QVERIFY(DEFAULT_NP_PORT.isEmpty());
    QVERIFY(!DEFAULT_NP_PORT.isNull());
}

#if !defined(KAVRIX_VARIANT_TOOL)
void TestConstants::identifiers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ENTERPRISE_OID") << ENTERPRISE_OID << "1.3.6.1.4.1.52814";
    QTest::newRow("PRODUCT_OID") << PRODUCT_OID << "1.3.6.1.4.1.52814.8";
    QTest::newRow("PARAMETER_TRAP_OID") << PARAMETER_TRAP_OID << "1.3.6.1.4.1.52814.8.1.3.1.2.1.0";
    QTest::newRow("STATION_TRAP_OID") << STATION_TRAP_OID << "1.3.6.1.4.1.52814.8.1.3.1.2.2.0";
    QTest::newRow("NETWORK_CONTENT_OID") << NETWORK_CONTENT_OID << "1.3.6.1.4.1.52814.8.3.1.0";
#if defined(KAVRIX_VARIANT_AGENT)
    QTest::newRow("DYNAMIC_OID") << DYNAMIC_OID << "1.3.6.1.4.1.52814.8.4";
#endif
}

void TestConstants::identifiers()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
    // Every identifier row must also start with a digit group rather than a dot.
    QVERIFY(!value.startsWith(QLatin1Char('.')));
}

void TestConstants::fieldLists()
{
    QCOMPARE(PARAMETER_TRAP_FIELDS,
        QStringLiteral("time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax"));
    // Counting the parts pins the separators: ten fields mean exactly nine '|' characters.
    QCOMPARE(PARAMETER_TRAP_FIELDS.split(QLatin1Char('|')).size(), 10);
    QCOMPARE(STATION_TRAP_FIELDS, QStringLiteral("time|sid|online"));
    QCOMPARE(STATION_TRAP_FIELDS.split(QLatin1Char('|')).size(), 3);
}
#endif

QTEST_APPLESS_MAIN(TestConstants)
#include "tst_constants.moc"
