#pragma once

#include "model/npreadinfo.h"
#include "model/npwriteinfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace np {
namespace network {

// What the NP device and block need of a parameter in protocol terms. Every NP parameter
// class answers the meta-object cast by the name "NpParam" with this part.
class NpParam
{
public:
    virtual ~NpParam();

    // Takes the payload of an answer to the read request; true when a value was taken.
    virtual bool setResponse(const QByteArray& reply) = 0;
    virtual void setReadInfo(const NpReadInfo& info) = 0;
    virtual void setWriteInfo(const NpWriteInfo& info) = 0;
    virtual NpReadInfo readInfo() const = 0;
    virtual NpWriteInfo writeInfo() const = 0;
    // The bytes by which requests and answers of the parameter are recognised.
    virtual QByteArray header() const = 0;

    // Bit number `bit` of the word (false for bit numbers out of 0..31).
    static bool testBit(int word, int bit);
    // The byte with the bit set or cleared; 0 for bit numbers above 7.
    static quint8 setBit(quint8 byte, int bit, bool on);
    // A number text without its trailing NULs and its superfluous zeros: "007.500" -> "7.5".
    static QString trimNumberText(const QString& text);
};

} // namespace network
} // namespace np

Q_DECLARE_INTERFACE(np::network::NpParam, "NpParam")
