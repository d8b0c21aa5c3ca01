// Whole runs of the tool against the test build of the updater over a socat pty pair: the loader
// with a package and static settings, and the window's write button; and runs over a line that
// loses a chosen answer, which the tool and the updater recover between them.
#include "framerelay.h"
#include "loader_tool/mainloader.h"
#include "loader_tool/mainwindow.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/processesmanager.h"
#include "loader_tool/progressinterface.h"
#include "loader_tool/settingsfile.h"
#include "packagebuilder.h"
#include "portmap.h"
#include "socatpair.h"
#include "testupdaterprocess.h"
#include "toolwidgets.h"
#include "updater/nptransportadapter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Makes deterministic bytes, where byte i is (i * 31 + seed) & 0xFF; with seed 1 the data begins
// 1, 32, 63. Each file gets a different seed, so a mix-up between files fails the comparison.
QByteArray content(int size, int seed)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char((i * 31 + seed) & 0xFF));
    return data;
}

// An unreadable or absent file yields "<missing>", so a failed comparison shows that the file was
// never written.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test links the tool's port name COM3 to one end of a line and runs the test updater on the
// other end. It then drives the tool and compares the files that the updater wrote into a per-test
// output folder.
class TestToolRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loaderDeliversPackageAndSettings();
    void writeButtonRunsTheUpdate();
    void lostAnswerIsRecovered_data();
    void lostAnswerIsRecovered();
    void lostRefusalIsRecovered();

private:
    // The updater on a socat pty pair, or behind a relay that drops the given answers.
    bool startLine();
    bool startLossyLine(const QStringList &drops);
    bool startUpdater(const QString &tty);
    bool waitForRunEnd();
    bool waitForUpdaterEnd();

    // Ties the port name COM3 to whichever pty end the tool should open.
    PortMap m_map;
    // Holds the settings file and every test's output folder.
    QTemporaryDir m_dir;
    PackageBuilder m_packages;
    QScopedPointer<SocatPair> m_pair;
    QScopedPointer<FrameRelay> m_relay;
    QScopedPointer<TestUpdaterProcess> m_updater;
    QString m_output;
};

void TestToolRun::initTestCase()
{
    // Every settings read and write by the tool goes to a file inside the temporary folder.
    overrideSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
}

void TestToolRun::init()
{
    // The static counter gives each test and each data row its own folder (out1, out2, ...), so
    // files from an earlier run cannot satisfy a later check.
    static int run = 0;
    m_output = m_dir.filePath(QStringLiteral("out%1").arg(++run));
    QVERIFY(QDir().mkpath(m_output));
    m_updater.reset(new TestUpdaterProcess);
}

void TestToolRun::cleanup()
{
    // The updater's output is only printed when the test failed.
    if (QTest::currentTestFailed())
        qWarning().noquote() << "updater output:\n" << m_updater->output();
    // The updater is stopped before the pty pair or relay that it is attached to.
    m_updater.reset();
    m_pair.reset();
    m_relay.reset();
}

bool TestToolRun::startLine()
{
    m_pair.reset(new SocatPair);
    // Each step runs only if the one before succeeded: the pair starts, COM3 is linked to end 0
    // for the tool, and the updater takes end 1.
    return m_pair->start() && m_map.link(QStringLiteral("COM3"), m_pair->end(0)) && startUpdater(m_pair->end(1));
}

bool TestToolRun::startLossyLine(const QStringList &drops)
{
    m_relay.reset(new FrameRelay);
    // Same chain as startLine, but the relay sits between the two ends and drops the answers named
    // in drops.
    return m_relay->start(drops) && m_map.link(QStringLiteral("COM3"), m_relay->end(0))
        && startUpdater(m_relay->end(1));
}

