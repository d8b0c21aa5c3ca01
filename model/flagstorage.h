#pragma once

#include <QAtomicInteger>

// The 32 flag bits of a model object (parameter, device, block, connector). Several threads
// write bits of one word (the model's thread, command threads), some of them without the
// owner's lock, so every change is one atomic read-modify-write and no bit gets lost.
class FlagStorage
{
public:
    FlagStorage() = default;
    FlagStorage(const FlagStorage& other);
    FlagStorage& operator=(const FlagStorage& other);
    virtual ~FlagStorage();

    // Sets or clears bit number `bit`; bit numbers of 32 and above change nothing. Returns
    // the bit's state before the change (false for bit numbers out of range).
    bool setFlag(int bit, bool on);
    bool testFlag(int bit) const;
    // The whole word.
    quint32 word() const;

private:
    QAtomicInteger<quint32> m_word {0};
};
