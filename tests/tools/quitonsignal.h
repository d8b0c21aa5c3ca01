#pragma once

// Lets a test peer or benchmark program leave its event loop on SIGTERM or SIGINT: the handler
// only writes to a pipe, and the application quits once the pipe is readable.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace quitonsignal {

inline int* pipeEnds()
{
    static int ends[2] = {-1, -1};
    return ends;
}

inline void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeEnds()[1], &c, 1);
}

} // namespace quitonsignal

class QuitOnSignal
{
public:
    explicit QuitOnSignal(QCoreApplication* app)
    {
        int* ends = quitonsignal::pipeEnds();
        if (::pipe(ends) != 0)
            return;
        std::signal(SIGTERM, quitonsignal::onSignal);
        std::signal(SIGINT, quitonsignal::onSignal);
        m_notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, app, &QCoreApplication::quit);
    }

    // False when the pipe could not be made.
    bool isValid() const { return bool(m_notifier); }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
