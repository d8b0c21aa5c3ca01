/*
 * Construction of entries; a copy takes only the OID and gets its own unlocked lock.
 */
#include "snmp/snmpmibentry.h"

SnmpMibEntry::SnmpMibEntry(const SnmpOid& oid) : m_oid(oid) {}

SnmpMibEntry::SnmpMibEntry(const SnmpMibEntry& other) : m_oid(other.m_oid) {}

SnmpMibEntry::~SnmpMibEntry() = default;
