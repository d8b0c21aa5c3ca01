// The tool's window offscreen: its first start, what it keeps in "settings.ini", the address
// fields, the package chooser and the write button's refusals and cancel.
#include "link/ports/serialportenumerator.h"
#include "loader_tool/mainwindow.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/networksettingsgroupbox.h"
#include "loader_tool/processesmanager.h"
#include "loader_tool/progressinterface.h"
#include "loader_tool/progresswidget.h"
#include "loader_tool/settingsfile.h"
#include "loader_tool/softupdategroupbox.h"
#include "portmap.h"
#include "ptypair.h"
#include "toolwidgets.h"
#include "updater/nptransportadapter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Builds the tool's main window offscreen and checks what it shows on a first start, which stored
// inputs it takes back, how the DHCP box and the gateway field behave, how the package chooser is
// called, and what the write button does when it refuses a run or the run is cancelled. The port
// names COM3 and COM4 are linked through m_map to the slave paths of two PtyPair objects. Settings
// go to a settings.ini inside a temporary folder. The file chooser is replaced once for the whole
// run by a lambda that records each call and answers with m_chosen. Each test starts with that
// file removed and an empty call record, builds its own MainWindow, and cleanup destroys it.
struct ChooserCall
{
    QString title;
    QString folder;
    QString filter;
};

} // namespace

// Test fixture: initTestCase sets the port links, the settings path and the chooser once, and init
// and cleanup bring each test back to a missing settings file and no window.
class TestToolWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartShowsTheDefaults();
    void storedInput_data();
    void storedInput();
    void dhcpDisablesTheAddressFields();
    void clearedGatewayComesBackAsNoGateway();
    void packageChooser();
    void refusedRunWritesNoSettings();
    void dhcpRunStoresEmptyAddressesAndCancels();

private:
    // Looks up a child widget by object name and logs the name when nothing is found, so a renamed
    // widget shows in the output before the calling check fails.
    template <typename T> T *child(const QString &name) const
    {
        T *widget = m_window->findChild<T *>(name);
        if (!widget)
            qWarning() << "no child" << name;
        return widget;
    }
    // Reads one key straight from the file the window uses, so checks see what reached disk rather
    // than what the window holds in memory.
    QString setting(const QString &key) const { return readSetting(settingsFilePath(), key); }

    // Keeps COM3 and COM4 linked for the whole run; the port combo box lists these two names.
    PortMap m_map;
    PtyPair m_com3;
    PtyPair m_com4;
    // Holds settings.ini and the package path the chooser returns, and lives as long as the test
    // object.
    QTemporaryDir m_dir;
    // Each test builds its own window; resetting it before a second start destroys the earlier
    // window first.
    QScopedPointer<MainWindow> m_window;
    // Every call the replaced chooser received, in order; cleared before each test.
    QList<ChooserCall> m_chooserCalls;
    // What the replaced chooser returns; left empty, it acts as a cancelled dialog, and the
    // earlier path is kept.
    QString m_chosen;
};

// Runs once, before any window exists; the port links, the settings path override and the chooser
// must be in place because the tests check what a window shows right after it is made.
void TestToolWindow::initTestCase()
{
    QVERIFY(m_map.link(QStringLiteral("COM3"), m_com3.slavePath()));
    QVERIFY(m_map.link(QStringLiteral("COM4"), m_com4.slavePath()));
    overrideSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
    SoftUpdateGroupBox::setFileChooser(
        [this](QWidget *, const QString &title, const QString &folder, const QString &filter) {
            m_chooserCalls << ChooserCall {title, folder, filter};
            return m_chosen;
        });
}

void TestToolWindow::init()
{
    // Removing the file makes every test a first start unless it writes settings itself;
    // firstStartShowsTheDefaults relies on the file being absent.
    QFile::remove(settingsFilePath());
    m_chooserCalls.clear();
    m_chosen.clear();
}

void TestToolWindow::cleanup()
{
    // Drops the window even when a check failed midway, so no window outlives its test.
    m_window.reset();
}

