/*
 * Reads a device description's module and management elements into module records, one per
 * distinct id and version pair, each holding its own copy of one shared parameter list. Each
 * record is then rendered as MIB text from a fixed header and two tables of row templates, written
 * to a file, zipped and the plain file deleted. xml2Modules must run before convert: parseModule
 * creates the records, then parseManagement fills them using the first record's key and
 * instructions. The transliteration table built in the constructor is the only shared state, read
 * by every text routine.
 */
#include "mib/xml2mibconverter.h"

#include "discovery/descriptionparser.h"
#include "discovery/descriptionvalues.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/zipmanager.h"
#include "model/tarvexnpblock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Qualifies the method name with the class name for log entries, e.g. "xml2Modules" gives
// "Xml2MibConverter::xml2Modules".
QString source(const char *method)
{
    return QStringLiteral("Xml2MibConverter::") + QLatin1String(method);
}

void logError(const char *method, const QString &text)
{
    LogSystem::instance()->error(source(method), text);
}

// Replaces %1 to %9 in one pass: a placeholder that a value brings in stays as it is, and one
// without a value (a number above the count) is left alone.
QString substitute(const QString &text, const QStringList &values)
{
    QString result;
    result.reserve(text.size() + 64);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The digit after the current character, or -1 at the end of the text or before a
        // non-digit, so a trailing '%' is copied as is. Only one digit is read: with at least one
        // value, "%12" becomes the first value followed by '2'.
        const int n = i + 1 < text.size() ? text.at(i + 1).digitValue() : -1;
        // "%0" and numbers past the list fail this test, so the '%' and then the digit are copied
        // through one character at a time.
        if (c == QLatin1Char('%') && n >= 1 && n <= values.size()) {
            result += values.at(n - 1);
            // Skips the digit so it is not copied after the value; the value is appended, never
            // rescanned, so a '%' inside it stays literal.
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// The children of a node with a name, compared without regard to case.
QList<QDomElement> childElements(const QDomNode &node, const QString &name)
{
    QList<QDomElement> found;
    // Only direct element children are visited, in document order; deeper descendants with the
    // same name are not found.
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName().compare(name, Qt::CaseInsensitive) == 0)
            found.append(child);
    }
    return found;
}

// %1 is the UTC time stamp, used for both LAST-UPDATED and REVISION, and %2 the mail domain;
// moduleText fills both.
const char kHeader[] = "\n"
                       "MIB-KAVRIX-NETWORK DEFINITIONS ::= BEGIN\n"
                       "\n"
                       "IMPORTS\n"
                       "    MODULE-IDENTITY, OBJECT-TYPE, enterprises,\n"
                       "    Integer32, Opaque, IpAddress, UInteger32\n"
                       "        FROM SNMPv2-SMI\n"
                       "    DisplayString\n"
                       "        FROM SNMPv2-TC\n"
                       "    mgmt\n"
                       "        FROM RFC1155-SMI\n"
                       ";\n"
                       "\n"
                       "tarvexmib MODULE-IDENTITY\n"
                       "    LAST-UPDATED \"%1\"\n"
                       "    ORGANIZATION \"Research & Production Company Tarvex\"\n"
                       "    CONTACT-INFO\n"
                       "        \"Research & Production Company Tarvex\n"
                       "        Postal: Promyshlennaya 1, Tarvex, Russia\n"
                       "        Tel: +7 800 000-00-00\n"
                       "        E-mail: support@%2\"\n"
                       "    DESCRIPTION\n"
                       "        \"The MIB module for device.\"\n"
                       "    REVISION     \"%1\"\n"
                       "    DESCRIPTION\n"
                       "        \"MIB module is created.\"\n"
                       "    ::= { enterprises 52814 }\n"
                       "\n"
                       "pdhmib OBJECT IDENTIFIER ::= { tarvexmib 8 }\n"
                       "\n"
                       "network OBJECT IDENTIFIER ::= { pdhmib 4 }\n"
                       "\n"
                       "blockList OBJECT IDENTIFIER ::= { network 1 }\n"
                       "\n";

