// MIB module text from device descriptions: the module and parameter records read from a
// description, the text written for a station or without one, and the zipped files.
#include "foundation/zipmanager.h"
#include "mib/xml2mibconverter.h"
#include "tests/commands/generationfixture.h"
#include "tests/model/logcollector.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Errors from setContent are ignored, so malformed or empty text gives an empty document; the
// "empty document" row of rejectedDescriptions relies on that.
QDomDocument parse(const QString& text)
{
    QDomDocument document;
    document.setContent(text);
    return document;
}

// Reads a description from the shared generation fixtures. When the file cannot be opened, the
// document stays empty and the test fails later on its module count or log checks, not here.
QDomDocument fixtureDescription(const QString& member)
{
    QFile file(NpDatFixture::sourceFile(member));
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// The key the converter is expected to store is an MD5 over eight bytes: id then version, each as
// a 32-bit word. So id 11, version 2 hashes 00 00 00 0B 00 00 00 02.
QByteArray md5Key(quint32 id, quint32 version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << id << version; // big-endian by default
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// Each call uses a fresh converter and a fresh list, so modules read from one description never
// mix with another's.
MibModuleList read(const QDomDocument& document)
{
    MibModuleList modules;
    Xml2MibConverter().xml2Modules(document, modules);
    return modules;
}

// A fixed time keeps the generated text repeatable; it shows up in the module text as
// "202401021504Z".
const QDateTime kTime(QDate(2024, 1, 2), QTime(15, 4), Qt::UTC);

// The names of the OBJECT-TYPEs of one parameter (index) in a station text, without "Value-...".
QStringList objectKinds(const QString& text, const QString& index)
{
    QStringList kinds;
    // %1 is the parameter index followed by "-\d+". So index "1" matches "currentValue-11-2-1-12
    // OBJECT-TYPE", capturing "current", but not the objects of index 10. MultilineOption makes ^
    // and $ match at each line.
    const QRegularExpression pattern(QStringLiteral("^(\\w+)Value-\\d+-\\d+-%1-\\d+ OBJECT-TYPE$").arg(index),
                                     QRegularExpression::MultilineOption);
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        kinds << match.next().captured(1);
    return kinds;
}

// The value object of that name: its lines up to the empty line after its "::=" line.
QString valueObject(const QString& text, const QString& name)
{
    // The leading newline keeps a name such as "currentValue-3-1-1-12" from matching as the tail
    // of a longer name. A missing object gives an empty string, so the caller's contains checks
    // fail.
    const int start = text.indexOf(QLatin1Char('\n') + name + QStringLiteral(" OBJECT-TYPE\n"));
    if (start < 0)
        return QString();
    const int end = text.indexOf(QStringLiteral("\n\n"), text.indexOf(QStringLiteral("\n        ::= { "), start));
    // The length end + 1 - start runs from just after the leading newline up to and including both
    // newlines of the blank line, which is why callers check endsWith("}\n\n").
    return text.mid(start + 1, end + 1 - start);
}

// stationModuleText writes this for station 12 and expects data/mib_a12_id3_v1.mib byte for byte,
// so any edit here needs that file redone. It holds a thresholded parameter with unit and
// multiplier, an aliased parameter and an operation.
const char kSmallDescription[] = R"(<module id="3" version="1" name="Тест">
  <common>
    <aliasgroup name="state">
      <alias value="0" name="Норма"/>
      <alias value="1" name="1 Авария"/>
    </aliasgroup>
  </common>
  <management>
    <param name="level" display="Уровень сигнала" description="Уровень сигнала {дБ}" unitname="дБ"
           format="byte" multiplyer="0.1">
      <control controlled="yes" min_limit="-10" max_limit="20" max="15"><min param="level"/></control>
    </param>
    <param name="state" display="Состояние" description="Состояние" format="byte">
      <aliases use="state"/>
      <control controlled="yes" normal="0"/>
    </param>
    <operation name="reset" display="Сброс" description="Сброс блока"><write data="0x01"/></operation>
  </management>
</module>)";

} // namespace

