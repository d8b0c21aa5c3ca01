// The updater program in the test's own process: its application object is the test's, driven as
// the tool over a pseudo-terminal through one run (a file, then DHCP settings), so that the timers
// it keeps and the end of its final window can be looked at from inside. The test functions are
// the steps of that one run, in order.
#include <QtTest>

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <memory>
#include <thread>

#include "link/np/nptransport.h"
#include "ptypair.h"
#include "threadhold.h"
#include "updater/nptransportadapter.h"
#include "updater/updater.h"
#include "updater/updaterpacket.h"

namespace {

// Distinct windows, long enough that none ends by itself while the run goes on.
UpdaterParameters runParameters(const QString &port, const QString &output)
{
    UpdaterParameters parameters;
    parameters.portName = port;
    parameters.outputFolder = output;
    parameters.startWindowMs = 60000;
    parameters.packetsWindowMs = 50000;
    return parameters;
}

QByteArray request(quint8 command, const QByteArray &data, bool event, bool resending = false)
{
    UpdaterPacket packet;
    packet.setCommand(command);
    packet.setData(data);
    packet.setEventBit(event);
    packet.setResendingBit(resending);
    packet.calcCrc();
    return packet.toByteArray();
}

} // namespace

class TestUpdaterWindows : public QObject
{
    Q_OBJECT
public:
    TestUpdaterWindows(Updater &updater, PtyPair &line, const UpdaterParameters &parameters)
        : m_updater(updater)
        , m_line(line)
        , m_parameters(parameters)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void initTestCase();
    void windowsArePreciseTimers();
    void theEndWaitsForTheLastAnswer();
    void cleanupTestCase();

private:
    // The updater's timers as "interval" or "interval coarse", sorted.
    QStringList timers() const;
    int timerId(int interval) const;
    // The next answer on the line (false when none came), and a request with its answer.
    bool readAnswer(UpdaterPacket &answer);
    bool exchange(const QByteArray &frame, UpdaterPacket &answer);

    Updater &m_updater;
    PtyPair &m_line;
    const UpdaterParameters m_parameters;
    QByteArray m_received;
    QPointer<NpTranceiver> m_tranceiver;
    QPointer<NpTransport> m_transport;
    QAtomicInt m_writes;
    QMetaObject::Connection m_writeCount;
    // The hold on the port's thread, taken as the next frame reaches the updater.
    bool m_holdArmed = false;
    std::unique_ptr<ThreadHold> m_hold;
    int m_endTimerId = 0;
    int m_writesAtEnd = -1;
};

QStringList TestUpdaterWindows::timers() const
{
    QStringList list;
    const auto registered = QAbstractEventDispatcher::instance()->registeredTimers(&m_updater);
    for (const QAbstractEventDispatcher::TimerInfo &timer : registered)
        list << QString::number(timer.interval)
                + (timer.timerType == Qt::PreciseTimer ? QString() : QStringLiteral(" coarse"));
    list.sort();
    return list;
}

int TestUpdaterWindows::timerId(int interval) const
{
    const auto registered = QAbstractEventDispatcher::instance()->registeredTimers(&m_updater);
    for (const QAbstractEventDispatcher::TimerInfo &timer : registered)
        if (timer.interval == interval)
            return timer.timerId;
    return 0;
}

bool TestUpdaterWindows::exchange(const QByteArray &frame, UpdaterPacket &answer)
{
    return m_line.writeToUnit(frame) && readAnswer(answer);
}

bool TestUpdaterWindows::readAnswer(UpdaterPacket &answer)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        m_received += m_line.readFromUnit(4096, 1);
        const int length = m_received.size() < 2 ? 0 : (quint8(m_received.at(1)) & 0x1F) + 7;
        if (length > 0 && m_received.size() >= length) {
            NpPacket packet;
            packet.fromByteArray(m_received.left(length));
            m_received.remove(0, length);
            answer = UpdaterPacket(packet);
            return true;
        }
    }
    return false;
}