// %1 name, %2 the SYNTAX clause, %3 access, %4 description, %5 parent, %6 station address.
const char kValueObject[] = "%1 OBJECT-TYPE\n"
                            "        %2\n"
                            "        MAX-ACCESS %3\n"
                            "        STATUS     current\n"
                            "        DESCRIPTION\n"
                            "\" %4 \"\n"
                            "        ::= { %5 %6 }\n"
                            "\n";

// Which parameters a row is written for; applies() tests it against the parameter's controllable
// and enumerated flags.
enum Condition
{
    Always,
    Controllable,
    Enumerated,
    NotEnumerated
};

// How rowText builds a row's SYNTAX clause: fixed text, the parameter's basic type, or the
// current-value choice.
enum Syntax
{
    DisplayStringSyntax,
    Integer32Syntax,
    BasicTypeSyntax,
    CurrentValueSyntax // the enumeration for an enumerated parameter, else by basic type
};

// How rowText picks MAX-ACCESS: fixed, from the parameter's kind, or from the kind of the
// parameter named as its minimum or maximum reference.
enum Access
{
    ReadOnlyAccess,
    ReadWriteAccess,
    KindAccess,
    MinimumReferenceAccess,
    MaximumReferenceAccess
};

// Where the DESCRIPTION text comes from: the row's own text, the parameter's name and identifier,
// or currentDescription.
enum Description
{
    FixedDescription,
    NameDescription,
    CurrentValueDescription
};

// One OBJECT IDENTIFIER line and, when value is set, the value object below it. In the lines
// %1 is the id, %2 the version, %3 the parameter's index and %4 its identifier; in the value
// object's name %4 (blocks: %3) is the station address.
struct Row
{
    Condition condition;
    // Template of the OBJECT IDENTIFIER line, filled from RowFields::node.
    const char *node;
    // Template of the value object's name, filled from RowFields::value; null when the row writes
    // no value object.
    const char *value;
    Syntax syntax;
    Access access;
    Description description;
    // The DESCRIPTION for FixedDescription rows; null for the other cases.
    const char *text;
    // Template of the parent in the value object's ::= clause, filled from the node fields like
    // the line itself.
    const char *parent;
};

// What the rows of one block or parameter are written with.
struct RowFields
{
    // Held by reference, so a RowFields must not outlive the module it was built for.
    const MibModule &module;
    int position; // of the parameter in the module; -1 for the block rows
    QStringList node; // the fields of the OBJECT IDENTIFIER lines and parents
    QStringList value; // the fields of the value objects' names
    // Station address; 0 suppresses every value object, leaving only the OBJECT IDENTIFIER lines.
    quint8 address;
};

// Written in this order once per module, since each line names a parent declared in an earlier
// one. Only blockName writes a value object. For id 12, version 3 and address 5 the first line is
// "blockId-12 OBJECT IDENTIFIER ::= { blockList 12 }" and the value object is
// "blockNameValue-12-3-5".
const Row kBlockRows[] = {
    {Always, "blockId-%1 OBJECT IDENTIFIER ::= { blockList %1 }", nullptr, DisplayStringSyntax, ReadOnlyAccess,
        FixedDescription, nullptr, nullptr},
    {Always, "blockVersion-%1-%2 OBJECT IDENTIFIER ::= { blockId-%1 %2 }", nullptr, DisplayStringSyntax,
        ReadOnlyAccess, FixedDescription, nullptr, nullptr},
    {Always, "blockName-%1-%2 OBJECT IDENTIFIER ::= { blockVersion-%1-%2 1 }", "blockNameValue-%1-%2-%3",
        DisplayStringSyntax, ReadOnlyAccess, FixedDescription, "Device name value", "blockName-%1-%2"},
    {Always, "parameters-%1-%2 OBJECT IDENTIFIER ::= { blockVersion-%1-%2 2 }", nullptr, DisplayStringSyntax,
        ReadOnlyAccess, FixedDescription, nullptr, nullptr},
};

