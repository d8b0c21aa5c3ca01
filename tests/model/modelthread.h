#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

// The map manager's thread "thread_KavrixMapManager" for tests and benchmarks: run() executes a
// function there and waits for it. The thread ends with the object.
class ModelThread
{
public:
    ModelThread()
    {
        thread.setObjectName(QStringLiteral("thread_KavrixMapManager"));
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
    }
    ~ModelThread()
    {
        QMetaObject::invokeMethod(
            context, [this] { delete context; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    template <typename F> void run(F f)
    {
        QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
    }
    QThread thread;
    QObject *context = nullptr;
};
