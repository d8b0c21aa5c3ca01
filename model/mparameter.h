#pragma once

#include "model/tparameter.h"

#include <QPointer>
#include <QStringList>

namespace qel_core {
namespace network {

// A settable parameter: a telemetry parameter whose value users may change. A new value is
// checked (aliases, IP address form, fixed bounds) and handed on with setNewValue.
class MParameter : public TParameter
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ currentValue WRITE setNewValueNext)
    Q_PROPERTY(QVariant min READ min WRITE setMin)
    Q_PROPERTY(QVariant max READ max WRITE setMax)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QStringList inputProperties READ inputProperties)
public:
    explicit MParameter(QObject* parent = nullptr);
    ~MParameter() override;

    int parameterKind() const override;
    int accessMode() const override;

    bool isEnabled() const;

    // The fixed bound, else the bound parameter's current value, else invalid.
    QVariant min() const;
    QVariant max() const;
    void setMin(const QVariant& min);
    void setMax(const QVariant& max);
    void setMinParameter(AParameter* parameter);
    void setMaxParameter(AParameter* parameter);

    virtual bool isValidValue(const QVariant& value) const;
    virtual bool usesTime() const = 0;
    virtual bool storeSentValue(const QVariant& value) = 0;
    virtual QStringList inputProperties() const;
    virtual bool applyNewValue(const QVariant& value);

signals:
    void setNewValue(QVariant value);

public slots:
    virtual void setNewValueNext(const QVariant& value);
    void setEnabled(bool enabled) override;

protected:
    // The check of the fixed bounds: true while one of them is not set; otherwise the value
    // and both bounds must convert for the type (0, 1, 2) and the value must lie between
    // the smaller and the larger bound. Other types pass.
    bool withinBounds(const QVariant& value, int type) const;

private:
    QVariant currentValue() const { return value(false); }
    // A fixed bound wins over one taken from a parameter; both members are read under the mutex.
    QVariant boundValue(const QVariant& fixedBound, const QPointer<AParameter>& boundParameter) const;

    QVariant m_min;
    QVariant m_max;
    QPointer<AParameter> m_minParameter;
    QPointer<AParameter> m_maxParameter;
};

} // namespace network
} // namespace qel_core
