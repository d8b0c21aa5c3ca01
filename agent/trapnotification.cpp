/*
 * Out-of-line defaulted members: copying copies oid, value and syntax member by member.
 */
#include "agent/trapnotification.h"

TrapNotification::TrapNotification() = default;

TrapNotification::TrapNotification(const TrapNotification& other) = default;

TrapNotification& TrapNotification::operator=(const TrapNotification& other) = default;

TrapNotification::~TrapNotification() = default;
