/*
 * Sends one NetworkSettingsUpdate request carrying either a static address block or a DHCP flag,
 * and turns the updater's answer into a coloured log line. The send slots record the mode and
 * search flag, and then onReceivedNpPacket filters incoming packets. Anything before a send, or
 * with another command, is dropped; an answer goes to onAnswer, and a missing answer leads to a
 * search copy or a resend. Each stop goes through stopProcess, which returns the mode to Idle so
 * that late packets are ignored, and then calls finishStop.
 */
#include "loader_tool/networksetterprocessor.h"

#include "link/ports/threadsleeper.h"
#include "updater/nptransportadapter.h"

namespace {

// The request ends the updater's exchange; the updater then answers a resend for another 3000 ms
// only, so the request is resent sooner, in search mode and after a software task alike.
constexpr int answerSeconds = 1;
// A static change takes the device's network down for a moment before success is shown.
constexpr int staticSuccessDelayMs = 3500;

const QString taskName = QStringLiteral("Установка сетевых настроек");

struct AnswerLine
{
    quint8 code;
    const char16_t *text;
    Qt::GlobalColor colour;
    bool forDhcp; // false: a DHCP request ignores this code
};

// A code that is absent from this table matches no line, so onAnswer logs nothing and the task
// keeps running.
const AnswerLine answerLines[] = {
    {NoError, u"Сетевые настройки успешно установлены", Qt::darkGreen, true},
    {AddressError, u"Ошибка вылидации сетевых настроек на устройстве.", Qt::red, false},
    {PacketSizeError, u"Ошибка установки сетевых настроек. Невалидная длина пакета.", Qt::red, true},
    {InvalidOperation, u"Ошибка установки сетевых настроек. Устройство занято.", Qt::red, true},
    {WriteError, u"Ошибка записи сетевых настроек в устройство.", Qt::red, true},
};

} // namespace

int NetworkSetterProcessor::type() const
{
    // Matches the type number that ProcessesManager::createProcessor uses to build this task.
    return 2;
}

QString NetworkSetterProcessor::name() const
{
    return taskName;
}

int NetworkSetterProcessor::prefixLength(const QHostAddress &netmask)
{
    int prefix = 0;
    for (quint32 mask = netmask.toIPv4Address(); mask != 0; mask <<= 1)
        ++prefix;
    return prefix;
}

QByteArray NetworkSetterProcessor::staticData(
    const QHostAddress &ip, const QHostAddress &netmask, const QHostAddress &gateway, bool resetSettings)
{
    // Nine bytes, or ten with the reset flag; the mask travels as one byte holding its prefix
    // length, not as four address bytes.
    QByteArray data;
    appendBigEndian32(data, ip.toIPv4Address());
    appendBigEndian32(data, gateway.toIPv4Address());
    data.append(char(prefixLength(netmask)));
    if (resetSettings)
        data.append(char(1));
    return data;
}

void NetworkSetterProcessor::sendDhcpNetworkSettings(bool resetSettings, bool search)
{
    log(QStringLiteral("Установка сетевых настроек. Старт установки опции DHCP."), false, Qt::black);
    // The DHCP request carries no address: its payload is empty, or the single byte 1 when the
    // settings are also to be reset.
    send(resetSettings ? QByteArray(1, char(1)) : QByteArray(), DhcpSent, search);
}

void NetworkSetterProcessor::sendNetworkSettings(const QHostAddress &ip, const QHostAddress &netmask,
    const QHostAddress &gateway, bool resetSettings, bool search)
{
    log(QStringLiteral("Установка сетевых настроек."), false, Qt::black);
    send(staticData(ip, netmask, gateway, resetSettings), StaticSent, search);
}

void NetworkSetterProcessor::send(const QByteArray &data, Mode mode, bool search)
{
    m_search = search;
    UpdaterPacket request;
    request.setCommand(NetworkSettingsUpdate);
    request.setData(data);
    // Set before the packet goes out; while the mode is Idle, onReceivedNpPacket treats every
    // packet as stray.
    m_mode = mode;
    NpTransportAdapter::instance()->onSendNpPacket(request, answerSeconds);
    // Search mode reports 0; otherwise 50 is reported together with the task name.
    if (search)
        emit updateProgress(QStringLiteral("Подождите. Идет поиск устройства."), 0);
    else
        emit updateProgress(taskName, 50);
}

void NetworkSetterProcessor::onReceivedNpPacket(const NpPacket &packet, bool answered)
{
    if (m_mode == Idle)
        return;
    const UpdaterPacket answer(packet);
    if (answer.command() != NetworkSettingsUpdate)
        return;
    // When answered is false, search mode asks the adapter for another search copy. Otherwise it
    // asks for a resend, and a refused resend ends the task with an error.
    if (answered) {
        onAnswer(answer);
        return;
    }
    if (m_search) {
        NpTransportAdapter::instance()->onSendSearchCopy();
        return;
    }
    if (!NpTransportAdapter::instance()->onSendLastNpPacket()) {
        log(QStringLiteral("Ошибка установки сетевых настроек. Устройство не отвечает."), true, Qt::red);
        stopProcess();
    }
}

void NetworkSetterProcessor::onAnswer(const UpdaterPacket &answer)
{
    for (const AnswerLine &line : answerLines) {
        if (line.code != answer.errorCode())
            continue;
        // AddressError, whose line has forDhcp false, is ignored for a DHCP request, which leaves
        // the task running.
        if (m_mode == DhcpSent && !line.forDhcp)
            return;
        // Only a static success waits 3.5 s before logging; the sleep blocks the task's own
        // thread, not the GUI.
        if (line.code == NoError && m_mode == StaticSent)
            ThreadSleeper::msleep(staticSuccessDelayMs);
        log(QString::fromUtf16(line.text), false, line.colour);
        stopProcess();
        return;
    }
}

void NetworkSetterProcessor::stopProcess()
{
    // Set to Idle first, so packets still queued for this object are dropped from now on.
    m_mode = Idle;
    finishStop();
}
