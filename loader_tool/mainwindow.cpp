/*
 * Builds the tool's single window and turns the write button into a call of MainLoader::start. The
 * constructor places the instructions beside a column holding the port box, the settings groups,
 * the log and the button. It fills the port box once from the transport adapter and preselects the
 * port saved by the last run that started. A start that succeeds saves the port and the typed
 * addresses to the settings file; a refused start saves nothing.
 */
#include "loader_tool/mainwindow.h"

#include "loader_tool/mainloader.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/networksettingsgroupbox.h"
#include "loader_tool/settingsfile.h"
#include "loader_tool/softupdategroupbox.h"
#include "updater/nptransportadapter.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Settings key of the port used by the last run that started.
const QString lastPortKey = QStringLiteral("connection/last_port");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
    , m_portBox(new QComboBox)
    , m_networkSettings(new NetworkSettingsGroupBox)
    , m_softUpdate(new SoftUpdateGroupBox)
    , m_factorySettings(new QGroupBox(tr("Установить заводские настройки")))
    , m_log(new QTextEdit)
    , m_runButton(new QPushButton(tr("Записать данные в устройство")))
    , m_loader(nullptr)
{
    setWindowTitle(
        QStringLiteral("KAVRIX+ TcpIpSettings tool") + tr(" : Настройка параметров TCP/IP и обновление ПО"));
    resize(600, 400);

    auto *instructions = new QLabel(tr("Для записи данных\n") + tr("выполните следующие шаги:\n\n")
        + tr("1) Выключите устройство.\n") + tr("2) Соедините кабелем компьютер и\n") + tr("устройство.\n")
        + tr("3) Введите необходимые данные.\n") + tr("4) Нажмите кнопку\n")
        + tr("'Записать данные в устройство'.\n") + tr("5) Включите устройство.\n")
        + tr("6) Дождитесь окончания процесса\n") + tr("записи данных."));
    auto *line = new QFrame;
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);

    m_portBox->setObjectName(QStringLiteral("portComboBox"));
    m_portBox->setFixedWidth(100);
    m_factorySettings->setObjectName(QStringLiteral("factorySettingsGroupBox"));
    m_factorySettings->setCheckable(true);
    m_factorySettings->setChecked(false);
    m_log->setObjectName(QStringLiteral("logTextEdit"));
    m_log->setReadOnly(true);
    m_runButton->setObjectName(QStringLiteral("runButton"));

    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(tr("Выберите COM-порт для соединения с устройством: ")));
    column->addWidget(m_portBox, 0, Qt::AlignLeft);
    column->addSpacing(20);
    column->addWidget(m_networkSettings);
    column->addWidget(m_softUpdate);
    column->addWidget(m_factorySettings);
    column->addWidget(m_log);
    column->addWidget(m_runButton, 0, Qt::AlignRight | Qt::AlignBottom);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(instructions, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(line, 1000);
    layout->addLayout(column);

    // Queued, so the run starts only after the click has been handled; by the time any queued call
    // runs, m_loader has been created below.
    connect(m_runButton, &QPushButton::clicked, this, &MainWindow::onRunButtonClicked, Qt::QueuedConnection);
    // Parented to the window, so the loader lives exactly as long as the window does.
    m_loader = new MainLoader(this);

    // The adapter's first use builds the tool's link layer; the list is taken once.
    m_portBox->addItems(NpTransportAdapter::instance()->availablePorts());
    const QString lastPort = readSetting(settingsFilePath(), lastPortKey);
    // Only an exact, case-sensitive match restores the saved port. A port that is not offered now,
    // or an empty setting, leaves the box at its first item.
    const int lastIndex
        = lastPort.isEmpty() ? -1 : m_portBox->findText(lastPort, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (lastIndex >= 0)
        m_portBox->setCurrentIndex(lastIndex);

    // From here on MessagesManager's log lines reach this widget; any lines logged before this are
    // dropped.
    MessagesManager::setTextEdit(m_log);
}

void MainWindow::onRunButtonClicked()
{
    // An unchecked update group means no software task, whatever path the group shows.
    const QString packagePath = m_softUpdate->isChecked() ? m_softUpdate->filePath() : QString();
    const QHash<QString, QHostAddress> values = m_networkSettings->values();
    const QString port = m_portBox->currentText();
    // Nothing is saved for a refused start.
    if (!m_loader->start(port, packagePath, values, m_factorySettings->isChecked()))
        return;
    const QString file = settingsFilePath();
    writeSetting(file, lastPortKey, port);
    // A DHCP run stores empty addresses, so the next start shows the defaults.
    const auto addressText = [&values](const QString &key) {
        return values.contains(key) ? values.value(key).toString() : QString();
    };
    // Only ip and netmask are saved here; the gateway is not written.
    writeSetting(file, QStringLiteral("ipsettings/ip"), addressText(QStringLiteral("ip")));
    writeSetting(file, QStringLiteral("ipsettings/netmask"), addressText(QStringLiteral("netmask")));
}
