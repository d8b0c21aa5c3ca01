#pragma once

#include "foundation/message.h"

#include <QAtomicPointer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

class AbstractLogSaver;

// The process-wide log: components call debug/error from any thread with "Class::method" as
// who; every registered saver receives the record through a queued connection.
class LogSystem : public QObject
{
    Q_OBJECT
public:
    // Records are joined parts of one text; the file saver writes the separator as one blank.
    static const QString SEPARATOR;

    static LogSystem *instance();
    // Lets the current instance go (deleted once control returns to its thread's event loop);
    // the next instance() makes a new one.
    static void release();

    // Not the singleton: a separate log system, e.g. for tests.
    explicit LogSystem(QObject *parent = nullptr);
    ~LogSystem() override;

    void addSaver(const QString &name, AbstractLogSaver *saver);
    // Takes the saver out and hands it back; a saver of the calling thread first receives the
    // records queued for it.
    AbstractLogSaver *removeSaver(const QString &name);
    bool hasSaver(const QString &name) const;

signals:
    void acceptedMessage(const Message &message);

public slots:
    void saveMessage(const Message &message);
    void debug(const QString &who, const QString &what);
    void error(const QString &who, const QString &what);
    void saverWasDestroy(QObject *object);

private:
    AbstractLogSaver *takeSaver(const QString &name, bool deliverQueued);

    struct SaverEntry
    {
        AbstractLogSaver *saver = nullptr;
        QObject *object = nullptr; // the same object, kept to recognise it while it is being destroyed
    };
    QHash<QString, SaverEntry> m_savers;
    mutable QMutex m_saversMutex;

    static QAtomicPointer<LogSystem> s_instance;
    static QMutex s_instanceMutex;
};
