#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class TKBaseProcessor;

// One run of the tool against the device: validates the user's input, captures the COM port and
// runs the software task (when a package was chosen) and then the network settings task, each in
// its own thread; stops and cancels. Lives in the GUI thread.
class MainLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int baudRate = 115200;

    explicit MainLoader(QObject *parent = nullptr);

    // settings: the one key "dhcp", or "ip", "netmask" and "gateway". True when the run started;
    // a refusal shows an error box and a red log line.
    bool start(const QString &portName, const QString &packagePath,
        const QHash<QString, QHostAddress> &settings, bool resetSettings);

    // An existing zip archive holding "version.txt" and at least one of the software set's files.
    static bool isValidPackage(const QString &path);
    // 1 to 32 leading one bits and zeros after them.
    static bool isValidNetmask(const QHostAddress &netmask);

public slots:
    void onNextTask();
    void onStop();
    void onUserStopped();

private:
    // The error box and the red log line of a refused start; false.
    static bool refuse(const QString &text);
    // Opens the progress dialog for a new task and connects the two.
    void followTask(TKBaseProcessor *task, const QString &title);
    // The next step, unless the run it was queued for has been stopped since.
    void nextTaskOfRun(quint64 run);

    QString m_packagePath;
    QHash<QString, QHostAddress> m_settings;
    bool m_softwareFirst = false;
    bool m_resetSettings = false;
    // Counts the stops. A task that ends by itself while its run is being stopped, and a start
    // stopped at once, leave a queued next step behind; it belongs to a run that is over and must
    // not move a later run on.
    quint64 m_run = 0;
};
