#include "foundation/logsystem.h"

#include "foundation/abstractlogsaver.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QtDebug>

const QString LogSystem::SEPARATOR = QStringLiteral(" :^: ");

QAtomicPointer<LogSystem> LogSystem::s_instance;
QMutex LogSystem::s_instanceMutex;

namespace {

const char *const kSelf = "LogSystem::LogSystem";

} // namespace

LogSystem *LogSystem::instance()
{
    // Read without the lock first; a second look under the lock makes one instance only.
    if (LogSystem *existing = s_instance.loadAcquire())
        return existing;
    QMutexLocker locker(&s_instanceMutex);
    LogSystem *current = s_instance.loadRelaxed();
    if (!current) {
        current = new LogSystem();
        s_instance.storeRelease(current);
    }
    return current;
}

void LogSystem::release()
{
    if (!s_instance.loadAcquire())
        return;
    QMutexLocker locker(&s_instanceMutex);
    if (LogSystem *current = s_instance.loadRelaxed()) {
        current->deleteLater();
        s_instance.storeRelease(nullptr);
    }
}

LogSystem::LogSystem(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Message>("Message");
}

LogSystem::~LogSystem()
{
    // Savers outlive the log system; only their links to it go.
    QList<SaverEntry> savers;
    {
        QMutexLocker locker(&m_saversMutex);
        savers = m_savers.values();
        m_savers.clear();
    }
    for (const SaverEntry &entry : savers)
        disconnect(entry.object, nullptr, this, nullptr);
}

void LogSystem::addSaver(const QString &name, AbstractLogSaver *saver)
{
    if (name.isEmpty() || !saver)
        return;
    {
        QMutexLocker locker(&m_saversMutex);
        // Registering the object already held under this name again must not delete it.
        auto it = m_savers.constFind(name);
        if (it != m_savers.constEnd() && it->saver == saver)
            return;
    }
    if (hasSaver(name))
        delete removeSaver(name);
    {
        QMutexLocker locker(&m_saversMutex);
        m_savers.insert(name, SaverEntry {saver, saver});
    }
    connect(saver, &QObject::destroyed, this, &LogSystem::saverWasDestroy,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(this, &LogSystem::acceptedMessage, saver, &AbstractLogSaver::appendMessage,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    saveMessage(Message(QString::fromLatin1(kSelf),
        QStringLiteral("Успешно добавлен логгер:") + SEPARATOR + name, int(LogMessageType::SystemDebug)));
}

AbstractLogSaver *LogSystem::removeSaver(const QString &name)
{
    return takeSaver(name, true);
}

AbstractLogSaver *LogSystem::takeSaver(const QString &name, bool deliverQueued)
{
    if (!hasSaver(name))
        return nullptr;
    AbstractLogSaver *saver = nullptr;
    {
        QMutexLocker locker(&m_saversMutex);
        saver = m_savers.take(name).saver;
    }
    if (!saver)
        return nullptr;
    // What was emitted before the saver was taken out reaches it now: a saver that goes right after
    // (the file log at the end of the program) loses none of its last records.
    if (deliverQueued && saver->thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(saver, QEvent::MetaCall);
    saveMessage(Message(QString::fromLatin1(kSelf),
        QStringLiteral("Успешно удален логгер:") + SEPARATOR + name, int(LogMessageType::SystemDebug)));
    return saver;
}

bool LogSystem::hasSaver(const QString &name) const
{
    QMutexLocker locker(&m_saversMutex);
    return m_savers.contains(name);
}

void LogSystem::saveMessage(const Message &message)
{
    if (message.who().isEmpty() || message.what().isEmpty()) {
        qCritical() << "LogSystem: ATTENTION!!! Message who or what is EMPTY, cannot save!";
        return;
    }
    emit acceptedMessage(message);
}

void LogSystem::debug(const QString &who, const QString &what)
{
    emit acceptedMessage(Message(who, what, int(LogMessageType::Debug)));
}

void LogSystem::error(const QString &who, const QString &what)
{
    emit acceptedMessage(Message(who, what, int(LogMessageType::Error)));
}

void LogSystem::saverWasDestroy(QObject *object)
{
    QString name;
    {
        QMutexLocker locker(&m_saversMutex);
        for (auto it = m_savers.constBegin(); it != m_savers.constEnd(); ++it) {
            if (it->object == object) {
                name = it.key();
                break;
            }
        }
    }
    // The saver is half destroyed: nothing more is delivered to it.
    if (!name.isEmpty())
        takeSaver(name, false);
}
