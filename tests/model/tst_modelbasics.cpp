/*
 * Tests the mapping between ClientReasonType values and their names, registration of that type for
 * QVariant, creation of parameter customizers by key, and MacCustomizer's validation and
 * conversion between stored bytes and display text. Reason rows are checked both ways, value to
 * name and name back to value, with nameless values mapping to "unknown" and back to 0. The MAC
 * tests show the stored bytes in the reverse order of the displayed pairs.
 */
#include "model/clientreasontype.h"
#include "model/maccustomizer.h"
#include "model/parametercustomizerfactory.h"

#include <QScopedPointer>
#include <QtTest>

using namespace qel_core::network;

class TestModelBasics : public QObject
{
    Q_OBJECT

private slots:
    void reasonNames_data();
    void reasonNames();
    void reasonFromUnknownText();
    void reasonMetaType();
    void customizerFactory();
    void macValid_data();
    void macValid();
    void macToDisplay();
    void macFromDisplay();
};

// Rows for one kind of object share the high part of the value, and a change of the same kind
// shares the low part across kinds, such as 0x40 for every name change.
void TestModelBasics::reasonNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("NewMapReason") << 0x1000001 << "NewMapReason";
    QTest::newRow("DeleteMapReason") << 0x1000002 << "DeleteMapReason";
    QTest::newRow("NameChangeMapReason") << 0x1000040 << "NameChangeMapReason";
    QTest::newRow("NewNetworkReason") << 0x2000001 << "NewNetworkReason";
    QTest::newRow("DeleteNetworkReason") << 0x2000002 << "DeleteNetworkReason";
    QTest::newRow("NameChangeNetworkReason") << 0x2000040 << "NameChangeNetworkReason";
    QTest::newRow("NewDeviceReason") << 0x4000001 << "NewDeviceReason";
    QTest::newRow("DeleteDeviceReason") << 0x4000002 << "DeleteDeviceReason";
    QTest::newRow("NameChangeDeviceReason") << 0x4000040 << "NameChangeDeviceReason";
    QTest::newRow("AddressChangeDeviceReason") << 0x4000100 << "AddressChangeDeviceReason";
    QTest::newRow("NewParameterReason") << 0x8000001 << "NewParameterReason";
    QTest::newRow("DeleteParameterReason") << 0x8000002 << "DeleteParameterReason";
    QTest::newRow("SetValueParameterReason") << 0x8000004 << "SetValueParameterReason";
    QTest::newRow("AvaryOnParameterReason") << 0x8000008 << "AvaryOnParameterReason";
    QTest::newRow("AvaryOffParameterReason") << 0x8000010 << "AvaryOffParameterReason";
    QTest::newRow("UpdateValueParameterReason") << 0x8000020 << "UpdateValueParameterReason";
    QTest::newRow("NameChangeParameterReason") << 0x8000040 << "NameChangeParameterReason";
    // These values exist in the enum but have no name, so they print as "unknown".
    QTest::newRow("online change has no name") << 0x4000400 << "unknown";
    QTest::newRow("message has no name") << 0x800 << "unknown";
    QTest::newRow("zero") << 0 << "unknown";
}

void TestModelBasics::reasonNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(clientReasonTypeToString(value), name);
    // Names map back to their values; "unknown" maps to 0 rather than to the row's value.
    QCOMPARE(int(clientReasonTypeFromString(name)), name == QLatin1String("unknown") ? 0 : value);
}

void TestModelBasics::reasonFromUnknownText()
{
    // Name lookup is case-sensitive, and the names of the nameless values and the empty string all
    // give 0.
    QCOMPARE(int(clientReasonTypeFromString(QStringLiteral("newmapreason"))), 0);
    QCOMPARE(int(clientReasonTypeFromString(QStringLiteral("OnlineChangeDeviceReason"))), 0);
    QCOMPARE(int(clientReasonTypeFromString(QStringLiteral("MessageReason"))), 0);
    QCOMPARE(int(clientReasonTypeFromString(QString())), 0);
    QCOMPARE(int(OnlineChangeDeviceReason), 0x4000400);
    QCOMPARE(int(MessageReason), 0x800);
}

