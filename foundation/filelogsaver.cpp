/*
 * Keeps the log in one file per day. The constructor fixes the date, makes the folder, opens that
 * day's file and deletes outdated ones. Every appendMessage first lets checkDay switch files when
 * the clock's date has changed. It then reopens a vanished file and restarts a file grown past the
 * cap, then writes and flushes one line. openFile must run after m_currentDate is set, since the
 * file name comes from it, and it repoints m_fileInfo for the size checks.
 */
#include "foundation/filelogsaver.h"

#include "foundation/localclock.h"
#include "foundation/logsystem.h"

#include <QDir>
#include <QStringList>

#include <cstdlib>

namespace {

// removeOldLogs splits names on '_' and needs exactly four parts, so this prefix must hold no
// underscore.
const QString kFilePrefix = QStringLiteral("kavrixagent");
const QString kFileSuffix = QStringLiteral(".log");

} // namespace

FileLogSaver::FileLogSaver(int days, qint64 maxSizePerDay, const QString &directory, QObject *parent)
    : FileLogSaver(Clock(), days, maxSizePerDay, directory, parent)
{ }

// An empty Clock falls back to LocalClock::now.
FileLogSaver::FileLogSaver(
    Clock clock, int days, qint64 maxSizePerDay, const QString &directory, QObject *parent)
    : AbstractLogSaver(parent)
    , m_directory(directory)
    , m_maxSize(maxSizePerDay)
    , m_days(days)
    , m_clock(clock ? std::move(clock) : Clock(&LocalClock::now))
{
    m_currentDate = now().date();
    makeDir(m_directory);
    openFile(m_directory);
    removeOldLogs();
}

FileLogSaver::~FileLogSaver()
{
    m_file.close();
}

void FileLogSaver::setDays(int days)
{
    if (days == m_days)
        return;
    m_days = days;
    removeOldLogs();
}

int FileLogSaver::days() const
{
    return m_days;
}

void FileLogSaver::setMaxSize(qint64 maxSizePerDay)
{
    m_maxSize = maxSizePerDay;
}

qint64 FileLogSaver::maxSize() const
{
    return m_maxSize;
}

QString FileLogSaver::directory() const
{
    return m_directory;
}

QString FileLogSaver::fileName() const
{
    return m_file.fileName();
}

QDateTime FileLogSaver::now() const
{
    return m_clock();
}

QString FileLogSaver::dayFileName(const QString &folder) const
{
    return folder + QLatin1Char('/') + kFilePrefix + m_currentDate.toString(QStringLiteral("_dd_MM_yyyy"))
        + kFileSuffix;
}

void FileLogSaver::makeDir(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        QDir().mkdir(folder);
}

void FileLogSaver::openFile(const QString &folder)
{
    const QString name = dayFileName(folder);
    // An open file gets a last line naming the file the log goes on in; after a size cut it is
    // already closed, so it gets none.
    if (m_file.isOpen()) {
        m_file.write(
            (QStringLiteral("\tПродолжение лога можно найти в файле: ") + name + QStringLiteral("\n\n"))
                .toUtf8());
        m_file.close();
    }
    m_file.setFileName(name);
    m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    m_fileInfo.setFile(m_file);
}

void FileLogSaver::checkDay()
{
    const QDate today = now().date();
    // Only dates are compared, so the switch comes with the first record after midnight, not at
    // midnight itself.
    if (today == m_currentDate)
        return;
    m_currentDate = today;
    openFile(m_directory);
    removeOldLogs();
}

void FileLogSaver::appendMessage(const Message &message)
{
    checkDay();
    // One look at the file tells whether it is still there and how large it is.
    m_fileInfo.refresh();
    if (!m_fileInfo.exists() || !m_file.isOpen()) {
        openFile(m_directory);
        removeOldLogs();
    }
    // With a cap of 1000 and the file at 1001 bytes, the file is deleted and begun again with a
    // note, then the record goes in. The check comes before writing, so a file may pass the cap by
    // one record.
    if (m_maxSize > 0 && m_fileInfo.size() > m_maxSize) {
        m_file.close();
        m_file.remove();
        openFile(m_directory);
        m_file.write(
            (QStringLiteral("\tlog-file was truncated, it exceeded maximum size of log-file per day (")
                + QString::number(m_maxSize) + QStringLiteral(" bytes).\n"))
                .toUtf8());
    }
    QString text = message.what();
    text.replace(LogSystem::SEPARATOR, QStringLiteral(" "));
    // One pass: a "%1" inside a value is written as it is.
    const QString line = QStringLiteral("~%4 %1 [%2]:\t\t%3")
                             .arg(message.source(), Message::typeName(message.type()), text,
                                 message.time().toString(QStringLiteral("hh:mm:ss")));
    // Source Foo, type Error and text x at 14:02:07 give the line "~14:02:07 Foo [Error]:\t\tx".
    m_file.write((line + QLatin1Char('\n')).toUtf8());
    m_file.flush();
}

void FileLogSaver::removeOldLogs()
{
    // 0 keeps every file; a negative count works as its absolute value.
    if (m_days == 0)
        return;
    const int limit = std::abs(m_days);
    const QDate today = now().date();
    QDir dir(m_directory);
    const QStringList names = dir.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        QString stem = name;
        stem.remove(kFileSuffix);
        // A name of the form prefix_dd_MM_yyyy gives four parts: prefix, day, month, year.
        const QStringList parts = stem.split(QLatin1Char('_'), Qt::KeepEmptyParts);
        if (parts.size() != 4)
            continue;
        bool dayOk = false;
        bool monthOk = false;
        bool yearOk = false;
        const QDate date(
            parts.at(3).toInt(&yearOk, 10), parts.at(2).toInt(&monthOk, 10), parts.at(1).toInt(&dayOk, 10));
        // A name whose parts do not form a date gives no age: such a file stays.
        if (!dayOk || !monthOk || !yearOk || !date.isValid())
            continue;
        // With limit 7, a file dated seven or more days back is removed, so today's and the six
        // earlier days' files remain; a file dated in the future stays.
        if (date.daysTo(today) >= limit)
            QFile::remove(m_directory + QLatin1Char('/') + name);
    }
}

void FileLogSaver::setDirectory(const QString &directory)
{
    // The new file is opened, and the old one closed with a pointer to it, before m_directory
    // changes.
    makeDir(directory);
    openFile(directory);
    const QString text = QStringLiteral("\tЛог был перемещен в: \"%1\" в %2")
                             .arg(directory, now().time().toString(QStringLiteral("hh:mm")));
    // Stored before the record is written, so that a size cut or a day change while writing it
    // reopens the file in the new folder, not in the old one.
    m_directory = directory;
    appendMessage(
        Message(QStringLiteral("FileLogSaver::setDirectory"), text, int(LogMessageType::SystemComplete)));
}