bool TestToolRun::startUpdater(const QString &tty)
{
    // Waiting for "Captured COM-port" makes sure the updater holds its port before the tool sends
    // anything.
    return m_updater->start({QStringLiteral("--port"), tty, QStringLiteral("--output"), m_output,
               QStringLiteral("--start-window"), QStringLiteral("30000"), QStringLiteral("--packets-window"),
               QStringLiteral("20000")})
        && m_updater->waitForOutput(QStringLiteral("Captured COM-port"));
}

bool TestToolRun::waitForRunEnd()
{
    // A run is over only when no processor is current, the transport has released the port, and no
    // progress dialog remains. The wait is polled for up to 60 s.
    return QTest::qWaitFor(
        [] {
            return !ProcessesManager::instance()->currentProcessor()
                && !NpTransportAdapter::instance()->isPortCaptured()
                && !ProgressInterface::instance()->progressWidget();
        },
        60000);
}

bool TestToolRun::waitForUpdaterEnd()
{
    // The updater's final line is awaited for up to 120 s, which covers the tool's resends; after
    // that its exit gets up to 10 s, so exitStatus can be read.
    if (!m_updater->waitForOutput(QStringLiteral("KAVRIX+ updater finished at "), 120000))
        return false;
    m_updater->waitForFinished(10000);
    return true;
}

void TestToolRun::loaderDeliversPackageAndSettings()
{
    QVERIFY(startLine());
    // Three files with different sizes and seeds. version.txt is added only to the package, so it
    // is not among the files expected in the output.
    const QMap<QString, QByteArray> files {{QStringLiteral("kavrixagent"), content(1000, 1)},
        {QStringLiteral("ntpdate.sh"), content(61, 2)}, {QStringLiteral("libz.so.1"), content(3000, 3)}};
    QMap<QString, QByteArray> packageFiles = files;
    packageFiles.insert(QStringLiteral("version.txt"), "2.1.0");
    const QString package = m_packages.build(packageFiles);
    QVERIFY(!package.isEmpty());

    QTextEdit log;
    MainLoader loader;
    MessagesManager::setTextEdit(&log);
    const QHash<QString, QHostAddress> settings {
        {QStringLiteral("ip"), QHostAddress(QStringLiteral("192.168.1.10"))},
        {QStringLiteral("netmask"), QHostAddress(QStringLiteral("255.255.255.0"))},
        {QStringLiteral("gateway"), QHostAddress(QStringLiteral("192.168.1.1"))}};
    // The last argument is true here, and the updater then writes reset_settings containing "1".
    // Runs with false leave that file out.
    QVERIFY(loader.start(QStringLiteral("COM3"), package, settings, true));

    QVERIFY(waitForUpdaterEnd());
    QCOMPARE(m_updater->exitStatus(), 2); // files and settings
    QVERIFY(waitForRunEnd());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(fileContent(QDir(m_output).filePath(it.key())), it.value());
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("ip"))), QByteArray("192.168.1.10"));
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("gateway"))), QByteArray("192.168.1.1"));
    // The netmask from the settings is written to a file named "mask".
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("mask"))), QByteArray("255.255.255.0"));
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("reset_settings"))), QByteArray("1"));

    // Every line of the run, in order, with its colour; the times are masked.
    QCoreApplication::processEvents();
    QStringList lines;
    QList<QColor> colours;
    for (const LogLine &line : logLines(&log)) {
        lines << QString(line.text).replace(
            QRegularExpression(QStringLiteral("\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\]")),
            QStringLiteral("[time]"));
        colours << line.colour;
    }
    // Eleven lines in order: a "* " line, an empty line, the stamped start line, a start and
    // finish pair for each of the three files in package order, and two unstamped settings lines.
    const QStringList expected {
        QStringLiteral("* "),
        QString(),
        QStringLiteral("* [time] Начата операция загрузки."),
        QStringLiteral("* [time] Старт загрузки файла: kavrixagent"),
        QStringLiteral("* [time] Закончена загрузка файла: kavrixagent"),
        QStringLiteral("* [time] Старт загрузки файла: ntpdate.sh"),
        QStringLiteral("* [time] Закончена загрузка файла: ntpdate.sh"),
        QStringLiteral("* [time] Старт загрузки файла: libz.so.1"),
        QStringLiteral("* [time] Закончена загрузка файла: libz.so.1"),
        QStringLiteral("* Установка сетевых настроек."),
        QStringLiteral("* Сетевые настройки успешно установлены"),
    };
    QCOMPARE(lines, expected);
    // The empty second line carries no colour (an invalid QColor). Each "Закончена" line and the
    // settings success line are darkGreen; the rest are black.
    const QList<QColor> expectedColours {Qt::black, QColor(), Qt::black, Qt::black, Qt::darkGreen, Qt::black,
        Qt::darkGreen, Qt::black, Qt::darkGreen, Qt::black, Qt::darkGreen};
    QCOMPARE(colours, expectedColours);
    MessagesManager::setTextEdit(nullptr);
}