bool TestUpdaterWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_transport && event->type() == QEvent::MetaCall && m_holdArmed) {
        // A frame from the port reaches the updater: its answer must wait in the port's thread.
        m_holdArmed = false;
        m_hold.reset(new ThreadHold(m_tranceiver.data()));
    } else if (watched == &m_updater && event->type() == QEvent::Timer && m_hold
        && static_cast<QTimerEvent *>(event)->timerId() == m_endTimerId) {
        // The final window ends, and with it the run: the port's thread goes on a moment later.
        m_endTimerId = 0;
        std::thread releaser([this] {
            QThread::msleep(200);
            m_hold->letGo();
        });
        static_cast<QObject &>(m_updater).event(event);
        m_writesAtEnd = m_writes.loadAcquire();
        releaser.join();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TestUpdaterWindows::initTestCase()
{
    m_transport = NpTransportAdapter::instance()->findChild<NpTransport *>();
    QVERIFY(m_transport);
    QCOMPARE(m_transport->openPorts().size(), 1);
    m_tranceiver = m_transport->tranceiver(m_transport->openPorts().first());
    QVERIFY(m_tranceiver);
    // Counted in the port's thread as each frame is written.
    m_writeCount = connect(
        m_tranceiver->portUnit().data(), &SerialPortUnit::writed, m_tranceiver.data(),
        [this] { m_writes.ref(); }, Qt::DirectConnection);
    m_transport->installEventFilter(this);
    m_updater.installEventFilter(this);
}

void TestUpdaterWindows::windowsArePreciseTimers()
{
    // A coarse timer may end a window up to 5 % early (a second early for 20000 ms).
    const QString poll = QString::number(m_parameters.pollIntervalMs);
    QCOMPARE(timers(), QStringList({poll, QString::number(m_parameters.startWindowMs)}));

    const QByteArray file("x");
    QByteArray start(1, char(9));
    appendBigEndian32(start, quint32(file.size()));
    appendBigEndian32(start, updaterChecksum(file));
    UpdaterPacket answer;
    QVERIFY(exchange(request(StartGettingFile, start, true), answer));
    QCOMPARE(int(answer.errorCode()), int(NoError));
    QCOMPARE(timers(), QStringList({poll, QString::number(m_parameters.packetsWindowMs)}));

    QVERIFY(exchange(request(GettingPartFile, QByteArray(1, char(9)) + file, false), answer));
    QVERIFY(exchange(request(FinishGettingFile, QByteArray(1, char(9)), true), answer));
    QCOMPARE(int(answer.errorCode()), int(NoError));
    QVERIFY(exchange(request(NetworkSettingsUpdate, QByteArray(), false), answer));
    QCOMPARE(int(answer.command()), int(NetworkSettingsUpdate));
    QCOMPARE(int(answer.errorCode()), int(NoError));
    // The final window, and no time between packets beside it.
    QTRY_COMPARE(timers(), QStringList({poll, QString::number(m_parameters.finalWindowMs)}));
}

void TestUpdaterWindows::theEndWaitsForTheLastAnswer()
{
    // The tool missed the settings answer and resends the request in the final window; the
    // answer is handed to the port's thread, which is held until the window has ended.
    m_endTimerId = timerId(m_parameters.finalWindowMs);
    QVERIFY(m_endTimerId != 0);
    const int before = m_writes.loadAcquire();
    m_holdArmed = true;
    QVERIFY(m_line.writeToUnit(request(NetworkSettingsUpdate, QByteArray(), false, true)));
    QTRY_VERIFY_WITH_TIMEOUT(m_hold, 15000);
    QCOMPARE(m_writes.loadAcquire(), before);
    QTRY_VERIFY_WITH_TIMEOUT(m_writesAtEnd >= 0, 15000);
    QVERIFY(timers().isEmpty()); // the run has ended
    QCOMPARE(m_writesAtEnd, before + 1);
    UpdaterPacket answer;
    QVERIFY(readAnswer(answer));
    QCOMPARE(int(answer.command()), int(NetworkSettingsUpdate));
    QVERIFY(answer.resendingBit());
    QCOMPARE(int(answer.errorCode()), int(NoError));
}

void TestUpdaterWindows::cleanupTestCase()
{
    // The port's thread outlives the test object.
    disconnect(m_writeCount);
    if (m_hold)
        m_hold->letGo();
}

// The updater is the application: it captures the line as it is constructed, before the tests.
int main(int argc, char *argv[])
{
    PtyPair line;
    QTemporaryDir output;
    if (!line.isValid() || !output.isValid())
        return 1;
    const UpdaterParameters parameters = runParameters(line.slavePath(), output.path());
    Updater updater(argc, argv, parameters);
    TestUpdaterWindows test(updater, line, parameters);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updaterwindows.moc"
