// The transport controller brings the four port kinds and the NP transport up and takes them down
// again, with the process-wide registry and facade.

#include "agent/transportcontroller.h"
#include "link/np/nptransport.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "tests/tools/storagesettings.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using qel_core::transport_facade::TransportSystemFacade;

namespace {

// Captures the port through the process-wide registry and releases it again; true when a unit came.
bool captureAndRelease(const QString &name)
{
    QPointer<SerialPortUnit> unit = SerialPortEnumerator::instance()->capturePort(name);
    if (!unit)
        return false;
    QMetaObject::invokeMethod(unit, "release", Qt::QueuedConnection);
    QDeadlineTimer deadline(30000);
    while (unit && !deadline.hasExpired())
        QTest::qWait(10);
    return unit.isNull();
}

} // namespace

class TestTransportController : public QObject
{
    Q_OBJECT

private slots:
    void bringsTheLinkLayerUpAndDown();
    void clearEndsThePortThreads();
    void clearWithoutInit();
};

void TestTransportController::bringsTheLinkLayerUpAndDown()
{
    StorageSettings settings(QStringLiteral("transport-controller-test.xml"));
    QTcpServer converter;
    QVERIFY(converter.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(converter.serverPort());

    TransportController controller(&settings, 0);
    QVERIFY(controller.init());
    TransportSystemFacade *facade = TransportSystemFacade::instance();
    QVERIFY(facade->hasTransport(NpTransport::transportTypeName));
    // A kind has its factory, and its enumerator lists what was opened (ETHERNET binds fixed local
    // ports, so it is left to the link layer's own tests).
    QVERIFY(captureAndRelease(QStringLiteral("IP2COM\\") + address));
    const QStringList available = SerialPortEnumerator::instance()->availablePorts();
    QVERIFY2(available.contains(QStringLiteral("IP2COM\\") + address), qPrintable(available.join(',')));

    controller.clear();
    // Fresh instances afterwards: no transport, no port kind.
    QVERIFY(!TransportSystemFacade::instance()->hasTransport(NpTransport::transportTypeName));
    QVERIFY(!SerialPortEnumerator::instance()->capturePort(QStringLiteral("IP2COM\\") + address));
    controller.clear();
    TransportSystemFacade::releaseInstance();
    SerialPortEnumerator::deleteInstance();
}

void TestTransportController::clearEndsThePortThreads()
{
    StorageSettings settings(QStringLiteral("transport-controller-test.xml"));
    QTcpServer converter;
    QVERIFY(converter.listen(QHostAddress::LocalHost));
    TransportController controller(&settings, 0);
    QVERIFY(controller.init());
    // A port still captured when the controller clears: its unit goes with the registry, in its
    // own thread, and that thread has ended when clear returns.
    SerialPortUnit *unit = SerialPortEnumerator::instance()->capturePort(
        QStringLiteral("IP2COM\\127.0.0.1:%1").arg(converter.serverPort()));
    QVERIFY(unit);
    const QPointer<QThread> worker = unit->thread();
    QVERIFY(worker && worker != QThread::currentThread());
    // The unit's thread is kept busy a moment, so that it still runs when clear has let the unit go.
    const auto busy = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        unit,
        [busy] {
            busy->release();
            QThread::msleep(300);
        },
        Qt::QueuedConnection);
    busy->acquire();
    controller.clear();
    QVERIFY(!worker || worker->isFinished());
    TransportSystemFacade::releaseInstance();
    SerialPortEnumerator::deleteInstance();
}

void TestTransportController::clearWithoutInit()
{
    StorageSettings settings(QStringLiteral("transport-controller-test.xml"));
    TransportController controller(&settings, 0);
    controller.clear();
    controller.clear();
    QVERIFY(!TransportSystemFacade::instance()->hasTransport(NpTransport::transportTypeName));
    TransportSystemFacade::releaseInstance();
}

QTEST_MAIN(TestTransportController)
#include "tst_transportcontroller.moc"
