#pragma once

#include <QWidget>

class MainLoader;
class NetworkSettingsGroupBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QTextEdit;
class SoftUpdateGroupBox;

// The tool's one window: the instructions, the COM port, the TCP/IP settings, the optional
// package and factory reset, the log and the write button that starts a run.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

public slots:
    void onRunButtonClicked();

private:
    QComboBox *m_portBox;
    NetworkSettingsGroupBox *m_networkSettings;
    SoftUpdateGroupBox *m_softUpdate;
    QGroupBox *m_factorySettings;
    QTextEdit *m_log;
    QPushButton *m_runButton;
    MainLoader *m_loader;
};
