/*
 * Out-of-line constructor and destructor of the abstract port factory; neither does more than
 * QObject's.
 */
#include "link/ports/portfactory.h"

PortFactory::PortFactory(QObject* parent)
    : QObject(parent)
{
}

PortFactory::~PortFactory() = default;