class TestXml2MibConverter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void moduleRecords_data();
    void moduleRecords();
    void rejectedDescriptions_data();
    void rejectedDescriptions();
    void namesWithoutRegardToCase();
    void parameterRecords_data();
    void parameterRecords();
    void undescribedParametersDropped();

    void stationModuleText();
    void withoutStationOnlyTheTree();
    void objectsOfEachParameter_data();
    void objectsOfEachParameter();
    void identifierCutAt25();
    void thresholdAccessByReference();
    void quotesAndPlaceholdersStayInDescriptions();

    void convertWritesZippedModules();
    void convertWithNothingToWrite();
    void convertFailures();

private:
    // Collects the converter's log output as "Class::method|message" strings, which the tests
    // search for exact entries.
    LogCollector m_log;
};

void TestXml2MibConverter::initTestCase()
{
    // The archive service lives in the main thread, as in the agent.
    ZipManager::instance();
}

void TestXml2MibConverter::init()
{
    // Cleared before every test function and data row, so the log checks see only records of the
    // current case.
    m_log.clear();
}

void TestXml2MibConverter::moduleRecords_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QStringList>("records"); // id/version
    QTest::addColumn<QStringList>("instructions");
    QTest::addColumn<QString>("log");

    // Ids and versions are comma lists whose cross product gives one module each, id first. 0x10
    // is 16, so "0x10,3" with "1,2" gives 16/1, 16/2, 3/1, 3/2.
    QTest::newRow("ids and versions combined") << R"(id="0x10,3" version="1,2" name="m")"
                                               << QStringList{"16/1", "16/2", "3/1", "3/2"} << QStringList() << "";
    // A repeated id yields a single record, not two identical ones.
    QTest::newRow("repeated id once") << R"(id="5,5" version="1" name="m")" << QStringList{"5/1"} << QStringList()
                                      << "";
    // The unparsable "x" still yields a module, with id 0, after the logged error.
    QTest::newRow("bad number counts as 0") << R"(id="5,x" version="1" name="m")" << QStringList{"5/1", "0/1"}
                                            << QStringList()
                                            << "Xml2MibConverter::parseNumbers|Can not parse number: 5,x";
    // Numbers are trimmed and their base detected in C style: " 010 " is octal 8, and 0x0B02 is 11
    // * 256 + 2 = 2818.
    QTest::newRow("octal, hexadecimal, blanks") << R"(id=" 010 " version="0x0B02" name="m")" << QStringList{"8/2818"}
                                                << QStringList() << "";
    // Empty items between commas are dropped, so "a,,b" gives two instructions. The row has no
    // name yet is accepted.
    QTest::newRow("instructions split") << R"(id="1" version="1" instructions="a,,b")"
                                        << QStringList{"1/1"} << QStringList{"a", "b"} << "";
    QTest::newRow("attribute names in any case") << R"(ID="7" Version="2" NAME="m")" << QStringList{"7/2"}
                                                 << QStringList() << "";
}

void TestXml2MibConverter::moduleRecords()
{
    QFETCH(QString, attributes);
    QFETCH(QStringList, records);
    QFETCH(QStringList, instructions);
    QFETCH(QString, log);
    // Each row is wrapped in a module with one byte parameter, so every record should end up with
    // exactly one parameter.
    const MibModuleList modules = read(parse(
        QStringLiteral("<module %1><management><param name=\"p\" format=\"byte\"/></management></module>").arg(attributes)));
    QStringList found;
    for (const MibModulePointer& module : modules) {
        found << module->id + QLatin1Char('/') + module->version;
        // The stored key must match md5Key of the record's own id and version; for 16/1 that
        // hashes 16 and 1.
        QCOMPARE(module->key, md5Key(module->id.toUInt(), module->version.toUInt()));
        QCOMPARE(module->instructions, instructions);
        QCOMPARE(module->parameters.size(), 1);
        // Every record has parameters of its own, carrying its key.
        QCOMPARE(module->parameters.first()->key, module->key);
    }
    QCOMPARE(found, records);
    if (!log.isEmpty())
        QVERIFY2(m_log.records().contains(log), qPrintable(m_log.records().join('\n')));
    // The summary entry reports the number of records actually produced: four for the first row,
    // one for the repeated id.
    QVERIFY(m_log.records().contains(
        QStringLiteral("Xml2MibConverter::xml2Modules|\tFound %1 modules").arg(records.size())));
}

