// A software package delivered to the updater over a paced serial line, end to end: this
// program plays the tool through NpTransportAdapter (tool form) on the tool's own COM port unit,
// bench/updater/line_relay.py carries the bytes between two pseudo-terminals at 115200 baud, and
// kavrix_updater_test receives the package into a temporary folder. Not a test: it prints the
// delivery time of a 1 MB package next to the raw line time (package bytes x 10 / 115200), their
// ratio, and the time each exchange takes above what the line itself needs. A second argument
// paces the line at another rate (a very high one leaves the programs' own time per exchange).
//
//   bench_updaterdelivery [PACKAGE_BYTES [LINE_BAUD]]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "loader_tool/comportmap.h"
#include "loader_tool/toolcomports.h"
#include "updater/nptransportadapter.h"

namespace {

constexpr int baud = 115200;
constexpr int partSize = 30;
constexpr quint8 fileId = 2;
constexpr int answerSeconds = 3;

// The tool's side: StartGettingFile, the parts, FinishGettingFile, NetworkSettingsUpdate (DHCP),
// each sent once its predecessor was answered, resent when an answer is missing.
class Loader : public QObject
{
    Q_OBJECT
public:
    explicit Loader(const QByteArray &package)
        : m_package(package)
    {
        connect(
            NpTransportAdapter::instance(), &NpTransportAdapter::receivedNpPacket, this, &Loader::onPacket);
    }

    void start()
    {
        m_clock.start();
        sendCurrent();
    }

    qint64 deliveredMs = -1; // when FinishGettingFile was answered
    qint64 finishedMs = -1;
    int resends = 0;
    QString failure;

signals:
    void done();

private:
    UpdaterPacket current() const
    {
        UpdaterPacket packet;
        QByteArray data(1, char(fileId));
        if (m_offset < 0) {
            packet.setCommand(StartGettingFile);
            appendBigEndian32(data, quint32(m_package.size()));
            appendBigEndian32(data, updaterChecksum(m_package));
        } else if (m_offset < m_package.size()) {
            packet.setCommand(GettingPartFile);
            data += m_package.mid(m_offset, partSize);
        } else if (deliveredMs < 0) {
            packet.setCommand(FinishGettingFile);
        } else {
            packet.setCommand(NetworkSettingsUpdate);
            data.clear();
        }
        packet.setData(data);
        return packet;
    }

    void sendCurrent() { NpTransportAdapter::instance()->onSendNpPacket(current(), answerSeconds); }

    void fail(const QString &why)
    {
        failure = why;
        emit done();
    }

    void onPacket(const NpPacket &frame, bool received)
    {
        const UpdaterPacket expected = current();
        if (!received) {
            ++resends;
            if (!NpTransportAdapter::instance()->onSendLastNpPacket())
                fail(QStringLiteral("no answer to command %1 at offset %2")
                         .arg(expected.command())
                         .arg(m_offset));
            return;
        }
        const UpdaterPacket answer(frame);
        if (answer.command() != expected.command())
            return; // answers nothing in flight
        if (answer.errorCode() != NoError)
            return fail(
                QStringLiteral("command %1 answered %2").arg(answer.command()).arg(answer.errorCode()));
        if (answer.command() == StartGettingFile) {
            m_offset = 0;
        } else if (answer.command() == GettingPartFile) {
            m_offset += partSize;
        } else if (answer.command() == FinishGettingFile) {
            deliveredMs = m_clock.elapsed();
        } else {
            finishedMs = m_clock.elapsed();
            emit done();
            return;
        }
        sendCurrent();
    }