void TestToolRun::writeButtonRunsTheUpdate()
{
    QVERIFY(startLine());
    // Removing the settings file makes the window start without saved values; the test then sets
    // the port and address fields itself.
    QFile::remove(settingsFilePath());
    MainWindow window;
    window.show();
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("portComboBox"));
    QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
    window.findChild<QLineEdit *>(QStringLiteral("ipLineEdit"))->setText(QStringLiteral("10.1.2.3"));
    window.findChild<QLineEdit *>(QStringLiteral("netmaskLineEdit"))->setText(QStringLiteral("255.255.0.0"));
    window.findChild<QLineEdit *>(QStringLiteral("gatewayLineEdit"))->setText(QStringLiteral("10.1.0.1"));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("runButton")), Qt::LeftButton);

    // The click saves the port and the typed settings to the file; QTRY_COMPARE waits until they
    // appear.
    QTRY_COMPARE(
        readSetting(settingsFilePath(), QStringLiteral("connection/last_port")), QStringLiteral("COM3"));
    QCOMPARE(readSetting(settingsFilePath(), QStringLiteral("ipsettings/ip")), QStringLiteral("10.1.2.3"));
    QCOMPARE(
        readSetting(settingsFilePath(), QStringLiteral("ipsettings/netmask")), QStringLiteral("255.255.0.0"));
    QVERIFY(waitForUpdaterEnd());
    QCOMPARE(m_updater->exitStatus(), 1); // settings only
    QVERIFY(waitForRunEnd());
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("ip"))), QByteArray("10.1.2.3"));
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("gateway"))), QByteArray("10.1.0.1"));
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("mask"))), QByteArray("255.255.0.0"));
    // The window's run does not ask for a settings reset, unlike loaderDeliversPackageAndSettings.
    QVERIFY(!QFileInfo::exists(QDir(m_output).filePath(QStringLiteral("reset_settings"))));
    const QString log = window.findChild<QTextEdit *>(QStringLiteral("logTextEdit"))->toPlainText();
    QVERIFY2(log.endsWith(QStringLiteral("* Сетевые настройки успешно установлены")), qPrintable(log));
}

void TestToolRun::lostAnswerIsRecovered_data()
{
    // The answer lost ("COMMAND:N", the N-th answer with that command), whether a package is
    // loaded before the settings, DHCP or static settings, the updater's exit status.
    QTest::addColumn<QString>("drop");
    QTest::addColumn<bool>("package");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<int>("exitStatus");
    // In search mode the tool repeats its first request every second; the updater carried out the
    // first copy, so a later copy must be answered.
    QTest::newRow("software run, first answer") << "1:1" << true << false << 2;
    QTest::newRow("settings-only run, first answer") << "4:1" << false << false << 1;
    QTest::newRow("DHCP-only run, first answer") << "4:1" << false << true << 1;
    // The final answer: the updater still answers the resend before it ends.
    QTest::newRow("software run, final answer") << "4:1" << true << false << 2;
}