void TestXml2MibConverter::rejectedDescriptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("log");
    QTest::newRow("empty document") << "" << "Xml2MibConverter::xml2Modules|No 'module' tag found";
    QTest::newRow("other root") << "<modules/>" << "Xml2MibConverter::xml2Modules|No 'module' tag found";
    // With only id and version present the module is refused, whereas the "instructions split"
    // row, with id, version and instructions, is accepted.
    QTest::newRow("two attributes") << R"(<module id="1" version="1"><management/></module>)"
                                    << "Xml2MibConverter::parseModule|'module' tag has incomplete structure";
    QTest::newRow("no management") << R"(<module id="1" version="1" name="m"/>)"
                                   << "Xml2MibConverter::xml2Modules|No 'management' tag found";
    QTest::newRow("no parameter") << R"(<module id="1" version="1" name="m"><management><group/></management></module>)"
                                  << "Xml2MibConverter::parseManagement|\tManagement section has no params. Conversion failed";
    // drop_undescripted removes parameters without a description. The only one here has none, so
    // management ends up empty and the whole module fails.
    QTest::newRow("every parameter dropped")
        << R"(<module id="1" version="1" instructions="drop_undescripted"><management><param name="p"/></management></module>)"
        << "Xml2MibConverter::parseManagement|\tManagement section has no params. Conversion failed";
}

void TestXml2MibConverter::rejectedDescriptions()
{
    QFETCH(QString, text);
    QFETCH(QString, log);
    // The list starts filled from a real fixture, to show that a failed read leaves the earlier
    // modules as they were.
    MibModuleList modules = read(fixtureDescription(QStringLiteral("tuts_v0102.xml")));
    const MibModuleList before = modules;
    QVERIFY(!Xml2MibConverter().xml2Modules(parse(text), modules));
    // Comparing with the copy taken before the call shows nothing was appended or removed.
    QCOMPARE(modules, before);
    QVERIFY2(m_log.records().contains(log), qPrintable(m_log.records().join('\n')));
}

void TestXml2MibConverter::namesWithoutRegardToCase()
{
    // Tag names differ in case from the usual lowercase, and the parameter has no format, yet one
    // module with one parameter is read.
    const MibModuleList modules =
        read(parse(R"(<MODULE id="1" version="1" name="m"><Management><param name="p"/></Management></MODULE>)"));
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules.first()->parameters.size(), 1);
}

void TestXml2MibConverter::parameterRecords_data()
{
    // position is the zero-based place in the parameter list; the index field inside each row is
    // one-based.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("fields");
    // index name display kind basic enumerated controllable | aliases | references | limits | to set |
    // unit | multiplier | command | description
    const QStringList rows{
        "1 temperature Температура 0 0 0 1 |  | -10 60 | -40 85 |   | °C | 0.5 |  | Температура блока",
        "2 line_state Состояние линии 0 0 1 1 | 0=Норма 1=Авария 2=Нет сигнала 3=Шлейф |   |   |   |  |  |  | "
        "Состояние линейного тракта",
        "3 voltage Напряжение питания 0 2 0 1 |  | voltage_min 72 |   |   | В |  |  | Напряжение питания блока",
        "4 serial Серийный номер 0 3 0 0 |  |   |   |   |  |  |  | Серийный номер блока",
        "5 alarms Аварии 0 0 0 1 |  | 0 0 |   |   |  |  |  | Слово аварий",
        "6 stream_a Поток А 0 0 1 1 | 0=Норма 1=Нет сигнала 2=Ошибки | stream_normal  |   |   |  |  |  | "
        "Состояние потока А",
        "7 voltage_min Нижний порог напряжения 1 2 0 1 |  |   |   | 0 99 | В |  |  | Порог аварии напряжения",
        "8 stream_normal Норма потока А 1 0 1 1 | 0=Норма 1=Нет сигнала 2=Ошибки |   |   |   |  |  |  | "
        "Ожидаемое состояние потока А",
        "9 note Примечание 1 3 0 0 |  |   |   |   |  |  |  | Примечание оператора",
        "10 reset Перезапуск 2 0 0 0 |  |   |   |   |  |  | 0x01,0x02 | ",
    };
    // Each row is named after its second word, the parameter name, for example "temperature".
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(rows.at(i).section(' ', 1, 1))) << i << rows.at(i);
}

