/*
 * Checks the description parser against XML: a rich test file, inline management snippets, and the
 * fixture's descriptions read from np.dat through a local NpConfigHolder. Each parse runs
 * parseAliasGroups on the module's common element before parseManagementParameters. That second
 * call takes the alias groups as input and fills the control and refresh reference tables and the
 * list of parameter holders. recordFields flattens every holder into a map keyed by field name, so
 * a data row names only the fields it checks and compares them as text. The rich document is
 * parsed once in initTestCase and shared by the later tests.
 */
#include "discovery/descriptionparser.h"
#include "discovery/descriptionvalues.h"
#include "discovery/npconfigholder.h"
#include "tests/discovery/npdatfixture.h"

#include <QDomDocument>
#include <QtTest>

namespace {

// Fixed block hash handed to every parse; each record is expected to carry it back unchanged,
// compared in hex form.
const QByteArray kHash = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// A file that cannot be opened yields an empty document, which initTestCase rejects through its
// isNull check.
QDomDocument loadFile(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// Returns the root element, so a bare management or common snippet can be handed straight to the
// parser functions.
QDomElement parseElement(const QString &text)
{
    QDomDocument document;
    document.setContent(text);
    return document.documentElement();
}

// Each alias becomes value:name, with :command added only when hasCommand is set, joined by
// semicolons. For example, value 8, name Восемь, command 16 gives 8:Восемь:16, as row 7 expects;
// an empty alias list gives an empty string.
QString aliasText(const NpAliasParameterInfo &info)
{
    QStringList parts;
    for (const NpAliasInfo &a : info.aliases)
        parts << QStringLiteral("%1:%2").arg(a.value).arg(a.name)
                + (a.hasCommand ? QStringLiteral(":%1").arg(a.command) : QString());
    return parts.join(QLatin1Char(';'));
}

// Fields every record kind has; the hash is stored in hex so it compares directly with
// kHash.toHex().
void addLight(QVariantMap &fields, const NpLightParameterInfo &info)
{
    fields[QStringLiteral("kind")] = info.kind;
    fields[QStringLiteral("index")] = info.index;
    fields[QStringLiteral("name")] = info.name;
    fields[QStringLiteral("display")] = info.display;
    fields[QStringLiteral("description")] = info.description;
    fields[QStringLiteral("blockHash")] = info.blockHash.toHex();
}

// The light fields come first, so a base record holds them too; aliases are stored as the single
// text built by aliasText.
void addBase(QVariantMap &fields, const NpBaseParameterInfo &info)
{
    addLight(fields, info);
    fields[QStringLiteral("defaultAlias")] = info.defaultAlias;
    fields[QStringLiteral("aliases")] = aliasText(info);
    fields[QStringLiteral("unitName")] = info.unitName;
    fields[QStringLiteral("formatCode")] = info.formatCode;
    fields[QStringLiteral("displayFormat")] = info.displayFormat;
    fields[QStringLiteral("displayHint")] = info.displayHint;
    fields[QStringLiteral("precision")] = info.precision;
    fields[QStringLiteral("basicType")] = info.basicType;
    fields[QStringLiteral("extra")] = info.extra;
}

// The read position, header and scaling fields; the header bytes are stored in hex, so a row
// expects text such as 102a.
void addAdditional(QVariantMap &fields, const NpAdditionalParameterInfo &info)
{
    fields[QStringLiteral("subtractor")] = info.subtractor;
    fields[QStringLiteral("multiplyer")] = info.multiplyer;
    fields[QStringLiteral("mask")] = info.mask;
    fields[QStringLiteral("header")] = info.readInfo.header.toHex();
    fields[QStringLiteral("position")] = info.readInfo.position;
    fields[QStringLiteral("length")] = info.readInfo.length;
}

void addControl(QVariantMap &fields, const NpControlParameterInfo &info)
{
    fields[QStringLiteral("controlled")] = info.controlled;
    fields[QStringLiteral("autoupdate")] = info.autoupdate;
    fields[QStringLiteral("severity")] = info.severity;
    fields[QStringLiteral("noNormal")] = info.noNormal;
    fields[QStringLiteral("normal")] = info.normal;
    fields[QStringLiteral("minIsValue")] = info.minIsValue;
    fields[QStringLiteral("minControl")] = info.minControl;
    fields[QStringLiteral("maxIsValue")] = info.maxIsValue;
    fields[QStringLiteral("maxControl")] = info.maxControl;
    fields[QStringLiteral("minLimit")] = info.minLimit;
    fields[QStringLiteral("maxLimit")] = info.maxLimit;
}

// Flags sums two booleans, so it is 0, 1 or 2; a row expecting 0 asserts that both awaitAnswer and
// orCurrent are unset.
void addWrite(QVariantMap &fields, const NpWriteInfo &info)
{
    fields[QStringLiteral("command")] = info.command;
    fields[QStringLiteral("sure")] = bool(info.sure);
    fields[QStringLiteral("flags")] = int(info.awaitAnswer) + int(info.orCurrent);
}

// Every field of the one filled record, by name; "record" says which of the four it is.
QVariantMap recordFields(const NpParameterInfoHolder &h)
{
    // All four records write into the same map, so when several are filled, later ones overwrite
    // shared keys such as name and index.
    QVariantMap fields;
    QStringList filled;
    // A record counts as filled only when its index is nonzero; the letters of all filled records
    // are joined with a plus sign.
    if (h.tInfo.index) {
        filled << QStringLiteral("T");
        addBase(fields, h.tInfo);
        addAdditional(fields, h.tInfo);
        addControl(fields, h.tInfo);
    }
    // A U record gets the base fields plus bounds only: no read, control or write fields, so rows
    // for it list none of those keys.
    if (h.uInfo.index) {
        filled << QStringLiteral("U");
        addBase(fields, h.uInfo);
        fields[QStringLiteral("min")] = h.uInfo.min;
        fields[QStringLiteral("max")] = h.uInfo.max;
    }
    // An M record collects everything: base, bounds, read info, control and write fields.
    if (h.mInfo.index) {
        filled << QStringLiteral("M");
        addBase(fields, h.mInfo);
        fields[QStringLiteral("min")] = h.mInfo.min;
        fields[QStringLiteral("max")] = h.mInfo.max;
        addAdditional(fields, h.mInfo);
        addControl(fields, h.mInfo);
        addWrite(fields, h.mInfo.writeInfo);
    }
    // An O record has only the light fields and its write info.
    if (h.oInfo.index) {
        filled << QStringLiteral("O");
        addLight(fields, h.oInfo);
        addWrite(fields, h.oInfo.writeInfo);
    }
    // Empty when no record has an index, e.g. for a default-constructed holder.
    fields[QStringLiteral("record")] = filled.join(QLatin1Char('+'));
    return fields;
}

// "T1 U2 ..." of a result.
QString kinds(const QList<NpParameterInfoHolder> &result)
{
    // Each entry is the record letter followed by its index, e.g. a T record with index 1 gives
    // T1; an empty result gives an empty string.
    QStringList parts;
    for (const NpParameterInfoHolder &h : result) {
        const QVariantMap f = recordFields(h);
        parts << f.value(QStringLiteral("record")).toString() + f.value(QStringLiteral("index")).toString();
    }
    return parts.join(QLatin1Char(' '));
}

// One parse's input document and everything the parser fills; ok holds the return value of
// parseManagementParameters.
struct Parsed
{
    QDomDocument document;
    QHash<QString, QDomNode> aliasGroups;
    QMultiHash<QString, QDomNode> controlReferences;
    QHash<QString, QDomNode> refreshReferences;
    QList<NpParameterInfoHolder> result;
    bool ok = false;
};

// Alias groups must be read first, because the management parse looks up use references in the
// filled table; options are passed through unchanged.
void parseDocument(Parsed &p, const QByteArray &blockHash = kHash, const QStringList &options = QStringList())
{
    const QDomElement module = p.document.firstChildElement(QStringLiteral("module"));
    parseAliasGroups(module.firstChildElement(QStringLiteral("common")), p.aliasGroups);
    p.ok = parseManagementParameters(module.firstChildElement(QStringLiteral("management")), blockHash,
        p.aliasGroups, p.controlReferences, p.refreshReferences, p.result, options);
}

} // namespace

// Runs each private slot as a test function; data functions feed the slot of the same name without
// the _data suffix.
class TestDescriptionParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void richDescription_data();
    void richDescription();
    void richDescriptionTables();
    void managementCases_data();
    void managementCases();
    void emptyAndNullManagement();
    void aliasGroupWithoutName();
    void fixtureDescriptions_data();
    void fixtureDescriptions();
    void numbers_data();
    void numbers();
    void attributeNames();

private:
    // Filled once in initTestCase and only read afterwards by richDescription and
    // richDescriptionTables.
    Parsed m_rich;
};

