/*
 * Implements the shared part of a device module: online and alarm flags, lookup of a parameter by
 * id, filtering of the autoupdate list, and slots driven by the parameters' signals. Subclasses
 * supply the parameters through parameters(). isOnline and setOnline both write the online flag,
 * and setOnline also passes the new state to every parameter's responded mark.
 */
#include "model/ablock.h"

#include "foundation/logsystem.h"
#include "model/aparameter.h"
#include "model/tparameter.h"

namespace qel_core {
namespace network {

ABlock::ABlock(QObject *parent)
    : RequestSender(parent)
{
    // Starts offline and without alarm until a parameter responds or setOnline is called.
    registerReasonType();
    m_flags.setFlag(BlockOnlineFlag, false);
    m_flags.setFlag(BlockAvaryFlag, false);
}

ABlock::~ABlock()
{
    m_autoupdateList.clear();
}

bool ABlock::avary() const
{
    return m_flags.testFlag(BlockAvaryFlag);
}

bool ABlock::isOnline() const
{
    bool online = false;
    const QList<QSharedPointer<AParameter>> all = parameters();
    for (const QSharedPointer<AParameter> &p : all) {
        if (p && p->isResponded()) {
            online = true;
            break;
        }
    }
    if (!online)
        return m_flags.testFlag(BlockOnlineFlag);
    // m_flags is mutable, so this const method can store the raised state; it never lowers it.
    m_flags.setFlag(BlockOnlineFlag, true);
    return true;
}

QSharedPointer<AParameter> ABlock::parameter(int id) const
{
    const QList<QSharedPointer<AParameter>> all = parameters();
    for (const QSharedPointer<AParameter> &p : all) {
        if (p && p->id() == id)
            return p;
    }
    return QSharedPointer<AParameter>();
}

QList<QSharedPointer<AParameter>> ABlock::autoupdateParameters(bool all) const
{
    QList<QSharedPointer<AParameter>> out;
    // An offline block gives an empty list unless all is set.
    if (!all && !isOnline())
        return out;
    for (const QSharedPointer<AParameter> &p : m_autoupdateList) {
        if (p && p->isVisible())
            out << p;
    }
    return out;
}

QByteArray ABlock::hash() const
{
    return m_hash;
}

const ValueControlConfig &ABlock::config() const
{
    return m_config;
}

void ABlock::setHash(const QByteArray &hash)
{
    m_hash = hash;
}

QList<QSharedPointer<AParameter>> &ABlock::autoupdateList()
{
    return m_autoupdateList;
}

FlagStorage &ABlock::flags()
{
    return m_flags;
}

void ABlock::onParameterModified() { }

void ABlock::onParameterResponsed(bool good)
{
    auto *p = qobject_cast<AParameter *>(sender());
    if (!p)
        return;
    const int mode = p->accessMode();
    if (mode != OperationAccess && mode != 5)
        p->setResponded(good);
}

void ABlock::onParameterUpdated()
{
    // Only telemetry parameter senders are checked against the value control config; other senders
    // are ignored.
    if (auto *p = qobject_cast<TParameter *>(sender()))
        m_config.check(p);
}

void ABlock::setOnline(bool online)
{
    // An unchanged state returns early, so nothing is logged and no parameter's responded mark is
    // touched.
    if (m_flags.testFlag(BlockOnlineFlag) == online)
        return;
    LogSystem::instance()->debug(QStringLiteral("ABlock::setOnline"),
        QStringLiteral("Block changes device online status=")
            + (online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")) + QStringLiteral(". block=")
            + name());
    m_flags.setFlag(BlockOnlineFlag, online);
    const QList<QSharedPointer<AParameter>> all = parameters();
    for (const QSharedPointer<AParameter> &p : all) {
        if (p)
            p->setResponded(online);
    }
}

} // namespace network
} // namespace qel_core