// With no settings file, the window must select the first port, fill each address field with its
// default, leave both checkable groups unchecked, route the message log into its own text edit,
// and write nothing to disk.
void TestToolWindow::firstStartShowsTheDefaults()
{
    m_window.reset(new MainWindow);
    QCOMPARE(m_window->windowTitle(),
        QStringLiteral("KAVRIX+ TcpIpSettings tool : Настройка параметров TCP/IP и обновление ПО"));
    auto *ports = child<QComboBox>(QStringLiteral("portComboBox"));
    // One entry per name linked in initTestCase, with COM3 first.
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM3"));
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(ports->width(), 100);
    // Each address default is checked as both the field's text and its placeholder.
    const QList<std::pair<QString, QString>> fields {
        {QStringLiteral("ipLineEdit"), QStringLiteral("172.16.16.70")},
        {QStringLiteral("netmaskLineEdit"), QStringLiteral("255.255.0.0")},
        {QStringLiteral("gatewayLineEdit"), QStringLiteral("0.0.0.0")}};
    for (const auto &field : fields) {
        auto *edit = child<QLineEdit>(field.first);
        QCOMPARE(edit->text(), field.second);
        QCOMPARE(edit->placeholderText(), field.second);
        QVERIFY(edit->isEnabled());
    }
    QVERIFY(!child<QCheckBox>(QStringLiteral("dhcpCheckBox"))->isChecked());
    auto *software = m_window->findChild<SoftUpdateGroupBox *>();
    QVERIFY(software->isCheckable() && !software->isChecked());
    // The package path field stays disabled while its group is unchecked.
    QVERIFY(!child<QLineEdit>(QStringLiteral("pathLineEdit"))->isEnabled());
    QCOMPARE(software->title(), QStringLiteral("Обновление ПО"));
    auto *factory = child<QGroupBox>(QStringLiteral("factorySettingsGroupBox"));
    QCOMPARE(factory->title(), QStringLiteral("Установить заводские настройки"));
    QVERIFY(factory->isCheckable() && !factory->isChecked());
    QVERIFY(child<QTextEdit>(QStringLiteral("logTextEdit"))->isReadOnly());
    // MessagesManager is a singleton whose log pointer must be this window's text edit, so later
    // messages land in it.
    QCOMPARE(MessagesManager::instance()->log, child<QTextEdit>(QStringLiteral("logTextEdit")));
    QCOMPARE(child<QPushButton>(QStringLiteral("runButton"))->text(),
        QStringLiteral("Записать данные в устройство"));
    // Only the start and end of the instruction text are checked, and any label in the window may
    // carry them.
    bool instructions = false;
    for (QLabel *label : m_window->findChildren<QLabel *>())
        instructions |= label->text().startsWith(QStringLiteral(
                            "Для записи данных\nвыполните следующие шаги:\n\n1) Выключите устройство.\n"))
            && label->text().endsWith(QStringLiteral("6) Дождитесь окончания процесса\nзаписи данных."));
    QVERIFY(instructions);
    QVERIFY(!QFileInfo::exists(settingsFilePath())); // nothing is written by a start
}

// Columns are what is written to settings.ini and what the window must then show. A value that
// does not parse as an address, an empty value or a port name not listed falls back to the default
// address or to the first port.
void TestToolWindow::storedInput_data()
{
    QTest::addColumn<QString>("storedIp");
    QTest::addColumn<QString>("storedNetmask");
    QTest::addColumn<QString>("lastPort");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("port");
    QTest::newRow("stored input") << "10.1.2.3"
                                  << "255.255.255.0"
                                  << "COM4"
                                  << "10.1.2.3"
                                  << "255.255.255.0"
                                  << "COM4";
    QTest::newRow("not addresses") << "300.1.1.1"
                                   << "mask"
                                   << "COM9"
                                   << "172.16.16.70"
                                   << "255.255.0.0"
                                   << "COM3";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "172.16.16.70"
                           << "255.255.0.0"
                           << "COM3";
    // A stored port name is matched case-sensitively, so com4 does not select COM4. The IP is kept
    // while the empty netmask falls back, which shows that each field is judged on its own.
    QTest::newRow("port in another case") << "10.0.0.1"
                                          << ""
                                          << "com4"
                                          << "10.0.0.1"
                                          << "255.255.0.0"
                                          << "COM3";
}

