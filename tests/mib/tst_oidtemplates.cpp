// The OID template language, the matcher and the eight dynamic templates: which OIDs name which
// object (command id, syntax, named parts), and which near misses name none.
#include "foundation/constants.h"
#include "mib/dynamicmibtablehelper.h"
#include "mib/oidmatcher.h"
#include "mib/templateoidinfo.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Maps a named part of a template to the OID text it matched, as boundValues and DynamicOid::parts
// give it.
typedef QHash<QString, QString> Parts;

// Base of the dynamic templates; the test of all eight templates checks that it equals
// DYNAMIC_OID.
const QString kBase = QStringLiteral("1.3.6.1.4.1.52814.8.4");

// Builds the parts of a block template: device id, version and address. parameterParts adds the
// parameter index.
Parts blockParts(const QString& devId, const QString& ver, const QString& addr)
{
    return {{QStringLiteral("dev_id"), devId}, {QStringLiteral("ver"), ver}, {QStringLiteral("addr"), addr}};
}

Parts parameterParts(const QString& devId, const QString& ver, const QString& idx, const QString& addr)
{
    Parts p = blockParts(devId, ver, addr);
    p.insert(QStringLiteral("param_idx"), idx);
    return p;
}

// Gives each name a newly created node value, so two calls with the same names make templates that
// compare unequal.
OidNodeValues nodes(const QStringList& names)
{
    OidNodeValues map;
    for (const QString& name : names)
        map.insert(name, QSharedPointer<OidNodeValue>::create());
    return map;
}

} // namespace

class TestOidTemplates : public QObject
{
    Q_OBJECT
private slots:
    void dynamicOids_data();
    void dynamicOids();
    void eightTemplatesUnderTheDynamicBase();
    void unknownTemplateGivesTheEmptyInfo();
    void copiesShareTheirNodeValues();
    void equality();
    void emptyOrUndeclaredPartMatchesNothing();
    void matcherTakesTheFirstMatch();
    void failedMatchLeavesOutUnchanged();
};

void TestOidTemplates::dynamicOids_data()
{
    QTest::addColumn<QString>("oid");
    QTest::addColumn<int>("command"); // 0: no template matches
    QTest::addColumn<int>("syntax");
    // Expected name-to-text bindings, left empty for rows that must not match.
    QTest::addColumn<Parts>("parts");

    // kBase has 9 sub-identifiers. After the template's .1.dev_id.ver. prefix, 5 binds dev_id, 1
    // binds ver and 7 binds addr, giving command 35 and syntax 4.
    QTest::newRow("block name") << kBase + ".1.5.1.1.7.0" << 35 << 4 << blockParts("5", "1", "7");
    QTest::newRow("parameter name") << kBase + ".1.5.1.2.12.1.7.0" << 36 << 4 << parameterParts("5", "1", "12", "7");
    QTest::newRow("current value") << kBase + ".1.5.1.2.12.2.7.0" << 38 << 5 << parameterParts("5", "1", "12", "7");
    QTest::newRow("lower threshold") << kBase + ".1.5.1.2.12.3.1.7.0" << 41 << 5 << parameterParts("5", "1", "12", "7");
    QTest::newRow("upper threshold") << kBase + ".1.5.1.2.12.3.2.7.0" << 42 << 5 << parameterParts("5", "1", "12", "7");
    QTest::newRow("allowed value") << kBase + ".1.5.1.2.12.3.3.7.0" << 43 << 2 << parameterParts("5", "1", "12", "7");
    QTest::newRow("control mode") << kBase + ".1.5.1.2.12.3.4.7.0" << 44 << 2 << parameterParts("5", "1", "12", "7");
    QTest::newRow("alarm priority") << kBase + ".1.5.1.2.12.3.5.7.0" << 45 << 2 << parameterParts("5", "1", "12", "7");
    // A named part keeps its text as written, leading zeros included. A fixed part is compared by
    // number, so 01 matches 1 in the last row below.
    QTest::newRow("named part keeps its text") << kBase + ".1.5.1.1.007.0" << 35 << 4 << blockParts("5", "1", "007");
    // There is no range check on a named part: 300 binds as addr.
    QTest::newRow("out-of-range address still matches") << kBase + ".1.5.1.1.300.0" << 35 << 4 << blockParts("5", "1", "300");
    // Sub-identifiers above the signed 32-bit range still bind, as their text.
    QTest::newRow("large sub-identifiers in named parts")
        << kBase + ".1.4294967295.2.2.4000000000.2.254.0" << 38 << 5 << parameterParts("4294967295", "2", "4000000000", "254");
    QTest::newRow("fixed part compared by value") << kBase + ".01.5.1.1.7.0" << 35 << 4 << blockParts("5", "1", "7");

    // The templates have 15, 17 or 18 sub-identifiers. Lengths 16 and 14 fit none, and 17 or 18
    // fit none when the fixed values after the parameter index (3, or 3.6) belong to no template.
    QTest::newRow("16 sub-identifiers") << kBase + ".1.5.1.2.12.7.0" << 0 << 0 << Parts();
    QTest::newRow("14 sub-identifiers") << kBase + ".1.5.1.7.0" << 0 << 0 << Parts();
    QTest::newRow("17 with 3 after the parameter") << kBase + ".1.5.1.2.12.3.7.0" << 0 << 0 << Parts();
    QTest::newRow("18 with 3.6") << kBase + ".1.5.1.2.12.3.6.7.0" << 0 << 0 << Parts();
    // The column arc must be 1, the instance arc 0 and the enterprise arc the base's own, or
    // nothing matches.
    QTest::newRow("another column") << kBase + ".2.5.1.1.7.0" << 0 << 0 << Parts();
    QTest::newRow("instance 1 instead of 0") << kBase + ".1.5.1.1.7.1" << 0 << 0 << Parts();
    QTest::newRow("another enterprise") << "1.3.6.1.4.1.52815.8.4.1.5.1.1.7.0" << 0 << 0 << Parts();
    // A stray dot at either end, letters at a fixed place or an empty string make the match fail.
    QTest::newRow("leading dot") << "." + kBase + ".1.5.1.1.7.0" << 0 << 0 << Parts();
    QTest::newRow("trailing dot") << kBase + ".1.5.1.1.7.0." << 0 << 0 << Parts();
    QTest::newRow("text at a fixed part") << kBase + ".1.5.1.x.7.0" << 0 << 0 << Parts();
    QTest::newRow("empty text") << QString() << 0 << 0 << Parts();
}

