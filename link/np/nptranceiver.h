#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include "link/np/npcontrolinfo.h"
#include "link/np/npdataconverter.h"
#include "link/np/nppacket.h"
#include "link/np/npqueue.h"
#include "link/np/npqueueitem.h"
#include "link/ports/serialportunit.h"
#include "link/transport_facade/transportmessage.h"

class QTimer;

// The NP link engine of one captured port. Requests wait in one NpQueue per destination
// network address (one request in flight per destination); frames leave one at a time after
// their delay; received bytes are cut into frames, checked, decoded and matched to the
// request in flight of their source address. Every request is answered exactly once: with the
// answer frame (0), no answer after all tries (1) or refused (2). Frames that answer nothing
// leave under id 0. Also runs the confirmed-frame exchange (short frames C1..C5), the traffic
// monitor and the transit mode.
//
// The transceiver lives in its port unit's thread; every slot runs there. Other threads reach
// it only through queued invocations (toQueue, onClear, setTransitMode, the filter slots), so
// requests and clears are handled in the order they were issued.
class NpTranceiver : public QObject
{
    Q_OBJECT
public:
    // Which program carries the transceiver: the agent queues, codes and answers. The updater
    // writes at once and hands every checked frame up. The tool writes at once, keeps one request
    // in flight, matches the next checked frame with the request's command byte and reports a
    // missing answer once, without retrying. Neither of the two codes or delays a frame.
    enum Form
    {
        AgentForm,
        UpdaterForm,
        ToolForm
    };
    Q_ENUM(Form)

    // States of the confirmed-frame exchange.
    enum SureState
    {
        SureIdle = 0,
        SurePeerAnnounced = 1,
        SureAnnounced = 2,
        SureFrameSent = 3
    };

    static constexpr int sureTimeoutMs = 1000;
    static constexpr int readIntervalMs = 1;
    // Largest content the 5-bit length field can carry on the wire.
    static constexpr int maxWireContentLength = 31;
    // Received bytes kept at most; older bytes are dropped beyond it.
    static constexpr int rxBufferLimit = 64 * 1024;
    static constexpr int trafficGapLimitMs = 20000;

    static QByteArray shortFrame(quint8 code); // 30, code, code ^ 0x7F
    static const QByteArray C1;
    static const QByteArray C2;
    static const QByteArray C3;
    static const QByteArray C4;
    static const QByteArray C5;

    Q_INVOKABLE explicit NpTranceiver(SerialPortUnit *unit, QObject *parent = nullptr);
    NpTranceiver(SerialPortUnit *unit, Form form, QObject *parent = nullptr);
    ~NpTranceiver() override;

    Form form() const;
    // Starts the read poll in the port's thread.
    void startReadTimer();
    // Waits (any thread) until nothing waits to be written, at most ms (in 100 ms steps).
    void waitForEmptyQueue(int milliseconds);
    void removeQueue(quint8 destination);
    QPointer<SerialPortUnit> portUnit() const;

    // Looks for tests and diagnostics; call in the port's thread.
    int sureState() const;
    bool transitMode() const;
    QStringList trafficFilters() const;
    int queueCount() const;
    int mainQueueSize() const;
    int rxBufferSize() const;
    int sendTimerInterval() const;

signals:
    void responsed(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);
    void toTrafficMonitor(
        qint64 gapMs, bool sent, QString address, QString text, QByteArray data, QString portName);
    void toQueue(
        NpControlInfo controlInfo, NpPacket packet, qel_core::transport_facade::TransportMessageId id);
    void transitDataReceived(QByteArray data);
    void destroying();

public slots:
    void onCheckTimeout();
    void onClear(quint8 destination, quint8 minimumPriority);
    void onClear(quint8 destination);
    void onReadTimer();
    void setTrafficFilters(QStringList filters);
    void removeTrafficFilters(QStringList filters);
    void dropFilters();
    void setTransitMode(bool on);
    void onSendTransitData(QByteArray data);
    void onWrite(
        NpControlInfo controlInfo, NpPacket packet, qel_core::transport_facade::TransportMessageId id);
    void onDestroyedSPU();
    void onSureTimer();
    void onTrySendNextForMainQueue();

private:
    struct Answer
    {
        NpQueueItemPointer item;
        int result;
    };

    void init(SerialPortUnit *unit);
    qel_core::transport_facade::TransportMessageSharedPointer composeAnswer(
        const NpControlInfo &ci, const NpPacket &packet) const;
    void answer(const NpQueueItemPointer &item, int result, const NpPacket &packet);
    void answer(const NpQueueItemPointer &item, int result);
    void emitAnswers(const QList<Answer> &answers);
    void answerAtOnce(const NpControlInfo &ci, const NpPacket &packet,
        qel_core::transport_facade::TransportMessageId id, int result);

    NpQueue *queueFor(quint8 destination) const;
    void moveNextToMainQueue(NpQueue *queue);
    void scheduleSend();
    void writeItem(const NpQueueItemPointer &item, bool code);
    int writeToPort(const QByteArray &bytes);
    void removeFromMainQueue(const NpQueueItemPointer &item);
    void abandonSureExchange();
    void sureFailed();

    QByteArray extractFrame();
    void dispatchFrame(const QByteArray &frame);
    void processFrame(const QByteArray &frame);
    void deliverUnsolicited(const NpPacket &packet);
    void onSureAnnounced();
    void onSureRefused();
    void onSureReady();
    void onSureAccepted();
    void onSureRejected();
    void sendShortFrame(const QByteArray &frame);

    // Updater and tool forms.
    bool fitsLengthField(const NpPacket &packet) const;
    void writeUpdaterFrame(NpPacket packet);
    void sendToolRequest(
        const NpControlInfo &controlInfo, NpPacket packet, qel_core::transport_facade::TransportMessageId id);
    void checkToolTimeout();
    void dropToolRequest();
    void clearToolRequest(quint8 destination);
    void dispatchToolFrame(const QByteArray &frame);
    void respond(NpControlInfo controlInfo, const NpPacket &packet,
        qel_core::transport_facade::TransportMessageId id, int result);
    // The next frame whose check bytes hold; a bad one loses only its start byte.
    QByteArray extractCheckedFrame();

    void toTraffic(bool sent, const QString &address, const QString &text, const QByteArray &data);
    QString portFullName() const;
    NpPacket encodePacket(const NpPacket &packet) const;
    NpPacket decodePacket(const NpPacket &packet) const;

    const Form m_form;
    QPointer<SerialPortUnit> m_port;
    QByteArray m_rxBuffer;
    qint64 m_droppedBytes = 0; // received bytes dropped since the last log line
    qint64 m_lastDropLogMs = -1000000;
    mutable QMutex m_mutex;
    QMap<quint8, NpQueue *> m_queues;
    QStringList m_trafficFilters;
    QDateTime m_lastTrafficTime;
    QSharedPointer<np::data_convertion::NpDataConverter> m_converter;
    QList<NpQueueItemPointer> m_mainQueue;
    QAtomicInt m_mainQueueSize {0};
    int m_sureState = SureIdle;
    QTimer *m_sureTimer = nullptr;
    QTimer *m_readTimer = nullptr;
    QTimer *m_sendTimer = nullptr;
    QWeakPointer<NpQueueItem> m_sendArmedFor; // the head the running send shot is for
    bool m_transitMode = false;
    QString m_portName;
    NpQueueItemPointer m_toolRequest; // the tool form's one request in flight
};