void TestXml2MibConverter::parameterRecords()
{
    QFETCH(int, position);
    QFETCH(QString, fields);
    const MibModuleList modules = read(fixtureDescription(QStringLiteral("buks_v2.xml")));
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules.first()->parameters.size(), 10);
    const MibParameter& p = *modules.first()->parameters.at(position);
    QStringList aliases;
    for (auto a = p.aliases.cbegin(); a != p.aliases.cend(); ++a)
        aliases << QString::number(a.key()) + QLatin1Char('=') + a.value();
    // Fields are joined by single spaces, so an empty field leaves an extra space. The temperature
    // row, with no aliases and no values to set, gives "|  |" and "|   |". Chained arg calls fill
    // the lowest remaining placeholders, so the eight-string call fills %8 to %15 and the last
    // call %16 to %18.
    const QString found = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 | %8 | %9 %10 | %11 %12 | %13 %14 | %15 | %16 | %17 | %18")
                              .arg(p.index, p.name, p.display)
                              .arg(p.kind)
                              .arg(p.basicType)
                              .arg(int(p.enumerated))
                              .arg(int(p.controllable))
                              .arg(aliases.join(' '), p.minimumReference, p.maximumReference, p.minimumLimit,
                                   p.maximumLimit, p.minimumToSet, p.maximumToSet, p.unit)
                              .arg(p.multiplier, p.command, p.description);
    QCOMPARE(found, fields);
    // Every parameter carries the module key, here that of id 11, version 2.
    QCOMPARE(p.key, md5Key(11, 2));
}

void TestXml2MibConverter::undescribedParametersDropped()
{
    const MibModuleList modules = read(fixtureDescription(QStringLiteral("buks_v0b02.xml")));
    QCOMPARE(modules.size(), 1);
    QStringList indices;
    for (const MibParameterPointer& p : qAsConst(modules.first()->parameters))
        indices << p->index;
    // service_word (2) has no description; the others keep the ids of their element positions.
    QCOMPARE(indices, QStringList({"1", "3", "4", "5", "6", "7", "8", "9"}));
}

void TestXml2MibConverter::stationModuleText()
{
    const MibModuleList modules = read(parse(QString::fromUtf8(kSmallDescription)));
    QCOMPARE(modules.size(), 1);
    // Station 12 adds the OBJECT-TYPE value objects, whose names and references end with the
    // station number, as in "currentValue-11-2-1-12".
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 12, kTime);
    QFile expected(QFINDTESTDATA("data/mib_a12_id3_v1.mib"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    // The whole text is compared, trailing newlines included, with the data file read as UTF-8.
    QCOMPARE(text, QString::fromUtf8(expected.readAll()));
}

void TestXml2MibConverter::withoutStationOnlyTheTree()
{
    const MibModuleList modules = read(fixtureDescription(QStringLiteral("buks_v2.xml")));
    // Station 0 writes no value objects: only the OBJECT IDENTIFIER tree between header and END.
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 0, kTime);
    QVERIFY(text.startsWith(QStringLiteral("\nMIB-KAVRIX-NETWORK DEFINITIONS ::= BEGIN\n")));
    QVERIFY(text.endsWith(QStringLiteral("\n\nEND\n")));
    QVERIFY(!text.contains(QStringLiteral(" OBJECT-TYPE\n")));
    // The header's three nodes, the block's four and per parameter three, plus three for a
    // controllable one and one or two thresholds: 7 controllable parameters, 3 of them enumerated.
    QCOMPARE(text.count(QStringLiteral(" OBJECT IDENTIFIER ::= ")), 3 + 4 + 10 * 3 + 7 * 3 + 3 * 1 + 4 * 2);
    // stream_a, at index 6, gets a node named with its transliterated display, hung under the
    // parameters node of id 11, version 2.
    QVERIFY(text.contains(QStringLiteral("param-11-2-6-PotokA OBJECT IDENTIFIER ::= { parameters-11-2 6 }\n\n")));
    // Both time stamps come from kTime, 2024-01-02 15:04 UTC, written as YYYYMMDDHHMM with a
    // trailing Z.
    QCOMPARE(text.count(QStringLiteral("LAST-UPDATED \"202401021504Z\"")), 1);
    QCOMPARE(text.count(QStringLiteral("REVISION     \"202401021504Z\"")), 1);
}