void TestOidTemplates::dynamicOids()
{
    QFETCH(QString, oid);
    QFETCH(int, command);
    QFETCH(int, syntax);
    QFETCH(Parts, parts);
    DynamicOid found;
    // matchOid returns true only when some template matches; found is checked only in that case.
    QCOMPARE(DynamicMibTableHelper::matchOid(oid, found), command != 0);
    if (command == 0)
        return;
    QCOMPARE(found.command, command);
    QCOMPARE(found.syntax, syntax);
    QCOMPARE(found.parts, parts);
    // templateText holds the part names, not the numbers that were matched.
    QVERIFY(found.templateText.startsWith(kBase + QStringLiteral(".1.dev_id.ver.")));
}

void TestOidTemplates::eightTemplatesUnderTheDynamicBase()
{
    QCOMPARE(DYNAMIC_OID, kBase);
    const DynamicMibTableHelper helper;
    // Eight templates, one for each command id checked at the end, so no two templates share a
    // command.
    const QList<OidMatcherTemplate> templates = helper.templates();
    QCOMPARE(templates.size(), 8);
    QSet<int> commands;
    for (const OidMatcherTemplate& t : templates) {
        const TemplateOidInfo info = helper.info(t.templateText());
        QCOMPARE(info.templateText(), t.templateText());
        QCOMPARE(info.matcherTemplate(), t);
        commands << info.commandId();
        // One node per named part; names not in the template are not there.
        const QStringList named = t.templateText().mid(kBase.size()).split('.').filter(QRegularExpression("^[a-z_]+$"));
        QCOMPARE(QSet<QString>(named.begin(), named.end()), QSet<QString>(t.nodeValues().keyBegin(), t.nodeValues().keyEnd()));
    }
    QCOMPARE(commands, (QSet<int>{35, 36, 38, 41, 42, 43, 44, 45}));
}

void TestOidTemplates::unknownTemplateGivesTheEmptyInfo()
{
    const DynamicMibTableHelper helper;
    // No template has 9 after the version, so info falls back to the empty info: command 0, syntax
    // 5 and no text, the same as a default-constructed one.
    const TemplateOidInfo info = helper.info(kBase + QStringLiteral(".1.dev_id.ver.9.addr.0"));
    QCOMPARE(info, TemplateOidInfo::empty());
    QCOMPARE(info.commandId(), 0);
    QCOMPARE(info.syntax(), 5);
    QVERIFY(info.templateText().isEmpty());
    QCOMPARE(TemplateOidInfo(), TemplateOidInfo::empty());
    // With 1 in that place, the text is a known block template.
    QVERIFY(helper.info(kBase + QStringLiteral(".1.dev_id.ver.1.addr.0")) != TemplateOidInfo::empty());
}

