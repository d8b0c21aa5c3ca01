#pragma once

// Stands for the agent core's map manager in the processor tests: it lives in a thread of its own
// and answers the same blocking and queued calls. A blocking save writes the map file; the rebuild
// request answers reconfiguredx(true) at once; every call is counted with the thread it ran in.

#include "foundation/imapstore.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>

class FakeMapManager : public QObject, public IMapStore
{
    Q_OBJECT
public:
    // The map file a save writes; its content changes with every save.
    explicit FakeMapManager(const QString& mapPath)
        : m_mapPath(mapPath)
    {
    }

    bool saveAllMaps() override
    {
        if (QThread::currentThread() == thread())
            saveSafe();
        else
            QMetaObject::invokeMethod(this, "saveSafe", Qt::BlockingQueuedConnection);
        return true;
    }
    void resetModified() override { resets.ref(); }

    QAtomicInt saves;
    QAtomicInt resets;
    QAtomicInt rebuilds;
    QAtomicInt closes;
    // The thread of the last save and the last close.
    QAtomicPointer<QThread> saveThread;
    QAtomicPointer<QThread> closeThread;

signals:
    void reconfiguredx(bool ok);

public slots:
    void reconfigurex()
    {
        rebuilds.ref();
        emit reconfiguredx(true);
    }
    void closeMaps()
    {
        closes.ref();
        closeThread.storeRelease(QThread::currentThread());
    }
    void saveSafe()
    {
        QFile file(m_mapPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<map name=\"map\" save=\"" + QByteArray::number(saves.loadAcquire() + 1) + "\"/>\n");
        saves.ref();
        saveThread.storeRelease(QThread::currentThread());
    }

private:
    QString m_mapPath;
};

// The fake map manager with its thread; both end with the holder.
class FakeMapManagerThread
{
public:
    explicit FakeMapManagerThread(const QString& mapPath)
        : manager(new FakeMapManager(mapPath))
    {
        m_thread.setObjectName(QStringLiteral("thread_KavrixMapManager"));
        manager->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, manager, &QObject::deleteLater);
        m_thread.start();
    }
    ~FakeMapManagerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    FakeMapManagerThread(const FakeMapManagerThread&) = delete;
    FakeMapManagerThread& operator=(const FakeMapManagerThread&) = delete;

    QThread* thread() { return &m_thread; }

    FakeMapManager* const manager;

private:
    QThread m_thread;
};
