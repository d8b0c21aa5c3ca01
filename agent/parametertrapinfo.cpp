/*
 * Out-of-line default constructor and virtual destructor of the parameter record.
 */
#include "agent/parametertrapinfo.h"

ParameterTrapInfo::ParameterTrapInfo() = default;

ParameterTrapInfo::~ParameterTrapInfo() = default;
