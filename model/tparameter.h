#pragma once

#include "model/alias.h"
#include "model/aparameter.h"
#include "model/clientreasontype.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSharedPointer>

namespace qel_core {
namespace network {

// A telemetry parameter: a value read from a device, possibly enumerated through display
// aliases, possibly watched by the alarm check with limits of its own or held by another
// parameter of its block (named by a reference). The control values are properties
// ("minC_", "maxC_", "normal_", "severity_", "minCref", "maxCref", "normalref") written
// through the Setter, so a write from a command thread runs in the parameter's thread.
// The own limits and severity, the display and scaling texts of the description
// ("display_format", "precision", "subtractor", "multiplyer") and the last shown value
// ("current_db_value"), which most parameters have, are held by the object and read as
// invalid until set, like dynamic properties, without a copy of each name in every one of the
// model's many parameters; the references and "display_hint", which few have, stay dynamic.
class TParameter : public AParameter
{
    Q_OBJECT
    Q_PROPERTY(QVariant minC_ MEMBER m_minOwn)
    Q_PROPERTY(QVariant maxC_ MEMBER m_maxOwn)
    Q_PROPERTY(QVariant normal_ MEMBER m_normalOwn)
    Q_PROPERTY(QVariant severity_ MEMBER m_severityOwn)
    Q_PROPERTY(QVariant display_format MEMBER m_displayFormat)
    Q_PROPERTY(QVariant precision MEMBER m_precision)
    Q_PROPERTY(QVariant subtractor MEMBER m_subtractor)
    Q_PROPERTY(QVariant multiplyer MEMBER m_multiplyer)
    Q_PROPERTY(QVariant current_db_value MEMBER m_shownValue)
    Q_PROPERTY(bool requested READ isRequested WRITE setRequested)
    Q_PROPERTY(bool autoupdate READ isAutoupdate WRITE setAutoupdate)
    Q_PROPERTY(bool controlled READ isControlled WRITE setValueControl)
    Q_PROPERTY(QVariant minC READ minC WRITE setMinControl)
    Q_PROPERTY(QVariant maxC READ maxC WRITE setMaxControl)
    Q_PROPERTY(QVariant normal READ normal WRITE setNormal)
    Q_PROPERTY(QVariant severity READ severity WRITE setAvaryType)
    Q_PROPERTY(QString units READ units)
    Q_PROPERTY(QString dalias READ dalias)
public:
    explicit TParameter(QObject* parent = nullptr);
    ~TParameter() override;

    int parameterKind() const override;
    int accessMode() const override;
    QString displayValue(const QVariant& value = QVariant()) const override;

    virtual void setControllable(bool on);
    virtual void setRequested(bool on);
    // The type by which the alarm check compares the scaled value with the limits: type()
    // here; a parameter whose scaled value is a real number answers 2.
    virtual int controlType() const;

    bool isRequested() const;
    bool isAutoupdate() const;
    bool isControlled() const;
    bool isControllable() const;

    bool hasAliases() const;
    // Stores a copy of the alias under the value; an existing key is kept and logged.
    void addAlias(int value, const Alias& alias);
    // Takes an equal alias table that another parameter holds, if one does: parameters made
    // from one description then share one table, which a parameter copies when it changes it.
    void shareAliases();
    // Value and text of the visible aliases (visibleAliases) or of all (aliases), by value.
    QMap<int, QString> visibleAliases() const;
    QMap<int, QString> aliases() const;
    // The alias of a value; false when the table has none.
    bool aliasOf(int value, Alias& alias) const;

    QString units() const;
    void setUnits(const QString& units);
    QString dalias() const;
    void setDalias(const QString& dalias);

    // The control limits, own or read from the referenced parameter of the block.
    QVariant minC() const;
    QVariant maxC() const;
    QVariant normal() const;
    QVariant severity() const;

    // Whether a reference names a settable parameter (true when it names none).
    bool isMinControlRefSettable() const;
    bool isMaxControlRefSettable() const;
    bool isNormalRefSettable() const;

signals:
    // Declared for reports of a parameter; no parameter emits it, so nothing is connected to it.
    void makeClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);

public slots:
    void onUpdateNext(quint8 priority) override;
    void onUpdateNext() { AParameter::onUpdateNext(); }
    void setMaxControl(const QVariant& value);
    void setMinControl(const QVariant& value);
    void setNormal(const QVariant& value);
    void setAvaryType(const QVariant& value);
    void setMaxControlRef(const QString& name);
    void setMinControlRef(const QString& name);
    void setNormalRef(const QString& name);
    void setAutoupdate(bool on);
    void setValueControl(bool on);

private:
    QVariant readLimit(const char* reference, const char* own) const;
    void writeLimit(const char* reference, const char* own, const QVariant& value);
    void writeReference(const char* reference, const QString& name);
    bool referenceSettable(const char* reference) const;
    QSharedPointer<AParameter> referenced(const char* reference) const;

    QString m_dalias;
    QString m_units;
    QHash<int, Alias> m_aliases;
    QVariant m_minOwn;
    QVariant m_maxOwn;
    QVariant m_normalOwn;
    QVariant m_severityOwn;
    QVariant m_displayFormat;
    QVariant m_precision;
    QVariant m_subtractor;
    QVariant m_multiplyer;
    QVariant m_shownValue;
};

} // namespace network
} // namespace qel_core
