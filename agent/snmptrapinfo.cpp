/*
 * Out-of-line default constructor and virtual destructor of the trap record base.
 */
#include "agent/snmptrapinfo.h"

SnmpTrapInfo::SnmpTrapInfo() = default;

SnmpTrapInfo::~SnmpTrapInfo() = default;
