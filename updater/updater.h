#pragma once

#include <QBasicTimer>
#include <QCoreApplication>
#include <QPointer>

#include "link/np/nppacket.h"
#include "updater/updaterlogic.h"
#include "updater/updaterparameters.h"

// The updater program's application object. The constructor runs the whole start-up: it captures
// the port, creates the logic and starts the start window; every path that ends the program only
// sets the exit flag, and the next poll tick leaves the event loop with the exit code. A final
// state ends the program once the final window (longer after a refusal) has passed, in which the
// event loop still answers a resent final request, and what is left to send has left. Every window
// is a precise timer: a coarse one may end up to 5 % early.
class Updater : public QCoreApplication
{
    Q_OBJECT
public:
    Updater(int &argc, char **argv, const UpdaterParameters &parameters = UpdaterParameters());
    // Names the application, runs the event loop and returns its exit code.
    int run();

public slots:
    void onReceivedNpPacket(const NpPacket &packet, bool received);
    void onFinalState(UpdaterStates state, UpdaterRetrunCode code);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool capturePort(const QString &portName);
    void printParameters() const;
    void setExit(int code);

    const UpdaterParameters m_parameters;
    QBasicTimer m_pollTimer;
    int m_exitCode = 0;
    QPointer<UpdaterLogic> m_logic;
    int m_startTimerId = 0;
    QBasicTimer m_packetTimer;
    int m_packetsTimeoutMs = 0;
    // Runs from the first final state until the program ends with its code.
    QBasicTimer m_finalWindow;
    UpdaterStates m_finalState = UpdaterStates::Idle;
    UpdaterRetrunCode m_finalCode = UpdaterRetrunCode::NoChanges;
    bool m_exitFlag = false;
};