void TestXml2MibConverter::objectsOfEachParameter_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QString>("current"); // the SYNTAX and MAX-ACCESS lines of the current value
    // Controllable numeric parameters get minimum and maximum thresholds, and controllable
    // enumerated ones a single norm. Uncontrollable ones (text, notes and operations) get only
    // name and current.
    const QStringList thresholds{"name", "current", "thresholdMin", "thresholdMax", "modeOfControl", "priorityOfAlarm"};
    const QStringList normal{"name", "current", "thresholdNorma", "modeOfControl", "priorityOfAlarm"};
    const QStringList plain{"name", "current"};
    // Syntax follows the basic type column of parameterRecords: 0 gives Integer32, 2 gives Opaque
    // of size 7, 3 gives DisplayString, and aliases give an INTEGER enumeration. Kind 1 and kind 2
    // entries are read-write; kind 0 entries are read-only.
    QTest::newRow("integer param") << "1" << thresholds << "SYNTAX     Integer32|MAX-ACCESS read-only";
    QTest::newRow("param with aliases") << "2" << normal << "SYNTAX INTEGER {|MAX-ACCESS read-only";
    QTest::newRow("float param") << "3" << thresholds << "SYNTAX     Opaque (SIZE(7))|MAX-ACCESS read-only";
    QTest::newRow("text param") << "4" << plain << "SYNTAX     DisplayString|MAX-ACCESS read-only";
    QTest::newRow("settable unit") << "7" << thresholds << "SYNTAX     Opaque (SIZE(7))|MAX-ACCESS read-write";
    QTest::newRow("unit with aliases") << "8" << normal << "SYNTAX INTEGER {|MAX-ACCESS read-write";
    QTest::newRow("text unit") << "9" << plain << "SYNTAX     DisplayString|MAX-ACCESS read-write";
    QTest::newRow("operation") << "10" << plain << "SYNTAX     Integer32|MAX-ACCESS read-write";
}

void TestXml2MibConverter::objectsOfEachParameter()
{
    QFETCH(QString, index);
    QFETCH(QStringList, objects);
    QFETCH(QString, current);
    const MibModuleList modules = read(fixtureDescription(QStringLiteral("buks_v2.xml")));
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 12, kTime);
    QCOMPARE(objectKinds(text, index), objects);
    const QString object = valueObject(text, QStringLiteral("currentValue-11-2-%1-12").arg(index));
    // Each expected line is matched with the eight-space indent used inside object bodies.
    for (const QString& line : current.split('|'))
        QVERIFY2(object.contains(QStringLiteral("        ") + line), qPrintable(object));
    // The value object hangs under its current node, with the station number 12 as its last part.
    QVERIFY2(object.endsWith(QStringLiteral("        ::= { current-11-2-%1 12 }\n\n").arg(index)), qPrintable(object));
}

