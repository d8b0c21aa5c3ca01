#pragma once

#include "mib/mibbuilder.h"

// The agent's MIB: the 40 objects of the seven static items under the enterprise base, the
// dynamic device table among them. main keeps one for the whole run.
class ArmStaticMibBuilder : public MibBuilder
{
public:
    ArmStaticMibBuilder();
    ~ArmStaticMibBuilder() override;

protected:
    void buildOwn() override;
};
