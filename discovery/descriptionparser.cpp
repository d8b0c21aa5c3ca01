/*
 * Reads a device description in XML into parameter info records. parseAliasGroups first collects
 * named alias groups from a common section. parseManagementParameters then walks the children of a
 * management section and reads each one into one holder. A <param> becomes a T info, a <unit>
 * becomes a U or M info depending on whether it has a <read> or <write> child, and an <operation>
 * becomes an O info. Aliases resolve against the collected groups, while <min>, <max>, <normal>
 * and <refreshes> elements are only recorded in the caller's hashes under the parameter name.
 */
#include "discovery/descriptionparser.h"

#include "discovery/descriptionvalues.h"
#include "model/codec/npvaluecodec.h"

#include <QDomElement>

namespace {

// When this option is in the options list, a param, unit or operation whose description attribute
// is empty is skipped.
const QString kDropUndescripted = QStringLiteral("drop_undescripted");

// Attribute access with names matched without regard to case.
QString attribute(const QDomNode &element, const QString &name)
{
    return attributeValue(element.attributes(), name);
}

// The trimmed attribute, or the empty text.
QString trimmedAttribute(const QDomNode &element, const QString &name)
{
    return attribute(element, name).trimmed();
}

// field := the trimmed attribute, when that is not empty.
void setTrimmed(const QDomNode &element, const QString &name, QString &field)
{
    const QString value = trimmedAttribute(element, name);
    if (!value.isEmpty())
        field = value;
}

QDomElement firstChild(const QDomNode &element, const char *name)
{
    return element.firstChildElement(QLatin1String(name));
}

bool isYes(const QString &text)
{
    // Only the exact lowercase "yes" counts; "Yes" or "true" read as false.
    return text == QLatin1String("yes");
}

bool acceptsDescription(const QDomNode &element, const QStringList &options)
{
    // Without the option every element passes. With it, only param, unit and operation nodes need
    // a non-empty description.
    if (!options.contains(kDropUndescripted))
        return true;
    static const QStringList kinds {
        QStringLiteral("param"), QStringLiteral("unit"), QStringLiteral("operation")};
    if (!kinds.contains(element.nodeName()))
        return true;
    return !attribute(element, QStringLiteral("description")).isEmpty();
}

void readLightInfo(
    int index, const QByteArray &blockHash, const QDomNode &element, NpLightParameterInfo &info)
{
    // A null node leaves info as it was, including its index, and isFilled relies on that index.
    if (element.isNull())
        return;
    info.index = index;
    info.name = attribute(element, QStringLiteral("name"));
    info.display = attribute(element, QStringLiteral("display"));
    info.description = attribute(element, QStringLiteral("description"));
    info.blockHash = blockHash;
}

void readAliases(const QDomNode &aliases, QHash<QString, QDomNode> &aliasGroups, NpAliasParameterInfo &info)
{
    if (aliases.isNull())
        return;
    // An empty default attribute keeps the default the info already had.
    const QString defaultAlias = attribute(aliases, QStringLiteral("default"));
    if (!defaultAlias.isEmpty())
        info.defaultAlias = defaultAlias;
    const QString use = attribute(aliases, QStringLiteral("use"));
    // A use attribute naming a collected group makes that group's <alias> children the ones read.
    // Any other name reads this element's own children instead.
    const QDomNode source = aliasGroups.contains(use) ? aliasGroups.value(use) : aliases;
    for (QDomElement alias = firstChild(source, "alias"); !alias.isNull();
         alias = alias.nextSiblingElement(QStringLiteral("alias"))) {
        bool ok = false;
        // An alias whose value does not parse as an integer is skipped without error.
        const int value = prefixInt(attribute(alias, QStringLiteral("value")), &ok);
        if (!ok)
            continue;
        NpAliasInfo entry;
        entry.value = value;
        entry.name = attribute(alias, QStringLiteral("name"));
        const QString command = attribute(alias, QStringLiteral("command"));
        if (!command.isEmpty()) {
            entry.hasCommand = true;
            entry.command = prefixInt(command);
        }
        info.aliases.append(entry);
    }
}

NpReadInfo readRequest(const QDomElement &read)
{
    NpReadInfo info;
    // The header is a comma-separated list of numbers, and empty pieces, as in "1,,2", are
    // dropped. Each number keeps only its low byte, so 300 becomes 44.
    const QStringList parts
        = read.attribute(QStringLiteral("header")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        info.header.append(char(prefixInt(part) & 0xFF));
    // A negative offset or count is no usable number either.
    info.position = qMax(0, decimalInt(read.attribute(QStringLiteral("position"))));
    // A length of 0 or below becomes 1, so every read request asks for at least one unit.
    const int length = decimalInt(read.attribute(QStringLiteral("length")));
    info.length = length > 0 ? length : 1;
    return info;
}

void readAdditionalInfo(int formatCode, const QDomNode &element, NpAdditionalParameterInfo &info)
{
    setTrimmed(element, QStringLiteral("subtractor"), info.subtractor);
    setTrimmed(element, QStringLiteral("multiplyer"), info.multiplyer);
    // The mask is read only for the masked format; other formats leave the info's mask as it was.
    if (formatCode == NpValueCodec::Masked)
        info.mask = trimmedAttribute(element, QStringLiteral("mask"));
    // Without a <read> child, readRequest still runs on the null element, and all its attribute
    // reads come back empty.
    info.readInfo = readRequest(firstChild(element, "read"));
}

// A <min> or <max> of a parameter without value names: a value attribute or an element naming the
// parameter that supplies the limit.
void readLimit(const QDomNode &control, const char *name, const NpBaseParameterInfo &owner,
    QMultiHash<QString, QDomNode> &controlReferences, bool &isValue, QString &limit)
{
    const QDomElement element = firstChild(control, name);
    // Without a child element the limit is the control's own attribute of that name, such as
    // min="0". An empty attribute leaves limit unchanged.
    isValue = element.isNull();
    if (isValue) {
        const QString value = attribute(control, QLatin1String(name));
        if (!value.isEmpty())
            limit = value.trimmed();
        return;
    }
    // These are multi-inserts, so a parameter with both <min> and <max> elements gets two entries
    // under its name.
    controlReferences.insert(owner.name, element);
    limit = trimmedAttribute(element, QStringLiteral("param"));
}

void readControlInfo(const QDomNode &control, const NpBaseParameterInfo &owner,
    QMultiHash<QString, QDomNode> &controlReferences, NpControlParameterInfo &info)
{
    if (control.isNull())
        return;
    info.controlled = isYes(attribute(control, QStringLiteral("controlled")));
    info.autoupdate = isYes(attribute(control, QStringLiteral("autoupdate")));
    info.severity = attribute(control, QStringLiteral("severity"));
    // A parameter with aliases takes a single normal value or reference instead of min and max.
    if (owner.aliases.isEmpty()) {
        readLimit(control, "min", owner, controlReferences, info.minIsValue, info.minControl);
        readLimit(control, "max", owner, controlReferences, info.maxIsValue, info.maxControl);
    } else {
        const QDomElement normal = firstChild(control, "normal");
        info.noNormal = normal.isNull();
        if (info.noNormal) {
            bool ok = false;
            info.normal = prefixInt(attribute(control, QStringLiteral("normal")), &ok);
            // noNormal stays true when the normal attribute is missing or is not an integer.
            info.noNormal = !ok;
        } else {
            // replace, unlike the insert used for min and max, overwrites an existing entry for
            // the name or adds one. The referenced parameter name goes into minControl.
            controlReferences.replace(owner.name, normal);
            info.minControl = trimmedAttribute(normal, QStringLiteral("param"));
        }
    }
    // The min_limit and max_limit attributes are read only for the telemetry kind.
    if (owner.kind == NpLightParameterInfo::TelemetryKind) {
        setTrimmed(control, QStringLiteral("min_limit"), info.minLimit);
        setTrimmed(control, QStringLiteral("max_limit"), info.maxLimit);
    }
}

// Units, format and display of a <param> or <unit>; gives the basic type and the format code.
void readBaseInfo(const QDomNode &element, NpBaseParameterInfo &info, int &basicType, int &formatCode)
{
    info.unitName = attribute(element, QStringLiteral("unitname"));
    NpValueCodec::parseFormat(trimmedAttribute(element, QStringLiteral("format")), basicType, formatCode);
    setTrimmed(element, QStringLiteral("display_format"), info.displayFormat);
}

void readTParameter(int index, const QDomNode &element, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QMultiHash<QString, QDomNode> &controlReferences,
    NpTParameterInfo &info)
{
    if (element.isNull())
        return;
    readLightInfo(index, blockHash, element, info);
    int basicType = 0;
    int formatCode = 0;
    readBaseInfo(element, info, basicType, formatCode);
    info.formatCode = formatCode;
    info.multiplyer = attribute(element, QStringLiteral("multiplyer"));
    const QString displayHint = attribute(element, QStringLiteral("display_hint"));
    // A display hint is taken only for basic types 0 and 3. When it is taken, it clears the
    // display format read just before.
    if (!displayHint.isEmpty() && (basicType == 0 || basicType == 3)) {
        info.displayHint = displayHint;
        info.displayFormat.clear();
    }
    setTrimmed(element, QStringLiteral("precision"), info.precision);
    info.basicType = basicType;
    info.extra = attribute(element, QStringLiteral("extra"));
    readAliases(firstChild(element, "aliases"), aliasGroups, info);
    readAdditionalInfo(formatCode, element, info);
    // info is both the owner and the target: readControlInfo reads its name, aliases and kind
    // while it fills the control fields. readAliases must therefore run before this call.
    readControlInfo(firstChild(element, "control"), info, controlReferences, info);
}

// The part that both kinds of <unit> share; gives the format code.
int readUnitInfo(int index, const QDomNode &element, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QHash<QString, QDomNode> &refreshReferences,
    NpUParameterInfo &info)
{
    readLightInfo(index, blockHash, element, info);
    int basicType = 0;
    int formatCode = 0;
    readBaseInfo(element, info, basicType, formatCode);
    setTrimmed(element, QStringLiteral("precision"), info.precision);
    info.basicType = basicType;
    info.extra = attribute(element, QStringLiteral("extra"));
    readAliases(firstChild(element, "aliases"), aliasGroups, info);
    // Plain min and max attributes are kept untrimmed, and only for units without aliases.
    const QDomElement unit = element.toElement();
    if (info.aliases.isEmpty()) {
        if (unit.hasAttribute(QStringLiteral("max")))
            info.max = unit.attribute(QStringLiteral("max"));
        if (unit.hasAttribute(QStringLiteral("min")))
            info.min = unit.attribute(QStringLiteral("min"));
    }
    const QDomElement refreshes = firstChild(element, "refreshes");
    // The entry is keyed by parameter name, so a later unit with the same name replaces the
    // earlier <refreshes> element.
    if (!refreshes.isNull())
        refreshReferences.insert(info.name, refreshes);
    return formatCode;
}

void readUParameter(int index, const QDomNode &element, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QHash<QString, QDomNode> &refreshReferences,
    NpUParameterInfo &info)
{
    if (!element.isNull())
        readUnitInfo(index, element, blockHash, aliasGroups, refreshReferences, info);
}

void readMParameter(int index, const QDomNode &element, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QMultiHash<QString, QDomNode> &controlReferences,
    QHash<QString, QDomNode> &refreshReferences, NpMParameterInfo &info)
{
    if (element.isNull())
        return;
    // An M parameter shares the unit part and adds a multiplier, a read request, a write command
    // and control settings.
    info.formatCode = readUnitInfo(index, element, blockHash, aliasGroups, refreshReferences, info);
    info.multiplyer = attribute(element, QStringLiteral("multiplyer"));
    readAdditionalInfo(info.formatCode, element, info);
    const QDomElement write = firstChild(element, "write");
    // Here the write data is upper-cased, while an operation's keeps its case. Without a <write>
    // child, the command is empty and sure is false.
    info.writeInfo.command = write.attribute(QStringLiteral("data")).toUpper();
    info.writeInfo.sure = isYes(write.attribute(QStringLiteral("sure")));
    readControlInfo(firstChild(element, "control"), info, controlReferences, info);
}

void readOperation(int index, const QDomNode &element, const QByteArray &blockHash, NpOParameterInfo &info)
{
    if (element.isNull())
        return;
    readLightInfo(index, blockHash, element, info);
    info.writeInfo.command = firstChild(element, "write").attribute(QStringLiteral("data"));
}

bool isFilled(const NpParameterInfoHolder &holder)
{
    // Each read element sets its index to at least 1. A holder whose element was null or dropped
    // keeps its initial indexes and is not appended.
    return holder.tInfo.index != 0 || holder.uInfo.index != 0 || holder.mInfo.index != 0
        || holder.oInfo.index != 0;
}

} // namespace

bool parseAliasGroups(const QDomNode &common, QHash<QString, QDomNode> &aliasGroups)
{
    if (common.isNull())
        return false;
    // Groups are keyed by their name attribute, so a later group with the same name replaces an
    // earlier one. The result is false when no group is found.
    for (QDomElement group = firstChild(common, "aliasgroup"); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("aliasgroup")))
        aliasGroups.insert(attribute(group, QStringLiteral("name")), group);
    return !aliasGroups.isEmpty();
}

