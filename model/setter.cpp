#include "model/setter.h"

#include "foundation/logsystem.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

// State of one cross-thread write, shared by the caller and the worker.
struct Setter::Request
{
    QMutex mutex;
    bool started = false;  // onSet has taken the request
    bool cancelled = false; // the caller gave up; a request not yet started is dropped
    bool finished = false;
    bool written = false;
};

namespace {

QAtomicPointer<Setter> s_instance;
QMutex s_instanceMutex;

} // namespace

QAtomicInt Setter::s_timeoutMs(Setter::DefaultTimeoutMs);

Setter* Setter::instance()
{
    Setter* current = s_instance.loadAcquire();
    if (current)
        return current;
    QMutexLocker lock(&s_instanceMutex);
    current = s_instance.loadAcquire();
    if (!current) {
        current = new Setter();
        s_instance.storeRelease(current);
    }
    return current;
}

void Setter::release()
{
    QMutexLocker lock(&s_instanceMutex);
    delete s_instance.fetchAndStoreOrdered(nullptr);
}

Setter::Setter(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>");
}

Setter::~Setter() = default;

int Setter::timeout()
{
    return s_timeoutMs.loadAcquire();
}

void Setter::setTimeout(int ms)
{
    s_timeoutMs.storeRelease(ms > 0 ? ms : DefaultTimeoutMs);
}

bool Setter::setProperty(QObject* object, const QString& name, const QVariant& value)
{
    if (!object || name.isEmpty())
        return false;
    const QByteArray key = name.toLatin1();
    // Runs only while the object lives (see run).
    return invoke(object, [object, key, value] { object->setProperty(key.constData(), value); });
}

bool Setter::invoke(QObject* object, const std::function<void()>& work)
{
    if (!object)
        return false;
    if (object->thread() == QThread::currentThread()) {
        work();
        return true;
    }

    // Created without a parent here, moved to the owner's thread, deleted there.
    QSharedPointer<Setter> worker(new Setter(), &QObject::deleteLater);
    QSharedPointer<Request> request = QSharedPointer<Request>::create();
    worker->m_request = request;
    worker->moveToThread(object->thread());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(worker.data(), &Setter::done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout());

    Setter* runner = worker.data();
    const QPointer<QObject> guard(object);
    QMetaObject::invokeMethod(runner, [runner, guard, work] { runner->run(guard, work); }, Qt::QueuedConnection);

    bool result = false;
    for (;;) {
        // A non-zero result means the thread is quitting: stop waiting at once.
        const bool quitting = loop.exec() != 0;
        QMutexLocker lock(&request->mutex);
        if (request->finished) {
            result = request->written;
            break;
        }
        if (timer.isActive() && !quitting)
            continue;
        if (!request->started || quitting) {
            request->cancelled = true;
            break;
        }
        // The owner thread is working right now; the work is short, wait for its end.
    }
    if (!result)
        worker->onTimeout();
    return result;
}

void Setter::run(const QPointer<QObject>& object, const std::function<void()>& work)
{
    const QSharedPointer<Request> request = m_request;
    {
        QMutexLocker lock(&request->mutex);
        if (request->cancelled)
            return;
        request->started = true;
    }
    bool written = false;
    if (object) {
        work();
        written = true;
    }
    {
        QMutexLocker lock(&request->mutex);
        request->finished = true;
        request->written = written;
    }
    emit done();
}

void Setter::onTimeout()
{
    LogSystem::instance()->error(QStringLiteral("Setter::onTimeout"),
                                 QStringLiteral("One of the property is not set correctly!"));
}