void TestModelBasics::reasonMetaType()
{
    // registerClientReasonType returns the metatype id under the fully qualified name, which lets
    // QVariant hold and return the enum value.
    const int id = registerClientReasonType();
    QCOMPARE(QMetaType::type("qel_core::network::ClientReasonType"), id);
    const QVariant v = QVariant::fromValue(AvaryOnParameterReason);
    QCOMPARE(v.value<ClientReasonType>(), AvaryOnParameterReason);
}

void TestModelBasics::customizerFactory()
{
    // The key must be exactly "snmp_mac"; other case or an empty key gives null. QScopedPointer
    // owns and deletes the created customizer.
    QScopedPointer<ParameterCustomizer> mac(ParameterCustomizerFactory::create(QStringLiteral("snmp_mac")));
    QVERIFY(dynamic_cast<MacCustomizer*>(mac.data()));
    QVERIFY(!ParameterCustomizerFactory::create(QStringLiteral("SNMP_MAC")));
    QVERIFY(!ParameterCustomizerFactory::create(QString()));
}

void TestModelBasics::macValid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Valid text is six two-digit hex pairs in 17 characters, separated by ':' or '-' in any mix.
    QTest::newRow("colons") << "00:1A:2B:3C:4D:5E" << true;
    QTest::newRow("dashes") << "00-1a-2b-3c-4d-5e" << true;
    QTest::newRow("mixed") << "00:1a-2b:3c-4d:5e" << true;
    QTest::newRow("five parts") << "001A:2B:3C:4D:5E:" << false;
    QTest::newRow("16 characters") << "0:1A:2B:3C:4D:5E" << false;
    QTest::newRow("not hex") << "00:1A:2B:3C:4D:5G" << false;
    QTest::newRow("other separator") << "00.1A.2B.3C.4D.5E" << false;
    QTest::newRow("empty") << "" << false;
    // "+1" passes as a pair, so the sign is accepted by the pair check.
    QTest::newRow("signed pair") << "+1:1A:2B:3C:4D:5E" << true;
}

void TestModelBasics::macValid()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    MacCustomizer mac;
    QCOMPARE(mac.isValid(text), valid);
}

void TestModelBasics::macToDisplay()
{
    MacCustomizer mac;
    // toDisplay reverses the six bytes and prints each in hex without padding, so 0F becomes "f";
    // five bytes or an invalid variant give empty text.
    QCOMPARE(mac.toDisplay(QByteArray::fromHex("5E4D3C2B1A0F")), QStringLiteral("f:1a:2b:3c:4d:5e"));
    QCOMPARE(mac.toDisplay(QByteArray::fromHex("5E4D3C2B1A")), QString());
    QCOMPARE(mac.toDisplay(QVariant()), QString());
}

void TestModelBasics::macFromDisplay()
{
    MacCustomizer mac;
    // fromDisplay stores the pairs in reverse order as a string of six Latin-1 characters.
    const QString expected = QString::fromLatin1("\x06\x05\x04\x03\x02\x01");
    QCOMPARE(mac.fromDisplay(QStringLiteral("01:02:03:04:05:06")), QVariant(expected));
    QCOMPARE(mac.fromDisplay(QStringLiteral("01-02-03-04-05-06")), QVariant(expected));
    QCOMPARE(mac.fromDisplay(QStringLiteral("+1:02:03:04:05:06")), QVariant(expected));
    // The stored text ends before a zero byte.
    QCOMPARE(mac.fromDisplay(QStringLiteral("01:02:03:00:05:06")), QVariant(QString::fromLatin1("\x06\x05")));
    // Input with fewer than six pairs gives six NUL characters.
    QCOMPARE(mac.fromDisplay(QStringLiteral("01:02:03")), QVariant(QString(6, QChar(0))));
}

QTEST_GUILESS_MAIN(TestModelBasics)
#include "tst_modelbasics.moc"
