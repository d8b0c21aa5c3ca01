#pragma once

#include <QAtomicInt>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>

// Writes a property of an object (or runs a piece of work) in the object's own thread and lets
// the caller wait for it, at most timeout() ms, keeping the caller's event loop running meanwhile.
//
// One Setter is the process-wide instance; others are the workers of single cross-thread
// writes. A worker is owned jointly by the waiting caller and by the owning thread (it is
// deleted there, after its request ran or was dropped), so the caller never destroys it
// while it runs.
class Setter : public QObject
{
    Q_OBJECT
public:
    static const int DefaultTimeoutMs = 30000;

    static Setter* instance();
    // Deletes the process-wide instance; the next instance() creates a new one.
    static void release();

    explicit Setter(QObject* parent = nullptr);
    ~Setter() override;

    using QObject::setProperty;
    // Sets the named property of the object (a name the class does not declare becomes a
    // dynamic property). True when the write happened, false for a null object, an empty
    // name, an object destroyed meanwhile or a write not done within timeout().
    static bool setProperty(QObject* object, const QString& name, const QVariant& value);
    // Runs work in the object's own thread (at once when that is the caller's) and waits for it
    // as setProperty does. True when it ran; false for a null object, an object destroyed
    // meanwhile or work not done within timeout(). The work keeps copies of what it uses: a caller
    // whose thread is quitting stops waiting at once, even while the work runs.
    static bool invoke(QObject* object, const std::function<void()>& work);

    static int timeout();
    // For tests and special callers; values below 1 restore the default.
    static void setTimeout(int ms);

signals:
    void done();

public slots:
    void onTimeout();

private:
    // In the object's thread: runs the work unless the caller gave up, then reports done.
    void run(const QPointer<QObject>& object, const std::function<void()>& work);

    struct Request;
    QSharedPointer<Request> m_request;

    static QAtomicInt s_timeoutMs;
};

Q_DECLARE_METATYPE(QPointer<QObject>)