    QByteArray m_package;
    int m_offset = -1; // -1 before StartGettingFile was answered
    QElapsedTimer m_clock;
};

QByteArray readReadyLine(QProcess &process)
{
    if (!process.waitForStarted(10000))
        return {};
    while (!process.canReadLine() && process.waitForReadyRead(10000)) { }
    return process.readLine().trimmed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() : 1024 * 1024;
    // The ports are set to 115200 baud; the relay paces the line at this rate.
    const int lineBaud = argc > 2 ? QByteArray(argv[2]).toInt() : baud;
    QByteArray package(size, Qt::Uninitialized);
    QRandomGenerator random(20261214);
    for (char &byte : package)
        byte = char(random.bounded(256));

    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KAVRIX_BENCH_DIR "/line_relay.py"), QStringLiteral("--baud"), QString::number(lineBaud),
            QStringLiteral("--lifetime"), QStringLiteral("3600")});
    const QList<QByteArray> ready = readReadyLine(relay).split(' ');
    if (ready.size() != 3 || ready.at(0) != "READY") {
        std::fprintf(stderr, "the line relay did not start\n");
        return 1;
    }

    QTemporaryDir output;
    QProcess updater;
    updater.setStandardOutputFile(QProcess::nullDevice());
    updater.setStandardErrorFile(output.filePath(QStringLiteral("updater.log")));
    updater.start(QStringLiteral(KAVRIX_TEST_UPDATER),
        {QStringLiteral("--port"), QString::fromLocal8Bit(ready.at(1)), QStringLiteral("--output"),
            output.path()});
    if (!updater.waitForStarted(10000))
        return 1;
    QFile log(output.filePath(QStringLiteral("updater.log")));
    for (int i = 0;
         i < 1000 && !(log.open(QIODevice::ReadOnly) && log.readAll().contains("Captured COM-port")); ++i) {
        log.close();
        QThread::msleep(10);
    }

    // The tool's end of the line as the tool sees its ports: "COM1" in a port-map folder.
    QTemporaryDir ports;
    qputenv(ComPortMap::folderVariable, ports.path().toLocal8Bit());
    if (!QFile::link(QString::fromLocal8Bit(ready.at(2)), ports.filePath(QStringLiteral("COM1")))) {
        std::fprintf(stderr, "cannot name the tool's end of the line\n");
        return 1;
    }
    loader_tool::useToolComPorts();
    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    adapter->setBaudRate(baud);
    if (!adapter->capturePort(QStringLiteral("COM1"))) {
        std::fprintf(stderr, "cannot open the tool's end of the line\n");
        return 1;
    }
    Loader loader(package);
    QObject::connect(&loader, &Loader::done, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &loader, &Loader::start);
    app.exec();

    updater.waitForFinished(30000);
    relay.closeWriteChannel();
    relay.waitForFinished(10000);
    const QList<QByteArray> counts = relay.readAll().trimmed().split(' ');
    QFile written(output.filePath(UpdaterPacket::fileName(fileId)));
    const bool identical = written.open(QIODevice::ReadOnly) && written.readAll() == package;

    if (!loader.failure.isEmpty() || !identical || updater.exitCode() != 2) {
        std::fprintf(stderr, "delivery failed: %s (file %s, updater exit code %d)\n",
            qPrintable(loader.failure), identical ? "identical" : "differs", updater.exitCode());
        return 1;
    }
    const double lineSeconds = double(size) * 10.0 / lineBaud;
    const double deliverySeconds = loader.deliveredMs / 1000.0;
    // Every exchange waits for its answer, so the line carries both directions one after the
    // other: this is the least the delivery can take (the settings exchange at the end included).
    const double floorSeconds = (counts.value(1).toDouble() + counts.value(2).toDouble()) * 10.0 / lineBaud;
    const int parts = (size + partSize - 1) / partSize;
    const int exchanges = parts + 2; // StartGettingFile and FinishGettingFile besides the parts
    std::printf("package            %d bytes in %d parts of %d bytes\n", size, parts, partSize);
    // The relay's first pty is the updater's end.
    std::printf("line               %d baud, bytes tool->updater %s, updater->tool %s\n", lineBaud,
        counts.value(2).constData(), counts.value(1).constData());
    std::printf("raw line time      %.2f s (package bytes x 10 / %d)\n", lineSeconds, lineBaud);
    std::printf("line floor         %.2f s (all bytes both ways, ratio %.2f)\n", floorSeconds,
        floorSeconds / lineSeconds);
    std::printf(
        "delivery time      %.2f s (StartGettingFile sent to FinishGettingFile answered)\n", deliverySeconds);
    std::printf("ratio              %.2f\n", deliverySeconds / lineSeconds);
    std::printf("above the floor    %.0f us an exchange (%d exchanges: the programs, the ptys and the relay)\n",
        (deliverySeconds - floorSeconds) * 1e6 / exchanges, exchanges);
    std::printf("resends            %d\n", loader.resends);
    return 0;
}

#include "bench_updaterdelivery.moc"