// The rich file must hold exactly 18 parameter elements, one per row of richDescription_data.
void TestDescriptionParser::initTestCase()
{
    m_rich.document
        = loadFile(QStringLiteral(KAVRIX_SOURCE_DIR "/tests/discovery/data/rich_description.xml"));
    QVERIFY(!m_rich.document.isNull());
    parseDocument(m_rich);
    QVERIFY(m_rich.ok);
    // Rows address records by index 1 to 18, so this count keeps every QFETCHed index in range.
    QCOMPARE(m_rich.result.size(), 18);
}

void TestDescriptionParser::richDescription_data()
{
    // Index is 1-based and must equal the record's own index field; expected lists only the keys
    // that row checks.
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariantMap>("expected");

    // Values are compared through toString, so booleans read as true/false, numbers as decimals,
    // and strings such as " V " must keep their blanks exactly.
    QTest::newRow("header bytes, defaults, yes-flags, trimmed and as written")
        << 1
        << QVariantMap {{"record", "T"}, {"kind", 0}, {"name", "t_header"}, {"display", "Заголовок"},
               {"description", "Байты запроса"}, {"blockHash", kHash.toHex()}, {"unitName", " V "},
               {"formatCode", 1}, {"basicType", 0}, {"multiplyer", "  "}, {"subtractor", "2"},
               {"header", "102a"}, {"position", 3}, {"length", 1}, {"controlled", false},
               {"autoupdate", true}, {"severity", " major "}, {"minIsValue", true}, {"minControl", "5"},
               {"maxIsValue", true}, {"maxControl", ""}, {"minLimit", "-40"}, {"maxLimit", ""},
               {"noNormal", false}, {"normal", 0}};
    QTest::newRow("header low bytes, position and length not numbers, first read counts")
        << 2
        << QVariantMap {{"name", "t_bytes"}, {"formatCode", 1}, {"multiplyer", "0.5"}, {"header", "00ff00ff"},
               {"position", 0}, {"length", 1}, {"minIsValue", false}, {"severity", ""}};
    // The empty header and the position 0, length 1 pair recur in several rows as the values a
    // record takes when it has no usable read data.
    QTest::newRow("masked keeps trimmed mask; read names exact")
        << 3
        << QVariantMap {{"formatCode", 9}, {"basicType", 0}, {"mask", "0011"}, {"header", ""},
               {"position", 0}, {"length", 1}};
    QTest::newRow("mask only for masked") << 4 << QVariantMap {{"formatCode", 1}, {"mask", ""}};
    QTest::newRow("no display hint for float")
        << 5
        << QVariantMap {{"formatCode", 3}, {"basicType", 2}, {"displayHint", ""}, {"displayFormat", "%.1f"},
               {"precision", "2"}};
    QTest::newRow("display hint for text")
        << 6
        << QVariantMap {{"formatCode", 17}, {"basicType", 3}, {"displayHint", " 255a "},
               {"displayFormat", ""}, {"extra", "a,b"}};
    QTest::newRow("aliases, commands, normal as number")
        << 7
        << QVariantMap {{"defaultAlias", "Норма"}, {"aliases", "10:Десять;8:Восемь:16;3:Три:0"},
               {"noNormal", false}, {"normal", 2}, {"minControl", ""}, {"maxControl", ""},
               {"minIsValue", false}, {"maxIsValue", false}};
    QTest::newRow("later alias group, normal not a number")
        << 8 << QVariantMap {{"aliases", "5:Пять;6:Шесть;7:Семь"}, {"noNormal", true}, {"normal", 0}};
    // Row 9 checks minControl against t_header, the name of row 1's record.
    QTest::newRow("normal element takes precedence")
        << 9
        << QVariantMap {{"defaultAlias", ""}, {"noNormal", false}, {"normal", 0}, {"minControl", "t_header"}};
    QTest::newRow("min and max elements") << 10
                                          << QVariantMap {{"minIsValue", false}, {"minControl", "P"},
                                                 {"maxIsValue", false}, {"maxControl", "Q"}};
    // Rows 11 and 12 share the name dup; the differing minControl values show that both records
    // are kept and kept in document order.
    QTest::newRow("first of two equal names") << 11 << QVariantMap {{"name", "dup"}, {"minControl", "A1"}};
    QTest::newRow("second of two equal names") << 12 << QVariantMap {{"name", "dup"}, {"minControl", "A2"}};
    QTest::newRow("unit without read and write")
        << 13
        << QVariantMap {{"record", "U"}, {"kind", 1}, {"name", "u_plain"}, {"min", "1"}, {"max", ""},
               {"displayHint", ""}, {"precision", "3"}, {"basicType", 2}, {"formatCode", 0}, {"extra", "x"}};
    QTest::newRow("unit bounds not read with aliases")
        << 14
        << QVariantMap {{"record", "U"}, {"aliases", "5:Пять;6:Шесть;7:Семь"}, {"min", ""}, {"max", ""}};
    QTest::newRow("unit with write only")
        << 15
        << QVariantMap {{"record", "M"}, {"kind", 1}, {"formatCode", 17}, {"basicType", 3},
               {"multiplyer", "0.1"}, {"header", ""}, {"position", 0}, {"length", 1},
               {"command", "#VALUE,0X0A"}, {"sure", true}, {"flags", 0}, {"max", " 10 "}, {"min", ""},
               {"minIsValue", true}, {"minControl", "3"}, {"minLimit", ""}, {"maxLimit", ""}};
    QTest::newRow("unit with read and aliases")
        << 16
        << QVariantMap {{"record", "M"}, {"formatCode", 9}, {"mask", "0x0F"}, {"header", "30"},
               {"position", 1}, {"length", 2}, {"aliases", "0:Нет;1:Да"}, {"min", ""}, {"max", ""},
               {"command", ""}, {"sure", false}, {"noNormal", false}, {"normal", 1}};
    QTest::newRow("operation") << 17
                               << QVariantMap {{"record", "O"}, {"kind", 2}, {"name", "o_cmd"},
                                      {"display", "Команда"}, {"command", "#VALUE,0x0a"}, {"sure", false},
                                      {"flags", 0}};
    QTest::newRow("bare and broken values give defaults")
        << 18
        << QVariantMap {{"record", "T"}, {"name", "t_bare"}, {"formatCode", 0}, {"basicType", 0},
               {"header", ""}, {"position", 0}, {"length", 1}, {"aliases", ""}, {"controlled", false},
               {"minIsValue", true}, {"minControl", ""}, {"maxIsValue", true}};
}

