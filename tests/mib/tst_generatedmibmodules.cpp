// The generated MIB modules are modules that managers load: every module of the fixture np.dat,
// written for a station and as a dictionary entry and unpacked with Info-ZIP, passes smilint and
// net-snmp's snmptranslate against the standard modules it imports, and every value object of a
// station module names an OID whose instance the dynamic table serves with the command the
// object's name stands for.
#include "discovery/npconfigholder.h"
#include "foundation/constants.h"
#include "mib/dynamicmibtablehelper.h"
#include "mib/npdatenumerator.h"
#include "mib/xml2mibconverter.h"
#include "tests/commands/generationfixture.h"
#include "tests/tools/snmptoolrunner.h"

#include <QRegularExpression>

#include <algorithm>
#include <QTemporaryDir>
#include <QtTest>

using np::network::NpConfigHolder;

namespace {

// This single station address is given to every generated module.
// valueObjectsResolveToTheirCommands checks it against the a<number> part of each file name and
// against the addr part of each resolved OID.
const quint8 kStation = 12;

// Diagnostics of error level that the module text causes on purpose: the unsigned type comes from
// SNMPv2-SMI as the agent's other modules have it, and the names carry the type, version, index and
// station joined by hyphens.
const QStringList kAllowedErrors{QStringLiteral("identifier `UInteger32' cannot be imported from module `SNMPv2-SMI'"),
                                 QStringLiteral("unknown type `UInteger32'"),
                                 QStringLiteral("type `UInteger32' of node"),
                                 QStringLiteral("should not include hyphens")};

// This is the folder of standard modules that both smilint (through SMIPATH) and snmptranslate
// (through -M) resolve imports from; the path is fixed at build time.
QString standardMibs()
{
    return QStringLiteral(KAVRIX_STANDARD_MIBS);
}

// Returns an empty string when the file cannot be opened, so the module's regular-expression scans
// then find nothing and the count checks fail.
QString read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The command that serves the objects of a value object's kind (its name up to "Value-").
ProcessorCommand commandOfKind(const QString& kind)
{
    static const QHash<QString, ProcessorCommand> commands{
        {QStringLiteral("blockName"), BLOCK_NAME_DYNAMIC_COMMAND},
        {QStringLiteral("name"), PARAMETER_NAME_DYNAMIC_COMMAND},
        {QStringLiteral("current"), CURRENT_VALUE_DYNAMIC_COMMAND},
        {QStringLiteral("thresholdMin"), THRESHOLD_MIN_DYNAMIC_COMMAND},
        {QStringLiteral("thresholdMax"), THRESHOLD_MAX_DYNAMIC_COMMAND},
        {QStringLiteral("thresholdNorma"), ALLOWED_VALUE_DYNAMIC_COMMAND},
        {QStringLiteral("modeOfControl"), CONTROL_MODE_DYNAMIC_COMMAND},
        {QStringLiteral("priorityOfAlarm"), AVARY_PRIORITY_DYNAMIC_COMMAND}};
    // A kind that is not in the table maps to command 0, so an unknown kind fails the comparison
    // with the resolved command.
    return commands.value(kind, 0);
}

} // namespace

class TestGeneratedMibModules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void smilintAccepts_data();
    void smilintAccepts();
    void snmptranslateLoads_data();
    void snmptranslateLoads();
    void valueObjectsResolveToTheirCommands_data();
    void valueObjectsResolveToTheirCommands();

private:
    // Adds one "module" row per unpacked file. With stationsOnly set, only files whose names start
    // with "mib_a" are kept, which leaves out the dictionary modules.
    void moduleRows(bool stationsOnly) const;
    // snmptranslate's table of the module's names: name -> OID in dotted decimal without a leading dot.
    QHash<QString, QString> translate(const QString& module, QString& errors);

    QTemporaryDir m_folder;
    SnmpToolRunner m_tools;
    QStringList m_modules; // the unpacked module files
    // The number of modules converted from the descriptions; each one is written twice, once per
    // station and once as a dictionary entry.
    int m_descriptionModules = 0;
};

