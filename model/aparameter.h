#pragma once

#include "link/transport_facade/requestsender.h"
#include "model/codec/basicdatatype.h"
#include "model/flagstorage.h"
#include "model/reasontype.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace qel_core {
namespace network {

class ABlock;

// Bit numbers of the parameter flags, shared by every parameter class.
enum ParameterFlag : int {
    AvaryFlag = 0,
    VisibleFlag = 1,
    IgnoreAvaryFlag = 2,
    RespondedFlag = 3,
    RequestedFlag = 4,
    AutoupdateFlag = 5,
    ControlledFlag = 6,
    EnabledFlag = 8,
    ControllableFlag = 31
};

enum ParameterKind : int { TelemetryKind = 1, SettableKind = 2, OperationKind = 3 };

enum AccessMode : int { ReadAccess = 0, ReadWriteAccess = 1, OperationAccess = 2 };

// One named, typed value of a module, or one operation a module can carry out. Lives in the
// map manager's thread; command threads call the getters and some setters directly.
class AParameter : public qel_core::transport_facade::RequestSender
{
    Q_OBJECT
    Q_PROPERTY(bool avary READ avary WRITE setAvary)
    Q_PROPERTY(bool ignore_avary READ ignoreAvary WRITE setIgnoreAvary)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible)
    Q_PROPERTY(bool enabled READ alwaysEnabled WRITE setEnabled)
    Q_PROPERTY(qel_core::network::BasicDataType type READ basicType)
    Q_PROPERTY(QVariant value READ rawValue WRITE setValue)
    Q_PROPERTY(QString dvalue READ currentDisplayValue)
public:
    explicit AParameter(QObject* parent = nullptr);
    ~AParameter() override;

    virtual int parameterKind() const = 0;
    virtual int accessMode() const = 0;
    // The value as display text; an invalid argument stands for the current value.
    virtual QString displayValue(const QVariant& value = QVariant()) const = 0;
    // The current value; `scaled` asks for display units.
    virtual QVariant value(bool scaled) const = 0;
    // Stores a value received from the device.
    virtual void setValue(const QVariant& value) = 0;
    virtual bool ignoreAvary() const;
    virtual QString protocol() const = 0;
    virtual QString title() const = 0;

    QString name() const;
    void setName(const QString& name);
    // The display name, or the name while the display name is empty.
    QString displayName() const;
    void setDisplayName(const QString& displayName);
    int type() const;
    void setType(int type);
    int id() const;
    void setId(int id);

    ABlock* block() const;
    void setBlock(ABlock* block);
    // Hash of the owning block; empty without one.
    QByteArray blockHash() const;

    // In alarm: the raw alarm bit is set and the alarm is not ignored.
    bool avary() const;
    void setAvary(bool avary);
    bool isVisible() const;
    void setVisible(bool visible);
    bool isResponded() const;
    void setResponded(bool responded);
    // Announces the current alarm state again (reason 9) without changing anything.
    void refreshAvary();

    // The value converted to the parameter's type (0, 1, 2); other types and an invalid
    // value are returned unchanged.
    QVariant toTypedValue(const QVariant& value) const;

    bool testFlag(int bit) const { return m_flags.testFlag(bit); }

    // The signals that blocks and devices connect come first: a parameter keeps a table of
    // its connections by signal number, as long as its highest connected signal needs.
signals:
    void parameterStateChanged(ReasonType reason, const QVariant& value);
    void updateParameter(quint8 priority);
    void updated();
    void responsed(bool good);
    void modified();

public slots:
    virtual void onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                                   qel_core::transport_facade::TransportMessageId id);
    virtual void onUpdateNext(quint8 priority) = 0;
    void onUpdateNext();
    virtual void setEnabled(bool enabled);
    virtual void setIgnoreAvary(bool state);

protected:
    QMutex& mutex() const { return m_mutex; }
    FlagStorage& flags() { return m_flags; }
    // The display name as stored (empty when none was set).
    QString storedDisplayName() const;

private:
    bool alwaysEnabled() const { return true; }
    BasicDataType basicType() const { return BasicDataType(type()); }
    QVariant rawValue() const { return value(false); }
    QString currentDisplayValue() const { return displayValue(QVariant()); }

    mutable QMutex m_mutex;
    QString m_displayName;
    QPointer<ABlock> m_block;
    int m_type = OPAQUE;
    FlagStorage m_flags;
    int m_id = 0;
};

} // namespace network
} // namespace qel_core