// Selects the record by its 1-based index and compares only the listed keys, so fields not named
// in a row are not checked.
void TestDescriptionParser::richDescription()
{
    QFETCH(int, index);
    QFETCH(QVariantMap, expected);
    const QVariantMap fields = recordFields(m_rich.result.at(index - 1));
    // Confirms that result order follows the indexes, so position index - 1 holds the record
    // numbered index.
    QCOMPARE(fields.value(QStringLiteral("index")).toInt(), index);
    // Exactly one of the four records may be filled; a plus sign would mean two kinds were set and
    // their fields mixed.
    QVERIFY(!fields.value(QStringLiteral("record")).toString().contains(QLatin1Char('+')));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Names the missing key in the failure message; without this check, value() would give an
        // invalid variant and only a confusing comparison failure.
        QVERIFY2(fields.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(fields.value(it.key()).toString(), it.value().toString());
    }
}

void TestDescriptionParser::richDescriptionTables()
{
    // The rich file defines a single group, grp, with three child nodes.
    QCOMPARE(m_rich.aliasGroups.keys(), QStringList {QStringLiteral("grp")});
    QCOMPARE(m_rich.aliasGroups.value(QStringLiteral("grp")).childNodes().size(), 3);

    // Five control reference entries in total, spread over the three names read below.
    QCOMPARE(m_rich.controlReferences.size(), 5);
    QStringList refs;
    // Builds name:node=param for each name and sorts the parts, so the multi-hash's unspecified
    // value order does not matter; param values keep their blanks, as in " t_header ".
    for (const QString name : {"t_normal_ref", "t_refs", "dup"}) {
        QStringList params;
        for (const QDomNode &node : m_rich.controlReferences.values(name))
            params << node.nodeName() + QLatin1Char('=')
                    + attributeValue(node.attributes(), QStringLiteral("param"));
        params.sort();
        refs << name + QLatin1Char(':') + params.join(QLatin1Char(','));
    }
    QCOMPARE(
        refs, QStringList({"t_normal_ref:normal= t_header ", "t_refs:max= Q ,min=P", "dup:min=A1,min=A2"}));

    // Only u_plain has a refresh reference, and its node is the refreshes element itself.
    QCOMPARE(m_rich.refreshReferences.keys(), QStringList {QStringLiteral("u_plain")});
    QCOMPARE(
        m_rich.refreshReferences.value(QStringLiteral("u_plain")).nodeName(), QStringLiteral("refreshes"));
}

