#pragma once

#include <QMutexLocker>
#include <QRecursiveMutex>

#include <memory>

// A weak way back to an object for calls that come from other threads while the object may be
// ending in its own: a slot connected directly to another object's destroyed() runs in that
// object's thread, after every QPointer to it is already null. The owner cuts the line in its
// destructor before it takes itself apart; that waits for a call that is running and turns later
// calls away. The lock is recursive, so a call may end the owner in the same thread.
template <typename Owner>
class Lifeline
{
    struct Line
    {
        explicit Line(Owner *o)
            : owner(o)
        {
        }
        QRecursiveMutex mutex;
        Owner *owner;
    };

public:
    // A handle that other threads keep; it does not keep the owner alive.
    class Weak
    {
    public:
        Weak() = default;

        // Runs call(owner) while the owner lives, the line held; false when the owner is gone.
        template <typename Call>
        bool with(Call &&call) const
        {
            const std::shared_ptr<Line> line = m_line.lock();
            if (!line)
                return false;
            QMutexLocker locker(&line->mutex);
            if (!line->owner)
                return false;
            call(line->owner);
            return true;
        }

    private:
        friend class Lifeline;
        explicit Weak(const std::shared_ptr<Line> &line)
            : m_line(line)
        {
        }
        std::weak_ptr<Line> m_line;
    };

    explicit Lifeline(Owner *owner)
        : m_line(std::make_shared<Line>(owner))
    {
    }
    ~Lifeline() { cut(); }
    Lifeline(const Lifeline &) = delete;
    Lifeline &operator=(const Lifeline &) = delete;

    void cut()
    {
        QMutexLocker locker(&m_line->mutex);
        m_line->owner = nullptr;
    }

    Weak weak() const { return Weak(m_line); }

    // A function object for a direct connection (of any arguments) that runs
    // call(owner, arguments...) while the owner lives.
    template <typename Call>
    auto bind(Call call) const
    {
        return [line = weak(), call](auto... arguments) {
            line.with([&](Owner *owner) { call(owner, arguments...); });
        };
    }

private:
    std::shared_ptr<Line> m_line;
};