void TestXml2MibConverter::identifierCutAt25()
{
    const MibModuleList modules = read(parse(QStringLiteral(
        R"(<module id="3" version="1" name="m"><management>
             <param name="p" display="Очень длинное название параметра блока" format="text"/>
           </management></module>)")));
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 12, kTime);
    // This is 25 characters: the transliterated display is cut to that length in every name and
    // reference built from it.
    const QString identifier = QStringLiteral("OchenDlinnoeNazvanieParam");
    QVERIFY(text.contains(QStringLiteral("param-3-1-1-%1 OBJECT IDENTIFIER ::= { parameters-3-1 1 }").arg(identifier)));
    QVERIFY(text.contains(QStringLiteral("name-3-1-1 OBJECT IDENTIFIER ::= { param-3-1-1-%1 1 }").arg(identifier)));
    QVERIFY(text.contains(QStringLiteral("current-3-1-1 OBJECT IDENTIFIER ::= { param-3-1-1-%1 2 }").arg(identifier)));
    QVERIFY(text.contains(QStringLiteral("coding from original source. (p / %1) \"").arg(identifier)));
    QVERIFY(!text.contains(identifier + QLatin1Char('a')));
}

void TestXml2MibConverter::thresholdAccessByReference()
{
    const MibModuleList modules = read(parse(QStringLiteral(
        R"(<module id="3" version="1" name="m"><management>
             <param name="first" display="Первый" format="byte"/>
             <param name="second" display="Второй" format="byte">
               <control controlled="yes"><min param="first"/><max param="third"/></control>
             </param>
             <unit name="third" display="Третий" format="byte"><read header="1"/><write data="1,#VALUE"/></unit>
             <param name="fourth" display="Четвёртый" format="byte"><control controlled="yes" min="third"/></param>
           </management></module>)")));
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 12, kTime);
    // The nearest parameter of that name at or before the parameter gives the access; none: read-write.
    QVERIFY(valueObject(text, "thresholdMinValue-3-1-2-12").contains("MAX-ACCESS read-only\n"));
    QVERIFY(valueObject(text, "thresholdMaxValue-3-1-2-12").contains("MAX-ACCESS read-write\n"));
    // For "fourth", the minimum names "third", a unit placed before it, which gives read-write.
    // Its maximum names no parameter and is read-write too.
    QVERIFY(valueObject(text, "thresholdMinValue-3-1-4-12").contains("MAX-ACCESS read-write\n"));
    QVERIFY(valueObject(text, "thresholdMaxValue-3-1-4-12").contains("MAX-ACCESS read-write\n"));
}

void TestXml2MibConverter::quotesAndPlaceholdersStayInDescriptions()
{
    const MibModuleList modules = read(parse(QStringLiteral(
        R"(<module id="3" version="1" name="m"><management>
             <param name="p%1" display="Канал &quot;А&quot; %2" unitname="&quot;дБ&quot; %3" format="byte"/>
             <param name="q" display="Линия" format="byte">
               <aliases><alias value="0" name="&quot;Норма&quot; %5"/></aliases>
             </param>
             <param name="t" display="Температура" unitname="°C" format="byte"/>
           </management></module>)")));
    const QString text = Xml2MibConverter().moduleText(*modules.first(), 12, kTime);
    const QString first = valueObject(text, QStringLiteral("currentValue-3-1-1-12"));
    // Inner double quotes turn into single quotes, and the unit is also wrapped in single quotes,
    // which is why ''dB' %3' starts with two of them.
    QVERIFY2(first.contains(QStringLiteral("\" Parameter current value and main oid for parameter.\n"
                                           "Originally named as (p%1/Kanal 'A' %2)\n"
                                           "Param value measured in ''dB' %3'\n")),
             qPrintable(first));
    QVERIFY2(first.endsWith(QStringLiteral("-p%1 \"\n        ::= { current-3-1-1 12 }\n\n")), qPrintable(first));
    const QString second = valueObject(text, QStringLiteral("currentValue-3-1-2-12"));
    QVERIFY2(second.contains(QStringLiteral("norma-5(0) : 'Norma' %5\n")), qPrintable(second));
    QVERIFY2(second.endsWith(QStringLiteral("        ::= { current-3-1-2 12 }\n\n")), qPrintable(second));
    // Module strings are ASCII: what transliteration keeps of another alphabet becomes '?'.
    QVERIFY(valueObject(text, QStringLiteral("currentValue-3-1-3-12")).contains(QStringLiteral("measured in '?C'\n")));
    // Every character of the text, not only those in descriptions, must be below 0x7F.
    QVERIFY(std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x7F; }));
    // No quotation mark inside a DESCRIPTION string: each opens at the start of a line and closes it.
    QCOMPARE(text.count(QLatin1Char('"')), 12 + 2 * text.count(QStringLiteral(" OBJECT-TYPE\n")));
}

void TestXml2MibConverter::convertWritesZippedModules()
{
    QTemporaryDir folder;
    // The working folder and its entries are recorded so the end of the test can show that convert
    // neither changed directory nor left files there.
    const QString workingFolder = QDir::currentPath();
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Xml2MibConverter converter;
    MibModuleList modules = read(fixtureDescription(QStringLiteral("buks_v2.xml")));
    modules += read(fixtureDescription(QStringLiteral("ibep_e20.xml")));
    // Id 0xFFFFFFFF, 4294967295, produces the getAddress log entry checked below, but the module
    // is still written, under a name without a station.
    modules += read(parse(R"(<module id="0xFFFFFFFF" version="1" name="m"><management><param name="p"/></management></module>)"));
    Xml2MibConverter::StationMap stations;
    // Two stations for the same id and version give two archives, a12 and a14; no archive without
    // a station is written for that module.
    stations.insert({11, 2}, 12);
    stations.insert({11, 2}, 14);
    // The ibep_e20 module comes out as id 3616 (0xE20), version 1. This version 2 entry matches
    // nothing, so that module is written without a station.
    stations.insert({0xE20, 2}, 12);
    QVERIFY(converter.convert(modules, folder.path(), QStringLiteral("mib_"), stations));

    // Names sort lexically, so id3616 comes before id4294967295.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
             QStringList({"mib_a12_id11_v2.mib.zip", "mib_a14_id11_v2.mib.zip", "mib_id3616_v1.mib.zip",
                          "mib_id4294967295_v1.mib.zip"}));
    QVERIFY(m_log.records().contains(QStringLiteral("Xml2MibConverter::getAddress|Can not parse module id=4294967295")));
    // Unpacks into an "out" subfolder and maps each member name to its bytes. The archive must
    // hold one member, named as the archive without ".zip".
    const QMap<QString, QByteArray> members =
        unzipMembers(folder.filePath(QStringLiteral("mib_a14_id11_v2.mib.zip")), folder.filePath(QStringLiteral("out")));
    QCOMPARE(members.keys(), QStringList{"mib_a14_id11_v2.mib"});
    // The same text as moduleText, but for the time stamp.
    QString text = QString::fromUtf8(members.first());
    // convert stamps the current time, so its twelve-digit stamps are replaced with kTime's before
    // comparing.
    text.replace(QRegularExpression(QStringLiteral("\"\\d{12}Z\"")), QStringLiteral("\"202401021504Z\""));
    // modules.first() is the buks_v2 module, id 11, version 2, here rendered for station 14.
    QCOMPARE(text, converter.moduleText(*modules.first(), 14, kTime));
    // Nothing went to the process's current folder, which stayed what it was.
    QCOMPARE(QDir::currentPath(), workingFolder);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestXml2MibConverter::convertWithNothingToWrite()
{
    QTemporaryDir folder;
    // An empty module list with an empty station map succeeds and creates nothing.
    QVERIFY(Xml2MibConverter().convert(MibModuleList(), folder.path(), QStringLiteral("mib_"), {}));
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestXml2MibConverter::convertFailures()
{
    QTemporaryDir folder;
    MibModuleList modules = read(fixtureDescription(QStringLiteral("tuts_v0102.xml")));
    modules += read(fixtureDescription(QStringLiteral("buks_v2.xml")));
    modules += read(fixtureDescription(QStringLiteral("ibep_e20.xml")));
    const Xml2MibConverter converter;

    // A destination folder that does not exist makes convert fail.
    QVERIFY(!converter.convert(modules, folder.filePath(QStringLiteral("missing")), QStringLiteral("mib_"), {}));

    // A folder in the way of the second archive: the first stays, the rest is not written.
    const QString blocked = folder.filePath(QStringLiteral("dictionary_mib_id11_v2.mib.zip"));
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY(!converter.convert(modules, folder.path(), QStringLiteral("dictionary_mib_"), {}));
    // The logged path is the unzipped .mib file next to the blocked archive name.
    QVERIFY(m_log.records().contains(QStringLiteral("Xml2MibConverter::writeModule|Can not zip the output file: ") +
                                     folder.filePath(QStringLiteral("dictionary_mib_id11_v2.mib"))));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("dictionary_mib_id15_v258.mib.zip"))).isFile());
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("dictionary_mib_id3616_v1.mib.zip"))));
}

QTEST_GUILESS_MAIN(TestXml2MibConverter)
#include "tst_xml2mibconverter.moc"
