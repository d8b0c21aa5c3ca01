/*
 * Builds the parameter object for one description record in two passes. make creates and
 * configures a parameter before it joins its block, and finish later applies control settings
 * through NpDeviceWiring. Shared helpers fill the common fields, units and value names, scaling
 * and limits. Their order matters because limits and control settings behave differently once
 * value names are present. isControllable and severityCode are also public for other callers.
 */
#include "discovery/npparameterfactory.h"

#include <QMap>
#include <QStringList>

#include "discovery/npparameterinfo.h"
#include "model/alias.h"
#include "model/npdevicewiring.h"
#include "model/npmparameter.h"
#include "model/npoparameter.h"
#include "model/nptparameter.h"
#include "model/unitparam.h"

using qel_core::network::AParameter;
using qel_core::network::MParameter;
using qel_core::network::TParameter;
using qel_core::network::UnitParam;

namespace np {
namespace network {

namespace {
// Compared with a record's formatCode: only the masked format sets a mask, and only a settable
// text gets a maximum input length.
constexpr int MaskedFormat = 9;
constexpr int TextFormat = 17;

// The severity words of device descriptions (the map file has words of its own).
struct SeverityWord
{
    const char *word;
    int code;
};
// severityCode compares against these words exactly and case-sensitively; the first match gives
// the code.
const SeverityWord SeverityWords[] = {
    {"notify", 1},
    {"message", 2},
    {"alert", 3},
    {"major", 4},
    {"avary", 5},
};

// An empty text leaves the property unset rather than storing an empty value.
void setOptional(AParameter *p, const char *property, const QString &text)
{
    if (!text.isEmpty())
        p->setProperty(property, QVariant(text));
}

void setCommon(AParameter *p, const NpLightParameterInfo &info)
{
    p->setId(info.index);
    p->setName(info.name);
    p->setDisplayName(info.display);
}

// Units, display properties, type, extra flags, visibility and value names of a <param> or <unit>
// (only a <param> takes a display hint).
void setBase(TParameter *p, const NpBaseParameterInfo &info, bool withHint)
{
    p->setUnits(info.unitName);
    setOptional(p, "display_format", info.displayFormat);
    if (withHint)
        setOptional(p, "display_hint", info.displayHint);
    setOptional(p, "precision", info.precision);
    p->setType(info.basicType);
    // extra is a comma-separated flag list, and each non-empty flag becomes a property of value 1,
    // so "a,,b" sets a and b and skips the empty piece.
    const QStringList flags = info.extra.split(QLatin1Char(','));
    for (const QString &flag : flags) {
        if (!flag.isEmpty())
            p->setProperty(flag.toUtf8().constData(), QVariant(1));
    }
    p->setVisible(true);
    if (!info.defaultAlias.isEmpty())
        p->setDalias(info.defaultAlias);
    // Every value name is visible; it carries a command only when the record marks one.
    for (const NpAliasInfo &a : info.aliases) {
        Alias alias(a.name);
        alias.setVisible(true);
        if (a.hasCommand)
            alias.setCommand(QVariant(a.command));
        p->addAlias(a.value, alias);
    }
    p->shareAliases();
}

void setScaling(AParameter *p, const NpAdditionalParameterInfo &info)
{
    setOptional(p, "subtractor", info.subtractor);
    setOptional(p, "multiplyer", info.multiplyer);
}

// Bounds apply only to a parameter without value names, so setBase must add the names first. An
// empty bound is left unset.
void setLimits(MParameter *p, const QString &max, const QString &min)
{
    if (p->hasAliases())
        return;
    if (!max.isEmpty())
        p->setMax(QVariant(max));
    if (!min.isEmpty())
        p->setMin(QVariant(min));
}

QSharedPointer<AParameter> makeTelemetry(const NpTParameterInfo &info)
{
    const QSharedPointer<NpTParameter> p = QSharedPointer<NpTParameter>::create();
    setCommon(p.data(), info);
    p->setFormat(info.formatCode);
    setScaling(p.data(), info);
    setBase(p.data(), info, true);
    p->setReadInfo(info.readInfo);
    // The mask is set only for the masked format; other formats keep none even when the record
    // holds one.
    if (info.formatCode == MaskedFormat)
        p->setMask(info.mask);
    return p;
}

QSharedPointer<AParameter> makeSettable(const NpMParameterInfo &info)
{
    const QSharedPointer<NpMParameter> p = QSharedPointer<NpMParameter>::create();
    setCommon(p.data(), info);
    p->setFormat(info.formatCode);
    setScaling(p.data(), info);
    setBase(p.data(), info, false);
    setLimits(p.data(), info.maxControl, info.minControl);
    p->setReadInfo(info.readInfo);
    if (info.formatCode == MaskedFormat)
        p->setMask(info.mask);
    p->setWriteInfo(info.writeInfo);
    return p;
}

QSharedPointer<AParameter> makeUnit(const NpUParameterInfo &info)
{
    const QSharedPointer<UnitParam> p = QSharedPointer<UnitParam>::create();
    setCommon(p.data(), info);
    setBase(p.data(), info, false);
    setLimits(p.data(), info.max, info.min);
    return p;
}

// An operation is only written, so it gets write info but no read info, units or value names.
QSharedPointer<AParameter> makeOperation(const NpOParameterInfo &info)
{
    const QSharedPointer<NpOParameter> p = QSharedPointer<NpOParameter>::create();
    setCommon(p.data(), info);
    p->setVisible(true);
    p->setWriteInfo(info.writeInfo);
    return p;
}

bool isOnWord(const QString &text)
{
    return text.contains(QStringLiteral("Вкл"), Qt::CaseInsensitive)
        || text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
}

bool isOffWord(const QString &text)
{
    return text.contains(QStringLiteral("Выкл"), Qt::CaseInsensitive) || text == QLatin1String("Off");
}

// Builds the control settings and hands them to NpDeviceWiring. Min/max controls are used only
// without value names; with value names, the normal value is used unless the record has none.
// Alarm limits are copied only for telemetry.
void applyControl(TParameter *p, const NpControlParameterInfo &c, bool telemetry)
{
    if (!NpParameterFactory::isControllable(p))
        return;
    NpControlSettings s;
    s.valueControl = c.controlled;
    s.autoupdate = c.autoupdate;
    s.severity = NpParameterFactory::severityCode(c.severity);
    if (!p->hasAliases()) {
        // A limit named by a <min>/<max> element is linked once the block is complete.
        if (c.minIsValue && !c.minControl.isEmpty())
            s.minControl = c.minControl;
        if (c.maxIsValue && !c.maxControl.isEmpty())
            s.maxControl = c.maxControl;
    } else if (!c.noNormal) {
        s.normal = c.normal;
    }
    if (telemetry) {
        if (!c.minLimit.isEmpty())
            s.minLimit = c.minLimit;
        if (!c.maxLimit.isEmpty())
            s.maxLimit = c.maxLimit;
    }
    NpDeviceWiring::applyControlSettings(p, s);
}
} // namespace

// The first record with a non-zero index wins, checked in the order telemetry, settable, unit,
// operation. With all four indexes at 0 the result is null.
QSharedPointer<AParameter> NpParameterFactory::make(const NpParameterInfoHolder &holder)
{
    if (holder.tInfo.index != 0)
        return makeTelemetry(holder.tInfo);
    if (holder.mInfo.index != 0)
        return makeSettable(holder.mInfo);
    if (holder.uInfo.index != 0)
        return makeUnit(holder.uInfo);
    if (holder.oInfo.index != 0)
        return makeOperation(holder.oInfo);
    return QSharedPointer<AParameter>();
}

// Only telemetry and settable records have work here. A parameter whose class does not match its
// record is left untouched. Example: a settable text record with read length 32 gets the input
// property maxLength::32.
void NpParameterFactory::finish(AParameter *parameter, const NpParameterInfoHolder &holder)
{
    if (holder.tInfo.index != 0) {
        if (TParameter *t = qobject_cast<TParameter *>(parameter))
            applyControl(t, holder.tInfo, true);
    } else if (holder.mInfo.index != 0) {
        NpMParameter *m = qobject_cast<NpMParameter *>(parameter);
        if (!m)
            return;
        applyControl(m, holder.mInfo, false);
        if (holder.mInfo.formatCode == TextFormat)
            m->setInputProperties(
                QStringList() << QStringLiteral("maxLength::") + QString::number(holder.mInfo.readInfo.length));
    }
}

// Type 2 is always controllable, and without value names only types 0 and 1 are. With value names,
// exactly two visible names forming an on/off pair in either order make it uncontrollable; any
// other number of names keeps it controllable.
bool NpParameterFactory::isControllable(const TParameter *p)
{
    const int type = p->type();
    if (type == 2)
        return true;
    if (!p->hasAliases())
        return type == 0 || type == 1;
    const QStringList texts = p->visibleAliases().values();
    if (texts.size() != 2)
        return true;
    const bool onOff = (isOnWord(texts.at(0)) && isOffWord(texts.at(1)))
        || (isOnWord(texts.at(1)) && isOffWord(texts.at(0)));
    return !onOff;
}

// Example: "alert" gives 3, while "Alert" or an empty word gives 1.
int NpParameterFactory::severityCode(const QString &word)
{
    for (const SeverityWord &s : SeverityWords) {
        if (word == QLatin1String(s.word))
            return s.code;
    }
    return 1;
}

} // namespace network
} // namespace np