// Each row drops exactly one chosen answer on the line. The tool must resend, and the updater must
// answer the copy again so that the run still ends with the settings reported as set.
void TestToolRun::lostAnswerIsRecovered()
{
    QFETCH(QString, drop);
    QFETCH(bool, package);
    QFETCH(bool, dhcp);
    QFETCH(int, exitStatus);
    QVERIFY(startLossyLine({drop}));
    const QByteArray file = content(61, 4);
    QString packagePath;
    if (package) {
        packagePath = m_packages.build({{QStringLiteral("kavrixagent"), file}, {QStringLiteral("version.txt"), "2"}});
        QVERIFY(!packagePath.isEmpty());
    }
    // DHCP is requested with a null address; rows without dhcp replace it with static settings.
    QHash<QString, QHostAddress> settings {{QStringLiteral("dhcp"), QHostAddress()}};
    if (!dhcp) {
        settings = {{QStringLiteral("ip"), QHostAddress(QStringLiteral("10.1.2.3"))},
            {QStringLiteral("netmask"), QHostAddress(QStringLiteral("255.255.0.0"))},
            {QStringLiteral("gateway"), QHostAddress(QStringLiteral("10.1.0.1"))}};
    }

    QTextEdit log;
    MainLoader loader;
    MessagesManager::setTextEdit(&log);
    QVERIFY(loader.start(QStringLiteral("COM3"), packagePath, settings, false));
    QVERIFY(waitForUpdaterEnd());
    QVERIFY(waitForRunEnd());
    // Exactly one frame was dropped, so the recovery really happened.
    QCOMPARE(m_relay->dropped().size(), 1);
    QCOMPARE(m_updater->exitStatus(), exitStatus);
    // The updater's log shows that it took the resend as a copy of an earlier packet and sent the
    // answer again.
    QVERIFY(m_updater->output().contains(QStringLiteral("Gotten resent previous packet (its answer is sent again): ")));
    if (package)
        QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("kavrixagent"))), file);
    QCoreApplication::processEvents();
    const QString text = log.toPlainText();
    MessagesManager::setTextEdit(nullptr);
    QVERIFY2(text.endsWith(QStringLiteral("* Сетевые настройки успешно установлены")), qPrintable(text));
}

void TestToolRun::lostRefusalIsRecovered()
{
    // The updater cannot write the file (its output folder is gone) and refuses the end of it; the
    // refusal is lost, and the tool's resend after its 10 s wait is answered with it again.
    QVERIFY(startLossyLine({QStringLiteral("3:1")}));
    // With its output folder gone, the updater cannot write the file and refuses it, ending with
    // exit status 0.
    QVERIFY(QDir(m_output).removeRecursively());
    const QString packagePath = m_packages.build(
        {{QStringLiteral("kavrixagent"), content(61, 5)}, {QStringLiteral("version.txt"), "2"}});
    QVERIFY(!packagePath.isEmpty());

    QTextEdit log;
    MainLoader loader;
    MessagesManager::setTextEdit(&log);
    QVERIFY(
        loader.start(QStringLiteral("COM3"), packagePath, {{QStringLiteral("dhcp"), QHostAddress()}}, false));
    QVERIFY(waitForUpdaterEnd());
    QVERIFY(waitForRunEnd());
    QCoreApplication::processEvents();
    const QString text = log.toPlainText();
    MessagesManager::setTextEdit(nullptr);
    QVERIFY2(text.contains(QStringLiteral("Ошибка контрольной суммы загруженного файла: kavrixagent")),
        qPrintable(text));
    // The resend got the refusal again, so the tool reports the checksum error and never reports
    // the device as not responding.
    QVERIFY2(!text.contains(QStringLiteral("Ошибка загрузки ПО. Устройство не отвечает.")), qPrintable(text));
    QCOMPARE(m_relay->dropped().size(), 1);
    QCOMPARE(m_updater->exitStatus(), 0);
    QVERIFY(m_updater->output().contains(
        QStringLiteral("Gotten resent previous packet (its answer is sent again): ")));
}

QTEST_MAIN(TestToolRun)
#include "tst_toolrun.moc"
