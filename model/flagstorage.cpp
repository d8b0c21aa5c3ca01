/*
 * Holds 32 flag bits in one atomic word: setFlag changes a bit with an ordered read-modify-write,
 * and reads use acquire loads.
 */
#include "model/flagstorage.h"

FlagStorage::FlagStorage(const FlagStorage& other)
    : m_word(other.word())
{
}

FlagStorage& FlagStorage::operator=(const FlagStorage& other)
{
    m_word.storeRelease(other.word());
    return *this;
}

FlagStorage::~FlagStorage() = default;

bool FlagStorage::setFlag(int bit, bool on)
{
    if (bit < 0 || bit >= 32)
        return false;
    const quint32 mask = quint32(1) << bit;
    // The old word gives the bit's earlier state, so setting bit 2 on 0b0100 returns true.
    const quint32 before = on ? m_word.fetchAndOrOrdered(mask) : m_word.fetchAndAndOrdered(~mask);
    return (before & mask) != 0;
}

bool FlagStorage::testFlag(int bit) const
{
    if (bit < 0 || bit >= 32)
        return false;
    return (m_word.loadAcquire() & (quint32(1) << bit)) != 0;
}

quint32 FlagStorage::word() const
{
    return m_word.loadAcquire();
}
