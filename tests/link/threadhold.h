#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <memory>

// Keeps an object's thread busy until letGo() (or the end of the hold), so that nothing queued to
// the object (a read, a deletion) runs meanwhile. The parked call shares the semaphores: it may
// still be leaving acquire() when the hold has ended.
class ThreadHold
{
public:
    // Unless told not to wait, returns once the thread is held (work queued to it before runs first).
    explicit ThreadHold(QObject* object, bool waitEntered = true)
        : m_gate(std::make_shared<Gate>())
    {
        QMetaObject::invokeMethod(
            object,
            [gate = m_gate] {
                gate->holding.release();
                gate->open.acquire();
            },
            Qt::QueuedConnection);
        if (waitEntered)
            m_gate->holding.acquire();
    }
    ~ThreadHold() { letGo(); }
    void letGo()
    {
        if (!m_released) {
            m_released = true;
            m_gate->open.release();
        }
    }

private:
    struct Gate
    {
        QSemaphore open;
        QSemaphore holding;
    };
    std::shared_ptr<Gate> m_gate;
    bool m_released = false;
};