// Writes the three keys before the window exists, so the window must read them at construction; no
// gateway key is written, so the gateway field shows its default.
void TestToolWindow::storedInput()
{
    QFETCH(QString, storedIp);
    QFETCH(QString, storedNetmask);
    QFETCH(QString, lastPort);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, port);
    writeSetting(settingsFilePath(), QStringLiteral("ipsettings/ip"), storedIp);
    writeSetting(settingsFilePath(), QStringLiteral("ipsettings/netmask"), storedNetmask);
    writeSetting(settingsFilePath(), QStringLiteral("connection/last_port"), lastPort);
    m_window.reset(new MainWindow);
    QCOMPARE(child<QLineEdit>(QStringLiteral("ipLineEdit"))->text(), ip);
    QCOMPARE(child<QLineEdit>(QStringLiteral("netmaskLineEdit"))->text(), netmask);
    QCOMPARE(child<QLineEdit>(QStringLiteral("gatewayLineEdit"))->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(child<QComboBox>(QStringLiteral("portComboBox"))->currentText(), port);
}

// values() holds the three address keys while DHCP is off, and only a dhcp key with a null value
// while it is on.
void TestToolWindow::dhcpDisablesTheAddressFields()
{
    m_window.reset(new MainWindow);
    auto *group = m_window->findChild<NetworkSettingsGroupBox *>();
    const QList<QLineEdit *> edits {child<QLineEdit>(QStringLiteral("ipLineEdit")),
        child<QLineEdit>(QStringLiteral("netmaskLineEdit")),
        child<QLineEdit>(QStringLiteral("gatewayLineEdit"))};
    QCOMPARE(group->values().keys().size(), 3);
    QCOMPARE(group->values().value(QStringLiteral("ip")), QHostAddress(QStringLiteral("172.16.16.70")));
    child<QCheckBox>(QStringLiteral("dhcpCheckBox"))->setChecked(true);
    // QTRY_VERIFY keeps processing events until the condition holds or it times out, so the
    // disabling need not happen synchronously.
    for (QLineEdit *edit : edits)
        QTRY_VERIFY(!edit->isEnabled());
    QCOMPARE(group->values().keys(), QStringList({QStringLiteral("dhcp")}));
    QVERIFY(group->values().value(QStringLiteral("dhcp")).isNull());
    child<QCheckBox>(QStringLiteral("dhcpCheckBox"))->setChecked(false);
    for (QLineEdit *edit : edits)
        QTRY_VERIFY(edit->isEnabled());
    // An IP field holding text that does not parse reads back as a null address from values().
    edits.at(0)->setText(QStringLiteral("not an address"));
    QVERIFY(group->values().value(QStringLiteral("ip")).isNull());
}