// Written in this order for each parameter whose flags pass the row's condition; each line hangs
// under one declared earlier. Only the param line's own name carries the identifier (%4); the
// others refer to it. A controllable parameter gets arc 3 under valueControl when enumerated, arcs
// 1 and 2 otherwise. For module 12/3, index 4 and identifier "supplyVoltage":
// "param-12-3-4-supplyVoltage OBJECT IDENTIFIER ::= { parameters-12-3 4 }".
const Row kParameterRows[] = {
    {Always, "param-%1-%2-%3-%4 OBJECT IDENTIFIER ::= { parameters-%1-%2 %3 }", nullptr, DisplayStringSyntax,
        ReadOnlyAccess, FixedDescription, nullptr, nullptr},
    {Always, "name-%1-%2-%3 OBJECT IDENTIFIER ::= { param-%1-%2-%3-%4 1 }", "nameValue-%1-%2-%3-%4",
        DisplayStringSyntax, ReadOnlyAccess, NameDescription, nullptr, "name-%1-%2-%3"},
    {Always, "current-%1-%2-%3 OBJECT IDENTIFIER ::= { param-%1-%2-%3-%4 2 }", "currentValue-%1-%2-%3-%4",
        CurrentValueSyntax, KindAccess, CurrentValueDescription, nullptr, "current-%1-%2-%3"},
    {Controllable, "valueControl-%1-%2-%3 OBJECT IDENTIFIER ::= { param-%1-%2-%3-%4 3 }", nullptr,
        DisplayStringSyntax, ReadOnlyAccess, FixedDescription, nullptr, nullptr},
    {Enumerated, "thresholdNorma-%1-%2-%3 OBJECT IDENTIFIER ::= { valueControl-%1-%2-%3 3 }",
        "thresholdNormaValue-%1-%2-%3-%4", Integer32Syntax, MinimumReferenceAccess, FixedDescription,
        "Threshold normal value", "thresholdNorma-%1-%2-%3"},
    {NotEnumerated, "thresholdMin-%1-%2-%3 OBJECT IDENTIFIER ::= { valueControl-%1-%2-%3 1 }",
        "thresholdMinValue-%1-%2-%3-%4", BasicTypeSyntax, MinimumReferenceAccess, FixedDescription,
        "Threshold min value", "thresholdMin-%1-%2-%3"},
    {NotEnumerated, "thresholdMax-%1-%2-%3 OBJECT IDENTIFIER ::= { valueControl-%1-%2-%3 2 }",
        "thresholdMaxValue-%1-%2-%3-%4", BasicTypeSyntax, MaximumReferenceAccess, FixedDescription,
        "Threshold max value", "thresholdMax-%1-%2-%3"},
    {Controllable, "modeOfControl-%1-%2-%3 OBJECT IDENTIFIER ::= { valueControl-%1-%2-%3 4 }",
        "modeOfControlValue-%1-%2-%3-%4", Integer32Syntax, ReadWriteAccess, FixedDescription,
        "Control management.\n0 - off, 1 - on.\nSet to 0 will drop thresholds!", "modeOfControl-%1-%2-%3"},
    {Controllable, "priorityOfAlarm-%1-%2-%3 OBJECT IDENTIFIER ::= { valueControl-%1-%2-%3 5 }",
        "priorityOfAlarmValue-%1-%2-%3-%4", Integer32Syntax, ReadWriteAccess, FixedDescription,
        "Alarm priority management.\nPossible values:\nNothing = 0, Notify = 1,\nAlert = 2, Avary = 3",
        "priorityOfAlarm-%1-%2-%3"},
};