// Kinds is the expected output of kinds(); an empty string means nothing was kept, and the parser
// must then return false.
void TestDescriptionParser::managementCases_data()
{
    QTest::addColumn<QString>("management");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kinds");

    const QStringList drop {QStringLiteral("drop_undescripted")};
    // Only param, unit and operation elements get indexes: the comment, the note element and the
    // text node are skipped, so unit b is numbered 2.
    QTest::newRow("other nodes are not counted")
        << "<management><param name='a'/><!-- c --><note/>text<unit name='b'/></management>" << QStringList()
        << "T1 U2";
    // Indexes count dropped elements too: a(1) and c(3, with an empty description) are dropped,
    // leaving b and d as T2 and O4.
    QTest::newRow("drop undescripted")
        << "<management><param name='a'/><param name='b' description='B'/><unit name='c' description=''/>"
           "<operation name='d' description='D'/><note/></management>"
        << drop << "T2 O4";
    QTest::newRow("without the option")
        << "<management><param name='a'/><param name='b' description='B'/></management>" << QStringList()
        << "T1 T2";
    // The option is matched case-sensitively: Drop_undescripted does not drop a, and unknown
    // options are ignored.
    QTest::newRow("other options") << "<management><param name='a'/></management>"
                                   << QStringList {QStringLiteral("Drop_undescripted"), QStringLiteral("x")}
                                   << "T1";
    QTest::newRow("description attribute in any case")
        << "<management><param name='a' DESCRIPTION='A'/></management>" << drop << "T1";
    // A unit with a read or write child becomes M, otherwise U; the capitalised Read child does
    // not count, so unit 4 stays U.
    QTest::newRow("unit kinds by child") << "<management><unit/><unit><read/></unit><unit><write/></unit>"
                                            "<unit><Read/></unit><unit><control/></unit></management>"
                                         << QStringList() << "U1 M2 M3 U4 U5";
    QTest::newRow("all dropped") << "<management><param name='a'/></management>" << drop << "";
}

