#pragma once

#include <QAtomicInt>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

// Writes a property of an object in the object's own thread and lets the caller wait for
// it, at most timeout() ms, keeping the caller's event loop running meanwhile.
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

    static int timeout();
    // For tests and special callers; values below 1 restore the default.
    static void setTimeout(int ms);

signals:
    void doSet(QPointer<QObject> object, QString name, QVariant value);
    void done();

public slots:
    void onSet(QPointer<QObject> object, QString name, QVariant value);
    void onTimeout();

private:
    struct Request;
    QSharedPointer<Request> m_request;

    static QAtomicInt s_timeoutMs;
};

Q_DECLARE_METATYPE(QPointer<QObject>)
