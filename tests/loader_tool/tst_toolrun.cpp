// Whole runs of the tool against the test build of the updater over a socat pty pair: the loader
// with a package and static settings, and the window's write button.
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

QByteArray content(int size, int seed)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char((i * 31 + seed) & 0xFF));
    return data;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestToolRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loaderDeliversPackageAndSettings();
    void writeButtonRunsTheUpdate();

private:
    bool waitForRunEnd();
    bool waitForUpdaterEnd();

    PortMap m_map;
    QTemporaryDir m_dir;
    PackageBuilder m_packages;
    QScopedPointer<SocatPair> m_pair;
    QScopedPointer<TestUpdaterProcess> m_updater;
    QString m_output;
};

void TestToolRun::initTestCase()
{
    overrideSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
}

void TestToolRun::init()
{
    static int run = 0;
    m_output = m_dir.filePath(QStringLiteral("out%1").arg(++run));
    QVERIFY(QDir().mkpath(m_output));
    m_pair.reset(new SocatPair);
    QVERIFY(m_pair->start());
    QVERIFY(m_map.link(QStringLiteral("COM3"), m_pair->end(0)));
    m_updater.reset(new TestUpdaterProcess);
    QVERIFY(m_updater->start({QStringLiteral("--port"), m_pair->end(1), QStringLiteral("--output"), m_output,
        QStringLiteral("--start-window"), QStringLiteral("30000"), QStringLiteral("--packets-window"),
        QStringLiteral("20000")}));
    QVERIFY(m_updater->waitForOutput(QStringLiteral("Captured COM-port")));
}

void TestToolRun::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "updater output:\n" << m_updater->output();
    m_updater.reset();
    m_pair.reset();
}

bool TestToolRun::waitForRunEnd()
{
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
    if (!m_updater->waitForOutput(QStringLiteral("KAVRIX+ updater finished at "), 120000))
        return false;
    m_updater->waitForFinished(10000);
    return true;
}

void TestToolRun::loaderDeliversPackageAndSettings()
{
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
    QVERIFY(loader.start(QStringLiteral("COM3"), package, settings, true));

    QVERIFY(waitForUpdaterEnd());
    QCOMPARE(m_updater->exitStatus(), 2); // files and settings
    QVERIFY(waitForRunEnd());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(fileContent(QDir(m_output).filePath(it.key())), it.value());
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("ip"))), QByteArray("192.168.1.10"));
    QCOMPARE(fileContent(QDir(m_output).filePath(QStringLiteral("gateway"))), QByteArray("192.168.1.1"));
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
    const QList<QColor> expectedColours {Qt::black, QColor(), Qt::black, Qt::black, Qt::darkGreen, Qt::black,
        Qt::darkGreen, Qt::black, Qt::darkGreen, Qt::black, Qt::darkGreen};
    QCOMPARE(colours, expectedColours);
    MessagesManager::setTextEdit(nullptr);
}

void TestToolRun::writeButtonRunsTheUpdate()
{
    QFile::remove(settingsFilePath());
    MainWindow window;
    window.show();
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("portComboBox"));
    QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
    window.findChild<QLineEdit *>(QStringLiteral("ipLineEdit"))->setText(QStringLiteral("10.1.2.3"));
    window.findChild<QLineEdit *>(QStringLiteral("netmaskLineEdit"))->setText(QStringLiteral("255.255.0.0"));
    window.findChild<QLineEdit *>(QStringLiteral("gatewayLineEdit"))->setText(QStringLiteral("10.1.0.1"));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("runButton")), Qt::LeftButton);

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
    QVERIFY(!QFileInfo::exists(QDir(m_output).filePath(QStringLiteral("reset_settings"))));
    const QString log = window.findChild<QTextEdit *>(QStringLiteral("logTextEdit"))->toPlainText();
    QVERIFY2(log.endsWith(QStringLiteral("* Сетевые настройки успешно установлены")), qPrintable(log));
}

QTEST_MAIN(TestToolRun)
#include "tst_toolrun.moc"