// Uses fresh, empty tables so each row's result reflects only its own snippet.
void TestDescriptionParser::managementCases()
{
    QFETCH(QString, management);
    QFETCH(QStringList, options);
    QFETCH(QString, kinds);
    QHash<QString, QDomNode> groups;
    QMultiHash<QString, QDomNode> controls;
    QHash<QString, QDomNode> refreshes;
    QList<NpParameterInfoHolder> result;
    const bool ok = parseManagementParameters(
        parseElement(management), kHash, groups, controls, refreshes, result, options);
    QCOMPARE(::kinds(result), kinds);
    // Result started empty, so ok must be true exactly when something was kept.
    QCOMPARE(ok, !kinds.isEmpty());
}

// Null nodes and empty elements must report false and add nothing to the output containers.
void TestDescriptionParser::emptyAndNullManagement()
{
    QHash<QString, QDomNode> groups;
    QMultiHash<QString, QDomNode> controls;
    QHash<QString, QDomNode> refreshes;
    QList<NpParameterInfoHolder> result;
    QVERIFY(!parseManagementParameters(
        parseElement("<management/>"), kHash, groups, controls, refreshes, result));
    QVERIFY(!parseManagementParameters(QDomNode(), kHash, groups, controls, refreshes, result));
    QVERIFY(result.isEmpty());
    QVERIFY(!parseAliasGroups(QDomNode(), groups));
    // A common element holding no aliasgroup child counts as no groups and leaves the table empty.
    QVERIFY(!parseAliasGroups(parseElement("<common><device a='1'/></common>"), groups));
    QVERIFY(groups.isEmpty());

    // The answer is about the list afterwards: one that already holds entries makes it true.
    result.append(NpParameterInfoHolder());
    QVERIFY(
        parseManagementParameters(parseElement("<management/>"), kHash, groups, controls, refreshes, result));
    QCOMPARE(result.size(), 1);
}

