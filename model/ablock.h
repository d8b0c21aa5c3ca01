#pragma once

#include "link/transport_facade/requestsender.h"
#include "model/flagstorage.h"
#include "model/valuecontrolconfig.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

namespace qel_core {
namespace network {

class AParameter;

// Bit numbers of the block flags.
enum BlockFlag : int
{
    BlockOnlineFlag = 0,
    BlockAvaryFlag = 1
};

// One module of a device, holding the module's parameters: its online and alarm state, the
// alarm check of its telemetry parameters, the hash by which it is found and the list of its
// parameters whose autoupdate is on. Lives in its device's thread and has no lock.
class ABlock : public qel_core::transport_facade::RequestSender
{
    Q_OBJECT
    Q_PROPERTY(qint32 id READ id)
    Q_PROPERTY(bool avary READ avary)
    Q_PROPERTY(bool online READ isOnline WRITE setOnline)
public:
    explicit ABlock(QObject *parent = nullptr);
    ~ABlock() override;

    virtual int id() const = 0;
    virtual int version() const = 0;
    virtual int identifierField() const = 0;
    virtual QString name() const = 0;
    virtual bool avary() const;
    // Online when a parameter has responded; the recomputation can raise the stored state
    // but never clears it (only setOnline(false) does).
    virtual bool isOnline() const;
    virtual QSharedPointer<AParameter> parameterByName(const QString &name) const = 0;
    virtual QList<QSharedPointer<AParameter>> parameters() const = 0;

    // The first parameter whose id equals `id`.
    QSharedPointer<AParameter> parameter(int id) const;
    // The visible parameters of the autoupdate list, when `all` or the block is online.
    QList<QSharedPointer<AParameter>> autoupdateParameters(bool all) const;

    QByteArray hash() const;
    const ValueControlConfig &config() const;

signals:
    void avaryChanged();
    void updateOnline();

public:
    // Called by a parameter of the block whose control switch changed (in place of a
    // connection from each parameter); does nothing here.
    virtual void onParameterModified();

public slots:
    virtual void onParameterResponsed(bool good);
    virtual void onParameterUpdated();
    virtual void setOnline(bool online);

protected:
    void setHash(const QByteArray &hash);
    QList<QSharedPointer<AParameter>> &autoupdateList();
    FlagStorage &flags();

private:
    ValueControlConfig m_config;
    QByteArray m_hash;
    QList<QSharedPointer<AParameter>> m_autoupdateList;
    mutable FlagStorage m_flags;
};

} // namespace network
} // namespace qel_core