void TestOidTemplates::copiesShareTheirNodeValues()
{
    const OidMatcherTemplate original(QStringLiteral("1.a.2.b"), nodes({"a", "b"}));
    // The copy shares the node value objects, so a match on the copy can be read through the
    // original.
    const OidMatcherTemplate copy = original;
    QVERIFY(copy.match(QStringLiteral("1.x.2.y")));
    QCOMPARE(original.nodeValues().value("a")->value(), QStringLiteral("x"));
    QCOMPARE(original.boundValues(), (Parts{{"a", "x"}, {"b", "y"}}));
    // A later match writes every name of the template again.
    QVERIFY(original.match(QStringLiteral("1.p.2.q")));
    QCOMPARE(copy.boundValues(), (Parts{{"a", "p"}, {"b", "q"}}));
}

void TestOidTemplates::equality()
{
    const OidNodeValues shared = nodes({"a"});
    const OidMatcherTemplate one(QStringLiteral("1.a"), shared);
    // The same text and the same node map make equal templates.
    QCOMPARE(OidMatcherTemplate(QStringLiteral("1.a"), shared), one);
    // Same names, other node objects: another template.
    QVERIFY(OidMatcherTemplate(QStringLiteral("1.a"), nodes({"a"})) != one);
    QVERIFY(OidMatcherTemplate(QStringLiteral("2.a"), shared) != one);
    // TemplateOidInfo equality also needs the same syntax and the same command id.
    QVERIFY(TemplateOidInfo(QStringLiteral("1.a"), shared, 38, 5) == TemplateOidInfo(QStringLiteral("1.a"), shared, 38, 5));
    QVERIFY(TemplateOidInfo(QStringLiteral("1.a"), shared, 38, 5) != TemplateOidInfo(QStringLiteral("1.a"), shared, 38, 2));
    QVERIFY(TemplateOidInfo(QStringLiteral("1.a"), shared, 38, 5) != TemplateOidInfo(QStringLiteral("1.a"), shared, 41, 5));
}

void TestOidTemplates::emptyOrUndeclaredPartMatchesNothing()
{
    // An empty sub-identifier in the template matches neither an empty one nor a number.
    OidMatcherTemplate withEmptyPart(QStringLiteral("1..a"), nodes({"a"}));
    QVERIFY(!withEmptyPart.match(QStringLiteral("1..x")));
    QVERIFY(!withEmptyPart.match(QStringLiteral("1.2.x")));
    // b is not a declared node, so 1.2.3 does not match.
    OidMatcherTemplate undeclared(QStringLiteral("1.a.b"), nodes({"a"}));
    QVERIFY(!undeclared.match(QStringLiteral("1.2.3")));
    // A default-constructed template matches nothing.
    OidMatcherTemplate none;
    QVERIFY(!none.match(QStringLiteral("1")));
}

void TestOidTemplates::matcherTakesTheFirstMatch()
{
    OidMatcher matcher;
    matcher.addTemplates({OidMatcherTemplate(QStringLiteral("1.a"), nodes({"a"}))});
    // All three templates fit 1.2. The one added first wins, even over the template whose text is
    // exactly 1.2.
    matcher.addTemplates({OidMatcherTemplate(QStringLiteral("1.b"), nodes({"b"})), OidMatcherTemplate(QStringLiteral("1.2"), {})});
    OidMatcherTemplate out;
    QVERIFY(matcher.match(QStringLiteral("1.2"), out));
    QCOMPARE(out.templateText(), QStringLiteral("1.a"));
    QCOMPARE(out.boundValues(), (Parts{{"a", "2"}}));
}

void TestOidTemplates::failedMatchLeavesOutUnchanged()
{
    OidMatcher matcher;
    matcher.addTemplates({OidMatcherTemplate(QStringLiteral("1.a"), nodes({"a"}))});
    // out starts as another template; a failed match must leave it equal to that template.
    const OidMatcherTemplate before(QStringLiteral("9.z"), nodes({"z"}));
    OidMatcherTemplate out = before;
    QVERIFY(!matcher.match(QStringLiteral("1.2.3"), out));
    QCOMPARE(out, before);
}

QTEST_GUILESS_MAIN(TestOidTemplates)
#include "tst_oidtemplates.moc"
