/*
 * Declares an in-memory settable parameter that adds a property list and an optional target object
 * to MParameter.
 */
#pragma once

#include "model/mparameter.h"

#include <QPointer>
#include <QStringList>

namespace qel_core {
namespace network {

// A settable parameter whose value the system keeps itself instead of a device.
class UnitParam : public MParameter
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit UnitParam(QObject* parent = nullptr);
    ~UnitParam() override;

    // Ignores scaled; the kept value is never scaled.
    QVariant value(bool scaled) const override;
    void setValue(const QVariant& value) override;
    QString protocol() const override;
    QString title() const override;

    // True while a target is set and not yet destroyed.
    bool usesTime() const override;
    bool storeSentValue(const QVariant& value) override;
    bool applyNewValue(const QVariant& value) override;

    virtual QStringList propertyList() const;
    void setPropertyList(const QStringList& list);
    void setTarget(QObject* target);

public slots:
    void setNewValueNext(const QVariant& value) override;
    void onUpdateNext(quint8 priority) override;

private:
    QVariant m_value;
    QStringList m_propertyList;
    // A QPointer, so it turns null when the target object is destroyed.
    QPointer<QObject> m_target;
};

} // namespace network
} // namespace qel_core
