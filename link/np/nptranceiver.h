#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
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
// network address (one request in flight per destination); each frame leaves its own delay after
// it entered the send queue, and never sooner than that delay after the previous frame to the
// same destination, so stations are not held behind each other; received bytes are cut into
// frames, checked, decoded and matched to the request in flight of their source address. The
// port is read when its unit announces bytes (a unit that cannot is polled every millisecond).
// Every request is answered exactly once: with the answer frame (0), no answer after all tries (1)
// or refused (2). Frames that answer nothing leave under id 0. Also runs the confirmed-frame exchange (short frames C1..C5), the traffic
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
    // Poll interval for a unit that does not announce its bytes.
    static constexpr int pollIntervalMs = 1;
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
    // Starts reading the port, in the port's thread: on its announcements, or by polling.
    void startReading();
    // Waits (any thread) until nothing waits to be written, at most ms (in 100 ms steps): no
    // request handed over by toQueue is still on its way into the port's thread, and the send
    // queue is empty.
    void waitForEmptyQueue(int milliseconds);
    void removeQueue(quint8 destination);
    QPointer<SerialPortUnit> portUnit() const;
    // Whether onCheckTimeout() has anything to do: a request in flight (the tool's one included) or a
    // recent payload to age.
    // Any thread; the transport's check grid skips a transceiver that says no.
    bool wantsCheck() const;

    // Looks for tests and diagnostics; call in the port's thread.
    int sureState() const;
    bool transitMode() const;
    QStringList trafficFilters() const;
    int queueCount() const;
    int mainQueueSize() const;
    int rxBufferSize() const;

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
    // Takes what the port holds and handles every complete frame.
    void onReadyRead();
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

private slots:
    void beginReading();
    // A request handed over by toQueue, taken in the port's thread.
    void takeHandedOver(
        NpControlInfo controlInfo, NpPacket packet, qel_core::transport_facade::TransportMessageId id);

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
    void appendToMainQueue(const NpQueueItemPointer &item);
    // When the item may be written: its due time, and its delay after the last frame to its station.
    qint64 readyAt(const NpQueueItem &item) const;
    void scheduleSend();
    void writeItem(const NpQueueItemPointer &item);
    int writeToPort(const QByteArray &bytes);
    void removeFromMainQueue(const NpQueueItemPointer &item);
    // After a check: whether the next one has anything to do (see wantsCheck()).
    void updateWantsCheck();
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
    // Requests handed over by toQueue that onWrite has not taken yet.
    QAtomicInt m_handedOver {0};
    QAtomicInt m_wantsCheck {0};
    int m_sureState = SureIdle;
    QTimer *m_sureTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    // Armed for the first moment a frame of the send queue may leave.
    QTimer *m_sendTimer = nullptr;
    QElapsedTimer m_clock;
    QHash<quint8, qint64> m_lastWriteMs; // per destination, on m_clock
    bool m_transitMode = false;
    QString m_portName;
    NpQueueItemPointer m_toolRequest; // the tool form's one request in flight
};