bool parseManagementParameters(const QDomNode &management, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QMultiHash<QString, QDomNode> &controlReferences,
    QHash<QString, QDomNode> &refreshReferences, QList<NpParameterInfoHolder> &result,
    const QStringList &options)
{
    if (management.isNull())
        return false;
    // Indexes start at 1 and advance for every param, unit or operation, including those dropped
    // by the option. For example, a param, a dropped unit and an operation get indexes 1 and 3.
    int index = 1;
    for (QDomNode node = management.firstChild(); !node.isNull(); node = node.nextSibling()) {
        NpParameterInfoHolder holder;
        const QString name = node.nodeName();
        if (name == QLatin1String("param")) {
            if (acceptsDescription(node, options))
                readTParameter(index, node, blockHash, aliasGroups, controlReferences, holder.tInfo);
        } else if (name == QLatin1String("unit")) {
            if (acceptsDescription(node, options)) {
                // A unit with neither a <read> nor a <write> child is a U parameter; either child
                // makes it an M parameter.
                if (firstChild(node, "read").isNull() && firstChild(node, "write").isNull())
                    readUParameter(index, node, blockHash, aliasGroups, refreshReferences, holder.uInfo);
                else
                    readMParameter(index, node, blockHash, aliasGroups, controlReferences, refreshReferences,
                        holder.mInfo);
            }
        } else if (name == QLatin1String("operation")) {
            if (acceptsDescription(node, options))
                readOperation(index, node, blockHash, holder.oInfo);
        } else {
            // Comments, text and unknown elements use no index.
            continue;
        }
        ++index;
        if (isFilled(holder))
            result.append(holder);
    }
    // result is appended to, never cleared, so this is also true when result held entries before
    // the call.
    return !result.isEmpty();
}