void TestGeneratedMibModules::initTestCase()
{
    QVERIFY2(QFileInfo(standardMibs() + QStringLiteral("/SNMPv2-SMI.mib")).isFile(),
             qPrintable(QStringLiteral("No standard MIB modules in %1: build the target standard_mibs (needs npm)")
                            .arg(standardMibs())));
    QVERIFY(m_folder.isValid() && m_tools.isValid());
    // The holder is released and rebuilt on the fixture np.dat, so the enumeration below reads
    // that file and not a holder left over from earlier use.
    NpConfigHolder::release();
    NpDatFixture::pointAt(*NpConfigHolder::instance());
    NpConfigHolder::instance()->init();

    const Xml2MibConverter converter;
    MibModuleList modules;
    NpDatEnumerator descriptions;
    while (descriptions.hasNext()) {
        QDomNode document;
        descriptions.next(document);
        // Each description may add any number of modules to the shared list; one failing
        // conversion stops the test.
        QVERIFY(converter.xml2Modules(document, modules));
    }
    m_descriptionModules = modules.size();
    QVERIFY(m_descriptionModules >= 6);
    Xml2MibConverter::StationMap stations;
    // Every (id, version) pair maps to kStation, so each module gets exactly one station file.
    for (const MibModulePointer& module : qAsConst(modules))
        stations.insert({module->id.toInt(), module->version.toInt()}, kStation);
    const QString zipped = m_folder.filePath(QStringLiteral("zipped"));
    QVERIFY(QDir().mkpath(zipped));
    QVERIFY(converter.convert(modules, zipped, QStringLiteral("mib_"), stations));
    // An empty station map writes the same modules again under the dictionary prefix, which
    // doubles the archive count checked below.
    QVERIFY(converter.convert(modules, zipped, QStringLiteral("dictionary_mib_"), {}));

    // Each module in a folder of its own, since all of them carry the same module name.
    const QStringList archives = QDir(zipped).entryList({QStringLiteral("*.mib.zip")}, QDir::Files, QDir::Name);
    QCOMPARE(archives.size(), 2 * m_descriptionModules);
    QVERIFY(QDir().mkpath(m_folder.filePath(QStringLiteral("modules"))));
    for (const QString& archive : archives) {
        // chopped(4) drops ".zip". Each archive must hold exactly one member, named like the
        // archive without it, and that member is unpacked into a folder of the same name.
        const QString name = archive.chopped(4);
        const QMap<QString, QByteArray> members =
            unzipMembers(QDir(zipped).filePath(archive), m_folder.filePath(QStringLiteral("modules/") + name));
        QCOMPARE(members.keys(), QStringList{name});
        m_modules << m_folder.filePath(QStringLiteral("modules/%1/%1").arg(name));
    }
}

void TestGeneratedMibModules::cleanupTestCase()
{
    NpConfigHolder::release();
}

void TestGeneratedMibModules::moduleRows(bool stationsOnly) const
{
    QTest::addColumn<QString>("module");
    for (const QString& module : m_modules) {
        const QString name = QFileInfo(module).fileName();
        if (!stationsOnly || name.startsWith(QStringLiteral("mib_a")))
            QTest::newRow(qPrintable(name)) << module;
    }
}

void TestGeneratedMibModules::smilintAccepts_data()
{
    moduleRows(false);
}

void TestGeneratedMibModules::smilintAccepts()
{
    QFETCH(QString, module);
    // smilint answers 0 whatever it finds: its errors (levels 0 to 3) are read from its output.
    QProcess smilint;
    // SMIPATH points smilint at the standard modules, so the module's imports from SNMPv2-SMI and
    // similar modules can be resolved.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SMIPATH"), standardMibs());
    smilint.setProcessEnvironment(environment);
    // -c /dev/null skips any configuration file, and -l 3 reports diagnostics up to level 3.
    smilint.start(QStringLiteral("smilint"),
                  {QStringLiteral("-c"), QStringLiteral("/dev/null"), QStringLiteral("-l"), QStringLiteral("3"), module});
    QVERIFY(smilint.waitForFinished(60000));
    const QString output = QString::fromUtf8(smilint.readAllStandardOutput() + smilint.readAllStandardError());
    QStringList errors;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line is ignored when it contains any allowed text, so one entry covers that diagnostic
        // at every node where it is raised.
        const bool allowed = std::any_of(kAllowedErrors.cbegin(), kAllowedErrors.cend(),
                                         [&line](const QString& text) { return line.contains(text); });
        if (!allowed)
            errors << line;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    // The import diagnostic shows that smilint found SNMPv2-SMI and read the module's imports.
    QVERIFY2(output.contains(kAllowedErrors.first()), qPrintable(output));
}

