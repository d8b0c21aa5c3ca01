/*
 * An operation parameter whose only state is its write info and the command bytes parsed from it.
 * Value and argument are both the normalised command text, setValue, setArgument and setReadInfo
 * are ignored, and answers are never taken. onUpdateNext reports success at once without any
 * request.
 */
#include "model/npoparameter.h"

#include <QStringList>

namespace np {
namespace network {

NpOParameter::NpOParameter(QObject* parent)
    : OParameter(parent)
{
}

NpOParameter::~NpOParameter() = default;

QVariant NpOParameter::value(bool scaled) const
{
    Q_UNUSED(scaled);
    return argument();
}

void NpOParameter::setValue(const QVariant& value)
{
    Q_UNUSED(value);
}

QString NpOParameter::protocol() const
{
    return QStringLiteral("NP");
}

QString NpOParameter::title() const
{
    return name();
}

void NpOParameter::setArgument(const QVariant& argument)
{
    Q_UNUSED(argument);
}

QVariant NpOParameter::argument() const
{
    return QVariant(m_writeInfo.command);
}

bool NpOParameter::setResponse(const QByteArray& reply)
{
    Q_UNUSED(reply);
    return false;
}

void NpOParameter::setReadInfo(const NpReadInfo& info)
{
    Q_UNUSED(info);
}

void NpOParameter::setWriteInfo(const NpWriteInfo& info)
{
    m_writeInfo = info;
    // Each field is parsed with base 0 (decimal, 0x hex, leading-0 octal) and kept as its low
    // byte, with junk giving 0. For example, "1,0x10,abc" becomes bytes 01 10 00 with the text
    // "0x1,0x10,0x0", and an empty command yields one zero byte.
    const QStringList parts = info.command.split(QLatin1Char(','), Qt::KeepEmptyParts);
    m_commandBytes = QByteArray(parts.size(), '\0');
    QString text;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        int b = parts.at(i).toInt(&ok, 0);
        if (!ok)
            b = 0;
        const quint8 low = quint8(b & 0xFF);
        m_commandBytes[i] = char(low);
        text += QStringLiteral("0x") + QString::number(low, 16);
        if (i + 1 < parts.size())
            text += QLatin1Char(',');
    }
    m_writeInfo.command = text;
}

NpReadInfo NpOParameter::readInfo() const
{
    return NpReadInfo();
}

NpWriteInfo NpOParameter::writeInfo() const
{
    return m_writeInfo;
}

QByteArray NpOParameter::header() const
{
    return m_writeInfo.command.toLatin1();
}

QByteArray NpOParameter::commandBytes() const
{
    return m_commandBytes;
}

void NpOParameter::onUpdateNext(quint8 priority)
{
    Q_UNUSED(priority);
    // No request is sent; the update counts as answered at once.
    emit responsed(true);
}

} // namespace network
} // namespace np
