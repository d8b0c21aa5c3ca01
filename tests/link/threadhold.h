#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

// Keeps an object's thread busy until letGo() (or the end of the hold), so that nothing queued to
// the object (a read, a deletion) runs meanwhile.
class ThreadHold
{
public:
    explicit ThreadHold(QObject* object)
    {
        QMetaObject::invokeMethod(object, [this] { m_holding.release(); m_gate.acquire(); }, Qt::QueuedConnection);
        m_holding.acquire();
    }
    ~ThreadHold() { letGo(); }
    void letGo()
    {
        if (!m_released) {
            m_released = true;
            m_gate.release();
        }
    }

private:
    QSemaphore m_gate;
    QSemaphore m_holding;
    bool m_released = false;
};
