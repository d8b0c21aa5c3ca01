/*
 * Base for operations: the value shown is the stored display name, and process requests the
 * operation and then signals an update.
 */
#include "model/oparameter.h"

namespace qel_core {
namespace network {

OParameter::OParameter(QObject* parent)
    : AParameter(parent)
{
}

OParameter::~OParameter() = default;

int OParameter::parameterKind() const
{
    return OperationKind;
}

int OParameter::accessMode() const
{
    return OperationAccess;
}

QString OParameter::displayValue(const QVariant& value) const
{
    Q_UNUSED(value);
    return storedDisplayName();
}

void OParameter::process()
{
    emit updateParameter(0);
    emit updated();
}

} // namespace network
} // namespace qel_core