// An aliasgroup without a name attribute is stored under the null string key.
void TestDescriptionParser::aliasGroupWithoutName()
{
    Parsed p;
    QVERIFY(p.document.setContent(
        QStringLiteral("<module><common><aliasgroup><alias value='1' name='one'/></aliasgroup></common>"
                       "<management><param name='a'><aliases><alias value='2' name='own'/></aliases></param>"
                       "<param name='b'><aliases use='x'><alias value='3' "
                       "name='own'/></aliases></param></management></module>")));
    parseDocument(p);
    QCOMPARE(p.aliasGroups.keys(), QStringList {QString()});
    // Param a's aliases have no use attribute, yet it shows the unnamed group's alias 1:one
    // instead of its own 2:own.
    QCOMPARE(aliasText(p.result.at(0).tInfo), QStringLiteral("1:one"));
    // Param b names group x, which does not exist, and so keeps its own alias 3:own.
    QCOMPARE(aliasText(p.result.at(1).tInfo), QStringLiteral("3:own"));
}

// withInstructions decides whether the document's instructions attribute is passed as parser
// options; the two buks_v0b02 rows differ only in that, and T2 is dropped when it is passed.
void TestDescriptionParser::fixtureDescriptions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("withInstructions");
    QTest::addColumn<QString>("kinds");

    QTest::newRow("classic main unit") << "buks_v2.xml" << true << "T1 T2 T3 T4 T5 T6 M7 U8 U9 O10";
    QTest::newRow("modern main unit, construction")
        << "buks_v0b02.xml" << false << "T1 T2 T3 T4 M5 M6 M7 U8 O9";
    QTest::newRow("modern main unit, MIB generation")
        << "buks_v0b02.xml" << true << "T1 T3 T4 M5 M6 M7 U8 O9";
    QTest::newRow("tuts") << "tuts_v0102.xml" << true << "T1";
    QTest::newRow("power unit") << "ibep_e20.xml" << true << "T1";
    QTest::newRow("multiplexer") << "mux_e30.xml" << true << "T1";
    QTest::newRow("block list module") << "block_e60.xml" << true << "T1";
}

// The shared fixture's descriptions, read from np.dat, parse as their README says.
void TestDescriptionParser::fixtureDescriptions()
{
    // Reads from a local holder rather than the process-wide instance, pointed at the folder of
    // the built np.dat.
    QFETCH(QString, file);
    QFETCH(bool, withInstructions);
    QFETCH(QString, kinds);
    np::network::NpConfigHolder holder;
    NpDatFixture::pointAt(holder);
    Parsed p;
    p.document = holder.readDescription(file);
    QVERIFY(!p.document.isNull());
    // An absent attribute gives an empty string, which split turns into a list with one empty
    // entry rather than an empty list.
    const QString instructions = p.document.documentElement().attribute(QStringLiteral("instructions"));
    parseDocument(p, kHash, withInstructions ? instructions.split(QLatin1Char(',')) : QStringList());
    QVERIFY(p.ok);
    QCOMPARE(::kinds(p.result), kinds);
    // Every record of the fixture descriptions must carry the hash passed to the parse.
    for (const NpParameterInfoHolder &h : qAsConst(p.result))
        QCOMPARE(recordFields(h).value(QStringLiteral("blockHash")).toByteArray(), kHash.toHex());
}

