#pragma once

// The trap destinations in the settings changed and must be handed to the SNMP agent again;
// may be called from any thread.
class ITrapAddressUpdater
{
public:
    virtual ~ITrapAddressUpdater() = default;
    virtual void updateTrapAddresses() = 0;
};