void TestToolWindow::clearedGatewayComesBackAsNoGateway()
{
    m_window.reset(new MainWindow);
    auto *gateway = child<QLineEdit>(QStringLiteral("gatewayLineEdit"));
    gateway->setText(QStringLiteral("10.0.0.1"));
    gateway->setFocus();
    gateway->selectAll();
    QTest::keyClick(gateway, Qt::Key_Backspace);
    QTRY_COMPARE(gateway->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(gateway->cursorPosition(), 0);
}

void TestToolWindow::packageChooser()
{
    m_window.reset(new MainWindow);
    auto *software = m_window->findChild<SoftUpdateGroupBox *>();
    auto *path = child<QLineEdit>(QStringLiteral("pathLineEdit"));

    // Checking the group opens the dialog at once, at the program's folder.
    m_chosen = m_dir.filePath(QStringLiteral("package.zip"));
    software->setChecked(true);
    QTRY_COMPARE(m_chooserCalls.size(), 1);
    QCOMPARE(m_chooserCalls.first().title, QStringLiteral("Открыть"));
    QCOMPARE(m_chooserCalls.first().folder, QCoreApplication::applicationDirPath());
    QCOMPARE(m_chooserCalls.first().filter, QStringLiteral("(*.zip)"));
    QCOMPARE(path->text(), m_chosen);
    QCOMPARE(software->filePath(), m_chosen);
    // The chosen path is written to settings at once, under paths/last_file_path.
    QCOMPARE(setting(QStringLiteral("paths/last_file_path")), m_chosen);
    QVERIFY(setting(QStringLiteral("paths/last_file_dir")).isEmpty()); // read, never written

    // The button starts at "paths/last_file_dir"; a cancelled dialog changes nothing.
    writeSetting(settingsFilePath(), QStringLiteral("paths/last_file_dir"), m_dir.path());
    m_chosen.clear();
    // The button opens the dialog at the stored folder rather than at applicationDirPath; the
    // empty answer leaves the earlier path in the field.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("fileButton")), Qt::LeftButton);
    QTRY_COMPARE(m_chooserCalls.size(), 2);
    QCOMPARE(m_chooserCalls.last().folder, m_dir.path());
    QCOMPARE(path->text(), m_dir.filePath(QStringLiteral("package.zip")));

    // Unchecking opens nothing.
    software->setChecked(false);
    // Lets any queued reaction to unchecking run before the call count is compared.
    QCoreApplication::processEvents();
    QCOMPARE(m_chooserCalls.size(), 2);
}

void TestToolWindow::refusedRunWritesNoSettings()
{
    m_window.reset(new MainWindow);
    // Created before the click so that the box the refusal raises is caught in closer.boxes.
    MessageBoxCloser closer;
    child<QLineEdit>(QStringLiteral("gatewayLineEdit"))->setText(QStringLiteral("192.168.2.1"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("runButton")), Qt::LeftButton);
    QTRY_COMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().text, QStringLiteral("Адрес шлюза не входит в подсеть"));
    QTRY_VERIFY(child<QTextEdit>(QStringLiteral("logTextEdit"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("* Ошибка. Адрес шлюза не входит в подсеть.")));
    QVERIFY(!QFileInfo::exists(settingsFilePath()));
    QVERIFY(!NpTransportAdapter::instance()->isPortCaptured());
}

// With DHCP on, a run stores the port and empty addresses, opens the progress dialog and reaches
// the COM4 line. The dialog's button cancels the run, after which the processor and the COM4 port
// unit are gone and the log ends with the cancel line.
void TestToolWindow::dhcpRunStoresEmptyAddressesAndCancels()
{
    m_window.reset(new MainWindow);
    child<QComboBox>(QStringLiteral("portComboBox"))->setCurrentText(QStringLiteral("COM4"));
    child<QCheckBox>(QStringLiteral("dhcpCheckBox"))->setChecked(true);
    // A checked software group with an empty path loads no package.
    m_window->findChild<SoftUpdateGroupBox *>()->setChecked(true);
    // m_chosen is empty here, so the software group ends up checked with no path.
    QTRY_COMPARE(m_chooserCalls.size(), 1);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("runButton")), Qt::LeftButton);

    QTRY_VERIFY(ProgressInterface::instance()->progressWidget());
    ProgressWidget *dialog = ProgressInterface::instance()->progressWidget();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Запись сетевых настроек"));
    // By the time the progress dialog exists, the settings are already on disk.
    QCOMPARE(setting(QStringLiteral("connection/last_port")), QStringLiteral("COM4"));
    QCOMPARE(setting(QStringLiteral("ipsettings/ip")), QString());
    QCOMPARE(setting(QStringLiteral("ipsettings/netmask")), QString());
    QVERIFY(!m_com4.readFromUnit(7, 5000).isEmpty()); // the search reaches the line

    // The dialog's first push button is taken as its cancel button.
    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    QTRY_VERIFY(!ProcessesManager::instance()->currentProcessor()
        && !NpTransportAdapter::instance()->portRegistry()->portUnit(QStringLiteral("com\\COM4")));
    QTRY_VERIFY(child<QTextEdit>(QStringLiteral("logTextEdit"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("] Отменено пользователем.")));

    // The next start shows the defaults again.
    m_window.reset(new MainWindow);
    // The empty stored IP falls back to the default, as in the empty row of storedInput, while the
    // port stored by the run is still selected.
    QCOMPARE(child<QLineEdit>(QStringLiteral("ipLineEdit"))->text(), QStringLiteral("172.16.16.70"));
    QCOMPARE(child<QComboBox>(QStringLiteral("portComboBox"))->currentText(), QStringLiteral("COM4"));
}

QTEST_MAIN(TestToolWindow)
#include "tst_toolwindow.moc"
