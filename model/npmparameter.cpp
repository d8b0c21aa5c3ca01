/*
 * Carries an NP settable parameter through reading and writing. setResponse checks a device reply,
 * keeps its bytes from the read position and decodes them into the stored value. applyNewValue
 * turns a new value into value bytes, from an alias or through the format codec, and buildCommand
 * splices them into the write command before setNewValue emits the bytes. The stored value and the
 * last reply bytes are guarded by the mutex; setFormat must come before setMask, which is ignored
 * for other formats.
 */
#include "model/npmparameter.h"

#include "foundation/logsystem.h"
#include "model/codec/npvaluecodec.h"
#include "model/npscaling.h"

#include <QMutexLocker>

#include <QStringList>

using namespace qel_core::network;

namespace np {
namespace network {

namespace {

// Placeholders in the write command: the value bytes, and the time from the last stored sent
// value, whole or as its high or low byte.
const QString kValue = QStringLiteral("#VALUE");
const QString kTime = QStringLiteral("#TIME");
const QString kTimeHi = QStringLiteral("#TIME_HI");
const QString kTimeLo = QStringLiteral("#TIME_LO");

// A negative code loses its leading 0xFF bytes, from the most significant down to the
// first byte that is not 0xFF: -2 gives 0xFE, -256 and -1 give 0.
quint32 dropLeadingFf(int code)
{
    if (code >= 0)
        return quint32(code);
    quint32 u = quint32(code);
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (((u >> shift) & 0xFFu) != 0xFFu)
            break;
        u &= ~(0xFFu << shift);
    }
    return u;
}

QString hexByte(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

} // namespace

NpMParameter::NpMParameter(QObject* parent)
    : MParameter(parent)
{
}

NpMParameter::~NpMParameter() = default;

QString NpMParameter::displayValue(const QVariant& value) const
{
    // A given valid value, or a non-float parameter without scaling, uses the base text; otherwise
    // the parameter's own stored value is shown through NpScaling, in exponent form when the
    // format or the display_format property asks for "E".
    if (value.isValid() || (type() != FLOAT && !NpScaling::hasScaling(this)))
        return TParameter::displayValue(value);
    const bool exponent = NpValueCodec::isExponentFormat(m_format)
        || property("display_format").toString() == QLatin1String("E");
    return NpScaling::display(this, this->value(false), exponent, precision());
}

QVariant NpMParameter::value(bool scaled) const
{
    QVariant raw;
    {
        // Command threads read the value while the model's thread stores answers.
        QMutexLocker lock(&mutex());
        raw = m_value;
    }
    return scaled ? NpScaling::scaled(this, raw, dataType()) : raw;
}

void NpMParameter::setValue(const QVariant& value)
{
    {
        QMutexLocker lock(&mutex());
        // An update is stored and signalled only when the value or its validity differs from the
        // stored one.
        if (value == m_value && value.isValid() == m_value.isValid())
            return;
        m_value = value;
    }
    // updated is emitted after the lock is released, so a directly connected slot that reads
    // value() does not wait on the same mutex.
    emit updated();
}

QString NpMParameter::protocol() const
{
    return QStringLiteral("NP");
}

QString NpMParameter::title() const
{
    return name();
}

void NpMParameter::setRequested(bool on)
{
    flags().setFlag(RequestedFlag, on);
}

// Aliases and IP addresses are checked as in the base class; other values compare in dataType, so
// with a multiplyer bounds 0 and 10 accept 2.5 as doubles even when the raw type is an integer.
bool NpMParameter::isValidValue(const QVariant& value) const
{
    if (hasAliases()) {
        Alias alias;
        return aliasOf(value.toInt(), alias);
    }
    if (type() == IPADDR)
        return MParameter::isValidValue(value);
    // The bounds are in display units, like the value written.
    return withinBounds(value, dataType());
}

bool NpMParameter::usesTime() const
{
    return m_writeInfo.command.contains(kTime);
}

bool NpMParameter::storeSentValue(const QVariant& value)
{
    // A repeat of the last sent value returns false and leaves it unchanged; the stored value
    // later feeds the #TIME placeholders.
    if (value == m_sentValue && value.isValid() == m_sentValue.isValid())
        return false;
    m_sentValue = value;
    return true;
}

QStringList NpMParameter::inputProperties() const
{
    return m_inputProperties;
}

void NpMParameter::refuse(const QVariant& value, const QString& why) const
{
    LogSystem::instance()->debug(QStringLiteral("NpMParameter::applyNewValue"),
                                 QStringLiteral("Can not set up not valid value=") + value.toString()
                                     + LogSystem::SEPARATOR + why);
}

bool NpMParameter::aliasValueBytes(const QVariant& value, QByteArray& bytes) const
{
    Alias alias;
    if (!aliasOf(value.toInt(), alias))
        return false;
    // An alias command takes priority over the value itself, and with orCurrent the current raw
    // value's bits are added: command 0x04 with current 0x01 gives 0x05.
    const QVariant command = alias.command();
    quint32 k = 0;
    if (command.isValid()) {
        k = dropLeadingFf(command.toInt());
        if (m_writeInfo.orCurrent)
            k |= this->value(false).toUInt();
    } else {
        k = dropLeadingFf(value.toInt());
    }
    bytes.clear();
    // Zero still sends one 0 byte; otherwise bytes go most significant first with leading zero
    // bytes dropped, so 0x0102 gives 0x01, 0x02 and 0xFE gives one byte.
    if (k == 0) {
        bytes.append('\0');
        return true;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char b = char((k >> shift) & 0xFFu);
        if (bytes.isEmpty() && b == 0)
            continue;
        bytes.append(b);
    }
    return true;
}

bool NpMParameter::encodedValueBytes(const QVariant& value, QByteArray& bytes) const
{
    if (!NpValueCodec::canEncode(m_format)) {
        refuse(value, QStringLiteral("the format can not be written: ") + QString::number(m_format));
        return false;
    }
    QVariant raw;
    // The value is scaled by the multiplyer and subtractor properties before encoding, and the
    // encoded width is the read length, so writes use the same size as replies.
    if (!NpValueCodec::scaleForWrite(value, property("multiplyer"), property("subtractor"), raw)) {
        refuse(value, QStringLiteral("the value can not be scaled by the multiplyer and subtractor"));
        return false;
    }
    bool ok = false;
    bytes = NpValueCodec::encodeValue(raw, m_format, m_readInfo.length, &ok);
    if (!ok || bytes.isEmpty()) {
        refuse(value, QStringLiteral("the format can not hold the value: ") + QString::number(m_format));
        return false;
    }
    return true;
}

bool NpMParameter::applyNewValue(const QVariant& value)
{
    QByteArray bytes;
    // Alias values skip the bounds check, since aliasValueBytes already refuses unknown keys;
    // unlike the base class, the emitted value is the finished command bytes.
    if (hasAliases()) {
        if (!aliasValueBytes(value, bytes))
            return false;
    } else {
        if (!isValidValue(value)) {
            refuse(value, QStringLiteral("out of bounds"));
            return false;
        }
        if (!encodedValueBytes(value, bytes))
            return false;
    }
    emit setNewValue(QVariant(buildCommand(bytes)));
    return true;
}

QByteArray NpMParameter::buildCommand(const QByteArray& valueBytes) const
{
    QStringList valueParts;
    for (const char b : valueBytes)
        valueParts << QStringLiteral("0x") + QString::number(quint8(b), 16).toUpper();
    const QString valueText = valueParts.join(QLatin1Char(','));

    QString timeText;
    QString highText;
    QString lowText;
    if (usesTime()) {
        // Only the low 16 bits of the sent value count: 0x1234 gives #TIME "0x1234", #TIME_HI
        // "0x12" and #TIME_LO "0x34".
        const quint32 t = m_sentValue.toUInt() & 0xFFFFu;
        timeText = hexByte(t);
        highText = hexByte(t >> 8);
        lowText = hexByte(t & 0xFFu);
    }

    QString command = m_writeInfo.command;
    command.replace(kValue, valueText);
    // #TIME_HI and #TIME_LO are replaced before #TIME, which is their prefix; replacing #TIME
    // first would leave "_HI" or "_LO" behind.
    if (command.contains(kTimeHi))
        command.replace(kTimeHi, highText);
    if (command.contains(kTimeLo))
        command.replace(kTimeLo, lowText);
    if (command.contains(kTime))
        command.replace(kTime, timeText);

    QByteArray out;
    const QStringList parts = command.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Each comma-separated part becomes one byte, read as hex with an optional minus and 0x: "-1"
    // gives 0xFF, an unreadable part gives 0, and a whole #TIME such as 0x1234 keeps only 0x34.
    for (QString part : parts) {
        bool negative = part.startsWith(QLatin1Char('-'));
        if (negative)
            part.remove(0, 1);
        if (part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            part.remove(0, 2);
        bool ok = false;
        int n = part.toInt(&ok, 16);
        if (!ok)
            n = 0;
        if (negative)
            n = -n;
        out.append(char(n & 0xFF));
    }
    return out;
}

bool NpMParameter::setResponse(const QByteArray& reply)
{
    const QByteArray head = m_readInfo.header;
    const int position = m_readInfo.position;
    const int n = NpValueCodec::valueLength(m_format, m_readInfo.length);
    // The header may stand anywhere in the reply, but the position counts from the reply's start;
    // position 3 with a 2-byte value needs at least 5 bytes.
    const bool usable = (head.isEmpty() || reply.indexOf(head) >= 0) && position >= 0 && n >= 0
        && reply.size() - position >= n;
    if (!usable) {
        emit responsed(false);
        return false;
    }
    const QByteArray bytes = reply.mid(position);
    {
        QMutexLocker lock(&mutex());
        m_lastBytes = bytes;
    }
    setValue(NpValueCodec::decode(bytes, m_format, n, m_mask));
    emit responsed(true);
    return true;
}

void NpMParameter::setReadInfo(const NpReadInfo& info)
{
    m_readInfo = info;
}

void NpMParameter::setWriteInfo(const NpWriteInfo& info)
{
    m_writeInfo = info;
    // Literal parts are rewritten in hex for buildCommand: base 0 reads "16" as 0x10 and "0x1F" as
    // 31, written "0x1f"; placeholders and parenthesised parts stay as given, and an unreadable
    // part becomes "0x0".
    QStringList parts = info.command.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        if (part.startsWith(QLatin1Char('(')) && part.endsWith(QLatin1Char(')')))
            continue;
        if (part.startsWith(QLatin1Char('#')))
            continue;
        bool ok = false;
        int n = part.toInt(&ok, 0);
        if (!ok)
            n = 0;
        part = QStringLiteral("0x") + QString::number(n, 16);
    }
    m_writeInfo.command = parts.join(QLatin1Char(','));
}

NpReadInfo NpMParameter::readInfo() const
{
    return m_readInfo;
}

NpWriteInfo NpMParameter::writeInfo() const
{
    return m_writeInfo;
}

QByteArray NpMParameter::header() const
{
    return m_readInfo.header;
}

void NpMParameter::setFormat(int format)
{
    m_format = format;
}

int NpMParameter::format() const
{
    return m_format;
}

void NpMParameter::setMask(const QString& text)
{
    if (m_format != NpValueCodec::Masked)
        return;
    m_mask = NpScaling::maskFromText(text);
}

quint32 NpMParameter::mask() const
{
    return m_mask;
}

void NpMParameter::setInputProperties(const QStringList& properties)
{
    m_inputProperties = properties;
}

int NpMParameter::controlType() const
{
    return dataType();
}

int NpMParameter::dataType() const
{
    // A multiplyer property makes the parameter a FLOAT whatever its own type, for display, bounds
    // and scaling.
    return property("multiplyer").isValid() ? int(FLOAT) : type();
}

int NpMParameter::precision() const
{
    // An explicit non-zero precision wins; otherwise it is the number of decimals of the
    // multiplyer printed with six significant digits: 0.01 gives 2 and 0.125 gives 3, while 10 or
    // 1e-05, with no point in that text, fall back to 2.
    if (m_precision != 0)
        return m_precision;
    const QVariant multiplyer = property("multiplyer");
    if (!multiplyer.isValid())
        return 2;
    QString text;
    text.setNum(multiplyer.toDouble(), 'g', 6);
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || point == text.size() - 1)
        return 2;
    return text.size() - point - 1;
}

void NpMParameter::setPrecision(int precision)
{
    m_precision = precision;
}

QByteArray NpMParameter::lastBytes() const
{
    QMutexLocker lock(&mutex());
    return m_lastBytes;
}

void NpMParameter::onUpdateNext(quint8 priority)
{
    emit updateParameter(priority);
}

void NpMParameter::setNewValueNext(const QVariant& value)
{
    applyNewValue(value);
}

void NpMParameter::onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                                     qel_core::transport_facade::TransportMessageId id)
{
    Q_UNUSED(message);
    Q_UNUSED(id);
}

} // namespace network
} // namespace np