// Enumerated and NotEnumerated also require controllable, so a parameter that is not controllable
// gets only the three Always rows.
bool applies(Condition condition, const MibParameter &parameter)
{
    switch (condition) {
    case Always:
        return true;
    case Controllable:
        return parameter.controllable;
    case Enumerated:
        return parameter.controllable && parameter.enumerated;
    case NotEnumerated:
        return parameter.controllable && !parameter.enumerated;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Basic types 0 to 4 index the table; any higher type, e.g. 7, falls back to plain "Opaque".
QString basicTypeSyntax(uint basicType)
{
    static const char *const syntaxes[] = {"Integer32", "UInteger32", "Opaque (SIZE(7))", "DisplayString", "IpAddress"};
    return QLatin1String(basicType < 5 ? syntaxes[basicType] : "Opaque");
}

// A null parameter and any kind other than telemetry, unit or operation give not-accessible.
QString kindAccess(const MibParameter *parameter)
{
    if (!parameter)
        return QStringLiteral("not-accessible");
    switch (parameter->kind) {
    case MibParameter::TelemetryKind:
        return QStringLiteral("read-only");
    case MibParameter::UnitKind:
    case MibParameter::OperationKind:
        return QStringLiteral("read-write");
    default:
        return QStringLiteral("not-accessible");
    }
}

// The access of the nearest parameter at or before position that is named reference.
QString referenceAccess(const MibModule &module, int position, const QString &reference)
{
    // The search starts at position itself, so a parameter may name itself; with no match, or
    // position -1, the loop ends and the row is read-write.
    for (int i = position; i >= 0; --i) {
        if (module.parameters.at(i)->name == reference)
            return kindAccess(module.parameters.at(i).data());
    }
    return QStringLiteral("read-write");
}

QString valueObject(const QStringList &fields)
{
    // A copy, so only the written text is filtered; fields are in kValueObject order and only the
    // description (index 3) is changed.
    QStringList quoted = fields;
    // A quotation mark would end the DESCRIPTION string early, and a MIB module's strings hold ASCII
    // only: what transliteration leaves outside it (a degree sign, say) is written as '?'.
    for (QChar &c : quoted[3]) {
        if (c == QLatin1Char('"'))
            c = QLatin1Char('\'');
        else if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')))
            c = QLatin1Char('?');
    }
    return substitute(QLatin1String(kValueObject), quoted);
}

// Copies the fields every kind shares; the index becomes a decimal text, used as %3 in the
// parameter row templates.
MibParameterPointer readLight(const NpLightParameterInfo &info, uint kind)
{
    MibParameterPointer parameter(new MibParameter);
    parameter->index = QString::number(info.index);
    parameter->name = info.name;
    parameter->display = info.display;
    parameter->description = info.description;
    parameter->kind = kind;
    return parameter;
}

// Only the aliases decide later whether the parameter is enumerated; the unit and basic type feed
// the description and SYNTAX.
void readBase(const NpBaseParameterInfo &info, MibParameter &parameter)
{
    parameter.basicType = uint(info.basicType);
    parameter.unit = info.unitName;
    for (const NpAliasInfo &alias : info.aliases)
        parameter.aliases.insert(alias.value, alias.name);
}

void readControl(const NpControlParameterInfo &info, MibParameter &parameter)
{
    parameter.minimumReference = info.minControl;
    parameter.maximumReference = info.maxControl;
}

// The holder is read from the first of tInfo, mInfo and uInfo whose index is nonzero; when all
// three are zero, oInfo is read as an operation parameter.
MibParameterPointer toMibParameter(const NpParameterInfoHolder &holder)
{
    MibParameterPointer parameter;
    if (holder.tInfo.index != 0) {
        parameter = readLight(holder.tInfo, MibParameter::TelemetryKind);
        readBase(holder.tInfo, *parameter);
        readControl(holder.tInfo, *parameter);
        parameter->multiplier = holder.tInfo.multiplyer;
        parameter->minimumLimit = holder.tInfo.minLimit;
        parameter->maximumLimit = holder.tInfo.maxLimit;
    } else if (holder.mInfo.index != 0) {
        parameter = readLight(holder.mInfo, MibParameter::UnitKind);
        readBase(holder.mInfo, *parameter);
        readControl(holder.mInfo, *parameter);
        parameter->multiplier = holder.mInfo.multiplyer;
        // The settable limits are kept only as a pair; a holder with just one of them gets
        // neither.
        if (!holder.mInfo.min.isEmpty() && !holder.mInfo.max.isEmpty()) {
            parameter->minimumToSet = holder.mInfo.min;
            parameter->maximumToSet = holder.mInfo.max;
        }
    } else if (holder.uInfo.index != 0) {
        parameter = readLight(holder.uInfo, MibParameter::UnitKind);
        readBase(holder.uInfo, *parameter);
    } else {
        parameter = readLight(holder.oInfo, MibParameter::OperationKind);
        // Cleared so currentDescription appends no free text for operation parameters.
        parameter->description.clear();
        parameter->command = holder.oInfo.writeInfo.command;
    }
    // Controllable when enumerated, or for non-operation kinds when the basic type is 0 to 2. An
    // operation with aliases is still controllable, and a unit parameter of basic type 3 without
    // aliases is not.
    parameter->enumerated = !parameter->aliases.isEmpty();
    parameter->controllable = parameter->enumerated
        || (parameter->kind != MibParameter::OperationKind && parameter->basicType <= 2);
    return parameter;
}

QString itemName(const TransliterationTable &table, const QString &alias)
{
    // Lowercased before the check, so the label starts with a lowercase letter or with "val-";
    // e.g. a name "2x" becomes "val-2x".
    const QString name = toDashedName(table, alias).toLower();
    if (name.isEmpty() || !name.at(0).isLetter())
        return QStringLiteral("val-") + name;
    return name;
}

QString enumerationList(const TransliterationTable &table, const MibParameter &parameter)
{
    QString list;
    // Items are comma-separated, each on its own line indented 26 spaces, in the aliases'
    // iteration order; no aliases give an empty list.
    for (auto alias = parameter.aliases.cbegin(); alias != parameter.aliases.cend(); ++alias) {
        if (alias != parameter.aliases.cbegin())
            list += QLatin1Char(',');
        list += QLatin1Char('\n') + QString(26, QLatin1Char(' ')) + itemName(table, alias.value()) + QLatin1Char('(')
            + QString::number(alias.key()) + QLatin1Char(')');
    }
    return list;
}

QString currentDescription(const TransliterationTable &table, const MibParameter &parameter)
{
    QString text = QStringLiteral("Parameter current value and main oid for parameter.");
    text += QStringLiteral("\nOriginally named as (") + parameter.name + QLatin1Char('/')
        + transliterate(table, parameter.display) + QLatin1Char(')');
    // Enumerated parameters list each value as label(number) : text; the unit, multiplier and
    // limits are written only for the others.
    if (parameter.enumerated) {
        text += QStringLiteral("\nPossible values are:\n");
        for (auto alias = parameter.aliases.cbegin(); alias != parameter.aliases.cend(); ++alias) {
            text += itemName(table, alias.value()) + QLatin1Char('(') + QString::number(alias.key()) + QStringLiteral(") : ")
                + transliterate(table, alias.value()) + QLatin1Char('\n');
        }
    } else {
        if (!parameter.unit.isEmpty())
            text += QStringLiteral("\nParam value measured in '") + transliterate(table, parameter.unit) + QLatin1Char('\'');
        if (!parameter.multiplier.isEmpty())
            text += QStringLiteral("\nParam value should be multiplied to ") + parameter.multiplier;
        if (!parameter.minimumToSet.isEmpty())
            text += QStringLiteral("\nMinimum value to set : %1").arg(parameter.minimumToSet);
        if (!parameter.maximumToSet.isEmpty())
            text += QStringLiteral("\nMaximum value to set : %1").arg(parameter.maximumToSet);
        // The range is written only for telemetry and only when both limits are set.
        if (parameter.kind == MibParameter::TelemetryKind && !parameter.minimumLimit.isEmpty()
            && !parameter.maximumLimit.isEmpty()) {
            text += QStringLiteral("\nValue is in range (") + parameter.minimumLimit + QStringLiteral("...")
                + parameter.maximumLimit + QLatin1Char(')');
        }
    }
    // key is the module key copied into each parameter by parseManagement, written as upper-case
    // hex before the name.
    text += QStringLiteral("\nConstant parameter ID (PID) = ") + QString::fromLatin1(parameter.key.toHex().toUpper())
        + QLatin1Char('-') + parameter.name;
    if (!parameter.command.isEmpty()) {
        text += QStringLiteral("\nIt is an operation command.\nIt only takes SET requests.\ncommand=")
            + parameter.command;
    }
    // An empty transliterated description, as for operations, adds nothing.
    const QString latin = toLatinText(table, parameter.description);
    if (!latin.isEmpty())
        text += QLatin1Char('\n') + latin;
    return text;
}

// The OBJECT IDENTIFIER line is always written; a value object follows only when the row has a
// value template and the station address is nonzero. parameter is null for block rows (position
// -1), so those rows may only use cases that do not read it, as kBlockRows does.
QString rowText(const TransliterationTable &table, const Row &row, const RowFields &fields)
{
    QString text = substitute(QLatin1String(row.node), fields.node) + QStringLiteral("\n\n");
    if (!row.value || !fields.address)
        return text;
    const MibParameter *parameter = fields.position < 0 ? nullptr : fields.module.parameters.at(fields.position).data();
    QString syntax = QStringLiteral("SYNTAX     ");
    switch (row.syntax) {
    case DisplayStringSyntax:
        syntax += QStringLiteral("DisplayString");
        break;
    case Integer32Syntax:
        syntax += QStringLiteral("Integer32");
        break;
    case BasicTypeSyntax:
        syntax += basicTypeSyntax(parameter->basicType);
        break;
    case CurrentValueSyntax:
        // Enumerated: an INTEGER with the named values and the closing brace indented 25 spaces;
        // otherwise the SYNTAX prefix plus the basic type's syntax.
        syntax = parameter->enumerated ? QStringLiteral("SYNTAX INTEGER {") + enumerationList(table, *parameter)
                + QLatin1Char('\n') + QString(25, QLatin1Char(' ')) + QLatin1Char('}')
                                       : syntax + basicTypeSyntax(parameter->basicType);
        break;
    }
    QString access;
    switch (row.access) {
    case ReadOnlyAccess:
        access = QStringLiteral("read-only");
        break;
    case ReadWriteAccess:
        access = QStringLiteral("read-write");
        break;
    case KindAccess:
        access = kindAccess(parameter);
        break;
    case MinimumReferenceAccess:
        access = referenceAccess(fields.module, fields.position, parameter->minimumReference);
        break;
    case MaximumReferenceAccess:
        access = referenceAccess(fields.module, fields.position, parameter->maximumReference);
        break;
    }
    QString description;
    switch (row.description) {
    case FixedDescription:
        description = QLatin1String(row.text);
        break;
    case NameDescription:
        // fields.node.at(3) is the identifier, so this case needs the four node fields of a
        // parameter row.
        description = QStringLiteral("Parameter name value in UTF-8 coding from original source. (") + parameter->name
            + QStringLiteral(" / ") + fields.node.at(3) + QLatin1Char(')');
        break;
    case CurrentValueDescription:
        description = currentDescription(table, *parameter);
        break;
    }
    // The ::= clause is { parent address }, so the station address becomes the last arc; e.g.
    // parent "current-12-3-4" and address 5 give "::= { current-12-3-4 5 }".
    return text
        + valueObject({substitute(QLatin1String(row.value), fields.value), syntax, access, description,
            substitute(QLatin1String(row.parent), fields.node), QString::number(fields.address)});
}

} // namespace

// Builds the transliteration table once; it is const, and every text routine only reads it.
Xml2MibConverter::Xml2MibConverter()
    : m_table(makeTransliterationTable())
{
}

bool Xml2MibConverter::xml2Modules(const QDomNode &document, MibModuleList &modules) const
{
    // Only the first module element, and below it the first management element, are read; further
    // ones are ignored.
    const QList<QDomElement> moduleElements = childElements(document, QStringLiteral("module"));
    if (moduleElements.isEmpty()) {
        logError("xml2Modules", QStringLiteral("No 'module' tag found"));
        return false;
    }
    const QDomElement module = moduleElements.first();
    // Records are collected here and appended to modules only after both parses succeed, so on
    // failure modules is unchanged.
    MibModuleList described;
    if (!parseModule(module, described))
        return false;
    const QList<QDomElement> management = childElements(module, QStringLiteral("management"));
    if (management.isEmpty()) {
        logError("xml2Modules", QStringLiteral("No 'management' tag found"));
        return false;
    }
    // common may be a null element when missing; parseManagement then reads no alias groups.
    if (!parseManagement(management.first(), described, module.firstChildElement(QStringLiteral("common"))))
        return false;
    LogSystem::instance()->debug(
        source("xml2Modules"), QStringLiteral("\tFound ") + QString::number(described.size()) + QStringLiteral(" modules"));
    if (!described.isEmpty()) {
        logError("xml2Modules",
            QStringLiteral("\tFound ") + QString::number(described.first()->parameters.size())
                + QStringLiteral(" parameters"));
    }
    modules += described;
    return true;
}

bool Xml2MibConverter::parseModule(const QDomElement &module, MibModuleList &list) const
{
    // Needs more than two attributes. id and version are comma lists and every id is paired with
    // every version: id "1,2" with version "3" gives records 1/3 and 2/3.
    const QDomNamedNodeMap attributes = module.attributes();
    if (attributes.count() <= 2) {
        logError("parseModule", QStringLiteral("'module' tag has incomplete structure"));
        return false;
    }
    QStringList ids;
    QStringList versions;
    parseNumbers(attributeValue(attributes, QStringLiteral("id")).trimmed(), ids);
    parseNumbers(attributeValue(attributes, QStringLiteral("version")).trimmed(), versions);
    const QStringList instructions
        = attributeValue(attributes, QStringLiteral("instructions")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QSet<QString> known;
    for (const QString &id : qAsConst(ids)) {
        for (const QString &version : qAsConst(versions)) {
            // Repeated pairs are skipped: id "1,1" gives one record. No ids or versions gives an
            // empty list and true, and parseManagement then fails on it.
            if (known.contains(id + QLatin1Char('/') + version))
                continue;
            known.insert(id + QLatin1Char('/') + version);
            MibModulePointer record(new MibModule);
            record->instructions = instructions;
            record->id = id;
            record->version = version;
            // The texts are unsigned numbers; the key takes them as 32-bit signed integers.
            record->key = np::network::TarvexNpBlock::hashOf(int(id.toUInt()), int(version.toUInt()));
            list.append(record);
        }
    }
    return true;
}

void Xml2MibConverter::parseNumbers(const QString &text, QStringList &numbers) const
{
    // Each part must lie in 0 to 0xFFFFFFFF. A bad part is logged with the whole text and becomes
    // "0", e.g. "12,abc" gives "12" and "0", keeping one entry per part.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 number = prefixNumber(part, &ok);
        if (!ok || number < 0 || number > 0xFFFFFFFFLL) {
            logError("parseNumbers", QStringLiteral("Can not parse number: ") + text);
            numbers.append(QStringLiteral("0"));
        } else {
            numbers.append(QString::number(number));
        }
    }
}

bool Xml2MibConverter::parseManagement(
    const QDomElement &management, MibModuleList &list, const QDomElement &common) const
{
    // Needs at least one record, as parseModule makes; an empty list fails without logging.
    if (list.isEmpty())
        return false;
    QHash<QString, QDomNode> aliasGroups;
    if (!common.isNull())
        parseAliasGroups(common, aliasGroups);
    QMultiHash<QString, QDomNode> controlReferences;
    QHash<QString, QDomNode> refreshReferences;
    QList<NpParameterInfoHolder> holders;
    // The parameters are parsed once, with the first record's key and instructions, and shared by
    // every record below.
    if (!parseManagementParameters(management, list.first()->key, aliasGroups, controlReferences,
            refreshReferences, holders, list.first()->instructions)) {
        logError("parseManagement", QStringLiteral("\tManagement section has no params. Conversion failed"));
        return false;
    }
    QList<MibParameterPointer> parameters;
    for (const NpParameterInfoHolder &holder : qAsConst(holders))
        parameters.append(toMibParameter(holder));
    for (const MibModulePointer &module : qAsConst(list)) {
        for (const MibParameterPointer &parameter : qAsConst(parameters)) {
            // A separate copy per record, so resetting key to the record's own key leaves the
            // other records' parameters unchanged.
            MibParameterPointer copy(new MibParameter(*parameter));
            copy->key = module->key;
            module->parameters.append(copy);
        }
    }
    return true;
}

bool Xml2MibConverter::convert(
    const MibModuleList &modules, const QString &folder, const QString &prefix, const StationMap &stations) const
{
    // The folder must already exist; nothing here creates it.
    if (!QFileInfo(folder).isDir())
        return false;
    bool written = true;
    for (const MibModulePointer &module : modules) {
        QList<quint8> addresses = getAddress(*module, stations);
        // A module carried by no station, or whose id or version does not parse, is written once
        // with address 0: only its identifier tree.
        if (addresses.isEmpty())
            addresses.append(0);
        for (quint8 address : qAsConst(addresses)) {
            written = writeModule(*module, folder, prefix, address);
            // Stops at the first failure; files already written stay in the folder.
            if (!written)
                return false;
        }
    }
    // True also when modules is empty.
    return written;
}

QList<quint8> Xml2MibConverter::getAddress(const MibModule &module, const StationMap &stations) const
{
    bool ok = false;
    // Parsed as signed int, so an id that parseNumbers accepted above the int range fails here and
    // the module gets no station.
    const int id = module.id.toInt(&ok);
    if (!ok) {
        logError("getAddress", QStringLiteral("Can not parse module id=") + module.id);
        return QList<quint8>();
    }
    const int version = module.version.toInt(&ok);
    if (!ok) {
        logError("getAddress", QStringLiteral("Can not parse module version=") + module.version);
        return QList<quint8>();
    }
    return stations.values(ModuleKey(id, version));
}

QString Xml2MibConverter::fileName(const MibModule &module, const QString &prefix, quint8 address)
{
    // E.g. prefix "dev_", address 5, id 12, version 3 give "dev_a5_id12_v3.mib"; address 0 gives
    // "dev_id12_v3.mib".
    const QString station = address ? QStringLiteral("a") + QString::number(address) + QLatin1Char('_') : QString();
    return prefix + station + QStringLiteral("id") + module.id + QStringLiteral("_v") + module.version
        + QStringLiteral(".mib");
}

bool Xml2MibConverter::writeModule(
    const MibModule &module, const QString &folder, const QString &prefix, quint8 address) const
{
    // The plain file only lives until it is zipped; the archive itself is replaced atomically.
    const QString path = QDir(folder).filePath(fileName(module, prefix, address));
    const QByteArray text = moduleText(module, address, QDateTime::currentDateTimeUtc()).toUtf8();
    QFile file(path);
    // A failed open, short write or failed flush removes the partial file, and all three are
    // logged as an open failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        file.remove();
        logError("writeModule", QStringLiteral("Can not open file: ") + path + QStringLiteral(" in write only mode."));
        return false;
    }
    file.close();
    // The plain file is the only input and path + ".zip" the archive; on failure the plain file is
    // left in place, since it is removed only after success.
    if (ZipManager::instance()->compress(QStringList(), QStringList {path}, path + QStringLiteral(".zip"), QString())
        != ZipSuccess) {
        logError("writeModule", QStringLiteral("Can not zip the output file: ") + path);
        return false;
    }
    if (!QFile::remove(path)) {
        logError("writeModule", QStringLiteral("Can not remove output file: ") + path);
        return false;
    }
    return true;
}

