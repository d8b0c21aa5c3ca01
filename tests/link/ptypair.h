#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair for serial-port tests: the unit opens slavePath(); the test plays the
// device on the master side.
class PtyPair
{
public:
    PtyPair()
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
            m_master = -1;
            return;
        }
        termios attributes {};
        ::tcgetattr(slave, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(slave, TCSANOW, &attributes);
        // Kept open so that the master never reads end-of-file between openings of the slave.
        m_slave = slave;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    bool writeToUnit(const QByteArray& data)
    {
        return ::write(m_master, data.constData(), size_t(data.size())) == data.size();
    }

    // Bytes the line discipline holds for the unit (written, not yet read by it).
    int pendingInput() const
    {
        int count = 0;
        ::ioctl(m_slave, FIONREAD, &count);
        return count;
    }

    // What the unit wrote, collected until `count` bytes are there or the time is up.
    QByteArray readFromUnit(int count, int timeoutMs = 5000)
    {
        QByteArray collected;
        QDeadlineTimer deadline(timeoutMs);
        while (collected.size() < count && !deadline.hasExpired()) {
            pollfd fd {m_master, POLLIN, 0};
            if (::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0)
                collected.append(buffer, int(got));
        }
        return collected;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
