/*
 * Defines the group interface's virtual destructor out of line.
 */
#include "mib/mibbuilderitem.h"

MibBuilderItem::~MibBuilderItem() = default;