QString Xml2MibConverter::moduleText(const MibModule &module, quint8 address, const QDateTime &time) const
{
    // The stamp is the UTC time as yyyyMMddhhmm followed by 'Z', the same for both header fields.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyyMMddhhmm")) + QLatin1Char('Z');
    QString text = substitute(QLatin1String(kHeader), {stamp, ORGANIZATION_DOMAIN});
    // Block rows get position -1, node fields id and version, and value fields id, version and
    // address, so the block value name ends with the address.
    const RowFields block {module, -1, {module.id, module.version},
        {module.id, module.version, QString::number(address)}, address};
    for (const Row &row : kBlockRows)
        text += rowText(m_table, row, block);
    for (int position = 0; position < module.parameters.size(); ++position) {
        const MibParameter &parameter = *module.parameters.at(position);
        // Truncated to 25 characters; it fills %4 of the node fields only, so just the param
        // line's name carries it.
        const QString identifier = toCamelCaseName(m_table, parameter.display).left(25);
        const RowFields fields {module, position, {module.id, module.version, parameter.index, identifier},
            {module.id, module.version, parameter.index, QString::number(address)}, address};
        for (const Row &row : kParameterRows) {
            if (applies(row.condition, parameter))
                text += rowText(m_table, row, fields);
        }
    }
    // END closes the module begun in the header.
    return text + QStringLiteral("END\n");
}

