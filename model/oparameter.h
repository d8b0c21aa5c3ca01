#pragma once

#include "model/aparameter.h"

namespace qel_core {
namespace network {

// An operation: a command a module can be told to carry out. It has no value of its own.
class OParameter : public AParameter
{
    Q_OBJECT
public:
    explicit OParameter(QObject* parent = nullptr);
    ~OParameter() override;

    int parameterKind() const override;
    int accessMode() const override;
    // The stored display name, whatever the argument (empty when none was set).
    QString displayValue(const QVariant& value = QVariant()) const override;

    virtual void setArgument(const QVariant& argument) = 0;
    virtual QVariant argument() const = 0;

public slots:
    // Asks the device to carry the operation out with the highest priority.
    void process();
};

} // namespace network
} // namespace qel_core