QHash<QString, QString> TestGeneratedMibModules::translate(const QString& module, QString& errors)
{
    // -M searches the standard folder and the module's own folder, -m loads the module by its
    // shared name, and -Tz prints each known name with its OID as two quoted fields on one line.
    const SnmpToolRunner::Result result = m_tools.run(
        QStringLiteral("snmptranslate"),
        {QStringLiteral("-M"), standardMibs() + QLatin1Char(':') + QFileInfo(module).path(), QStringLiteral("-m"),
         QStringLiteral("MIB-KAVRIX-NETWORK"), QStringLiteral("-Tz")});
    QHash<QString, QString> oids;
    QStringList problems;
    for (const QString& line : result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Lines starting with "Created directory" are net-snmp creating its persistent folder on
        // first use; every other line on standard error counts as a problem.
        if (!line.startsWith(QStringLiteral("Created directory")))
            problems << line;
    }
    if (!result.finished || result.exitCode != 0)
        problems << QStringLiteral("snmptranslate ended with %1").arg(result.exitCode);
    errors = problems.join(QLatin1Char('\n'));
    // Each -Tz row looks like "name" "1.3.6..."; the name becomes the key and the dotted OID
    // becomes the value.
    static const QRegularExpression row(QStringLiteral("^\"([^\"]+)\"\\s+\"([0-9.]+)\"$"),
                                        QRegularExpression::MultilineOption);
    for (auto match = row.globalMatch(result.out); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        oids.insert(next.captured(1), next.captured(2));
    }
    return oids;
}

void TestGeneratedMibModules::snmptranslateLoads_data()
{
    moduleRows(false);
}

void TestGeneratedMibModules::snmptranslateLoads()
{
    QFETCH(QString, module);
    QString errors;
    const QHash<QString, QString> oids = translate(module, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    // Every name the module defines is in the loaded tree, under the agent's dynamic base.
    static const QRegularExpression definition(QStringLiteral("^(\\S+) (OBJECT IDENTIFIER ::=|OBJECT-TYPE$)"),
                                               QRegularExpression::MultilineOption);
    int names = 0;
    for (auto match = definition.globalMatch(read(module)); match.hasNext(); ++names) {
        const QString name = match.next().captured(1);
        QVERIFY2(oids.contains(name), qPrintable(name));
        // pdhmib is the only name that is exempt from lying under the dynamic base.
        if (name != QStringLiteral("pdhmib"))
            QVERIFY2(oids.value(name).startsWith(DYNAMIC_OID), qPrintable(name + QLatin1Char(' ') + oids.value(name)));
    }
    QVERIFY(names > 10);
    // tarvexmib must resolve to the enterprise OID itself, which anchors the module's tree where
    // the agent expects it.
    QCOMPARE(oids.value(QStringLiteral("tarvexmib")), ENTERPRISE_OID);
}

void TestGeneratedMibModules::valueObjectsResolveToTheirCommands_data()
{
    moduleRows(true);
}

void TestGeneratedMibModules::valueObjectsResolveToTheirCommands()
{
    QFETCH(QString, module);
    const QRegularExpressionMatch file =
        QRegularExpression(QStringLiteral("mib_a(\\d+)_id(\\d+)_v(\\d+)\\.mib$")).match(module);
    QVERIFY(file.hasMatch());
    QString errors;
    const QHash<QString, QString> oids = translate(module, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));

    // Block objects: kind-type-version-station; parameter objects: kind-type-version-index-station.
    static const QRegularExpression object(
        QStringLiteral("^(\\w+)Value-(\\d+)-(\\d+)-(?:(\\d+)-)?(\\d+) OBJECT-TYPE$"), QRegularExpression::MultilineOption);
    const QString text = read(module);
    int objects = 0;
    for (auto match = object.globalMatch(text); match.hasNext(); ++objects) {
        const QRegularExpressionMatch next = match.next();
        const QString name = next.captured(0).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(next.captured(2), file.captured(2));
        QCOMPARE(next.captured(3), file.captured(3));
        QCOMPARE(next.captured(5), file.captured(1));
        QVERIFY2(oids.contains(name), qPrintable(name));
        DynamicOid resolved;
        // ".0" is appended because the dynamic table serves the scalar instance under the object's
        // OID, not the object OID itself.
        QVERIFY2(DynamicMibTableHelper::matchOid(oids.value(name) + QStringLiteral(".0"), resolved),
                 qPrintable(name + QLatin1Char(' ') + oids.value(name)));
        QCOMPARE(resolved.command, commandOfKind(next.captured(1)));
        QCOMPARE(resolved.parts.value(QStringLiteral("dev_id")), file.captured(2));
        QCOMPARE(resolved.parts.value(QStringLiteral("ver")), file.captured(3));
        QCOMPARE(resolved.parts.value(QStringLiteral("addr")), file.captured(1));
        // Block objects have no parameter index, so param_idx is checked only for parameter
        // objects.
        if (!next.captured(4).isEmpty())
            QCOMPARE(resolved.parts.value(QStringLiteral("param_idx")), next.captured(4));
    }
    // Every OBJECT-TYPE in the module must match the value-object pattern; a definition that does
    // not match would make the counts differ.
    QCOMPARE(objects, text.count(QStringLiteral(" OBJECT-TYPE\n")));
    QVERIFY(objects > 1);
}

QTEST_GUILESS_MAIN(TestGeneratedMibModules)
#include "tst_generatedmibmodules.moc"