// Prefix columns give the expected prefixNumber result and ok flag; decimal columns give
// decimalInt's. prefixInt's expectation is derived in numbers().
void TestDescriptionParser::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefixOk");
    QTest::addColumn<qint64>("prefix");
    QTest::addColumn<bool>("decimalOk");
    QTest::addColumn<int>("decimal");

    QTest::newRow("decimal") << "42" << true << qint64(42) << true << 42;
    QTest::newRow("hex") << "0x1A01" << true << qint64(6657) << false << 0;
    QTest::newRow("hex upper X") << "0X1a" << true << qint64(26) << false << 0;
    // A leading 0 reads as octal for the prefix parser, so 010 gives 8, while the decimal parser
    // gives 10.
    QTest::newRow("octal") << "010" << true << qint64(8) << true << 10;
    // 8 is no octal digit, so the prefix parser fails on 08 while the decimal parser reads 8.
    QTest::newRow("not octal") << "08" << false << qint64(0) << true << 8;
    QTest::newRow("blanks") << " \t12 " << true << qint64(12) << true << 12;
    QTest::newRow("negative") << "-0x10" << true << qint64(-16) << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << qint64(0) << false << 0;
    QTest::newRow("suffix") << "12abc" << false << qint64(0) << false << 0;
    QTest::newRow("empty") << "" << false << qint64(0) << false << 0;
    QTest::newRow("prefix only") << "0x" << false << qint64(0) << false << 0;
    // 0x100000000 fits qint64, so prefixNumber succeeds, but it is outside int, so prefixInt must
    // fail.
    QTest::newRow("beyond int") << "0x100000000" << true << qint64(0x100000000LL) << false << 0;
}

void TestDescriptionParser::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, prefixOk);
    QFETCH(qint64, prefix);
    QFETCH(bool, decimalOk);
    QFETCH(int, decimal);
    // Starts ok at the opposite of the expected value, so the check passes only if the function
    // actually writes the flag.
    bool ok = !prefixOk;
    QCOMPARE(prefixNumber(text, &ok), prefix);
    QCOMPARE(ok, prefixOk);
    // A value fits int when it survives the round trip: 0x100000000 becomes 0 as int and does not
    // compare equal, so prefixInt must return 0 with ok false.
    const bool fitsInt = prefixOk && prefix == qint64(int(prefix));
    QCOMPARE(prefixInt(text, &ok), fitsInt ? int(prefix) : 0);
    QCOMPARE(ok, fitsInt);
    QCOMPARE(decimalInt(text, &ok), decimal);
    QCOMPARE(ok, decimalOk);
}

// Attribute lookup ignores the case of the attribute name; an absent name or a null map gives a
// null QString.
void TestDescriptionParser::attributeNames()
{
    const QDomElement e = parseElement(QStringLiteral("<param Name='a' DISPLAY='b' x='c'/>"));
    QCOMPARE(attributeValue(e.attributes(), QStringLiteral("name")), QStringLiteral("a"));
    QCOMPARE(attributeValue(e.attributes(), QStringLiteral("Display")), QStringLiteral("b"));
    QCOMPARE(attributeValue(e.attributes(), QStringLiteral("missing")), QString());
    QCOMPARE(attributeValue(QDomNamedNodeMap(), QStringLiteral("name")), QString());
}

// Runs the test object without a GUI application; the moc include supplies the slot metadata
// QtTest needs.
QTEST_GUILESS_MAIN(TestDescriptionParser)
#include "tst_descriptionparser.moc"
