/*
 * Drives a software upload as a chain of requests and answers. loadSoft reads the package into
 * m_files and startNextFile announces the first file; each matching answer then moves on to the
 * next part, the finish request or the next file. m_state holds the command of the one outstanding
 * request, so onAnswer drops any answer whose command differs. m_search stays set only until a
 * StartGettingFile answer carries a matching version; after that, missing answers lead to resends
 * instead of search copies.
 */
#include "loader_tool/softloaderprocessor.h"

#include "foundation/zipmanager.h"
#include "updater/nptransportadapter.h"
#include "updater/updaterpacket.h"

#include <QFileInfo>

namespace {

// These are passed as the second argument of onSendNpPacket: 1 for search-mode starts, 3 for
// starts and parts, and 10 for the finish request.
constexpr int searchSeconds = 1;
constexpr int answerSeconds = 3;
constexpr int finishSeconds = 10;

const QString versionFile = QStringLiteral("version.txt");

} // namespace

int SoftLoaderProcessor::type() const
{
    return 1;
}

QString SoftLoaderProcessor::name() const
{
    return QStringLiteral("Загрузка ПО");
}

void SoftLoaderProcessor::loadSoft(const QString &path, bool search)
{
    m_search = search;
    if (!readPackage(path)) {
        log(QStringLiteral("Ошибка обработки архива с ПО."), false, Qt::red);
        stopProcess();
        return;
    }
    if (!startNextFile())
        stopProcess();
}

bool SoftLoaderProcessor::readPackage(const QString &path)
{
    m_files.clear();
    m_version = 0;
    if (!QFileInfo(path).isFile())
        return false;
    ZipManager *zip = ZipManager::instance();
    // A path that ZipManager already holds is reused rather than added again.
    if (!zip->hasResource(path) && zip->addResource(path, QString()) != ZipSuccess)
        return false;
    if (!zip->hasFile(path, versionFile))
        return false;
    QByteArray versionText = zip->getZipContent(path, versionFile);
    // The text ends at the first NUL byte, if there is one; for example, "3.1" followed by a NUL
    // and other bytes becomes "3.1".
    versionText.truncate(versionText.indexOf('\0') < 0 ? versionText.size() : versionText.indexOf('\0'));
    const QStringList parts = QString::fromLatin1(versionText).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    bool number = false;
    const int major = parts.isEmpty() ? 0 : parts.first().toInt(&number, 10);
    // Only the first dotted part counts, kept to its low 8 bits. "3.1" gives 3 and "257.0" gives
    // 1; "256" gives 0, which is rejected below like a non-number.
    m_version = quint8(major & 0xFF);
    if (!number || m_version == 0)
        return false;
    // Ids whose file name is not in the archive are skipped, so a package may carry any subset,
    // kept in id order.
    for (int id = 1; id <= softwareFileCount; ++id) {
        const QString fileName = UpdaterPacket::fileName(quint8(id));
        if (!zip->hasFile(path, fileName))
            continue;
        auto file = QSharedPointer<FileRecord>::create();
        file->content = zip->getZipContent(path, fileName);
        // A file needs at least one part; an empty (or unreadable) one could never be finished.
        if (file->content.isEmpty())
            return false;
        file->size = file->content.size();
        file->id = id;
        m_files.append(file);
    }
    return !m_files.isEmpty();
}

void SoftLoaderProcessor::send(quint8 command, const QByteArray &data, int seconds)
{
    UpdaterPacket request;
    request.setCommand(command);
    request.setData(data);
    NpTransportAdapter::instance()->onSendNpPacket(request, seconds);
}

bool SoftLoaderProcessor::startNextFile()
{
    if (m_files.isEmpty())
        return false;
    m_parts.clear();
    m_state = idle;
    m_totalParts = 0;
    const FileRecord &file = *m_files.first();
    // The start request holds the file id, the size and the checksum: nine bytes in all.
    QByteArray data(1, char(file.id));
    appendBigEndian32(data, quint32(file.size));
    appendBigEndian32(data, updaterChecksum(file.content));
    m_state = StartGettingFile;
    // After the first file m_search is false, so later files start with the 3-second timeout.
    if (m_search) {
        emit updateProgress(QStringLiteral("Подождите. Идет поиск устройства."), 0);
        send(StartGettingFile, data, searchSeconds);
    } else {
        emit updateProgress(QStringLiteral("Загрузка файла: ") + UpdaterPacket::fileName(quint8(file.id)), 0);
        send(StartGettingFile, data, answerSeconds);
    }
    return true;
}

bool SoftLoaderProcessor::startTransfer()
{
    if (m_files.isEmpty())
        return false;
    const FileRecord &file = *m_files.first();
    // A 95-byte file gives parts of 30, 30, 30 and 5 bytes, so m_totalParts is 4.
    for (int offset = 0; offset < file.content.size(); offset += partSize)
        m_parts.append(file.content.mid(offset, partSize));
    if (m_parts.isEmpty())
        return false;
    m_totalParts = m_parts.size();
    if (!sendNextPart())
        return false;
    log(QStringLiteral("Старт загрузки файла: ") + UpdaterPacket::fileName(quint8(file.id)), true, Qt::black);
    return true;
}

bool SoftLoaderProcessor::sendNextPart()
{
    // With no parts left, the finish request is sent only right after a part, that is, while
    // m_state is GettingPartFile.
    if (m_files.isEmpty() || (m_parts.isEmpty() && m_state != GettingPartFile))
        return false;
    const quint8 id = quint8(m_files.first()->id);
    const QString fileName = UpdaterPacket::fileName(id);
    // Computed before the part is taken: for 4 parts the sends report 0, 25, 50 and 75, and the
    // finish request then reports 100.
    const int percentage = (m_totalParts - m_parts.size()) * 100 / m_totalParts;
    if (!m_parts.isEmpty()) {
        const QByteArray part = m_parts.takeFirst();
        m_state = GettingPartFile;
        // Each part request is the file id byte plus up to 30 bytes of content.
        send(GettingPartFile, QByteArray(1, char(id)) + part, answerSeconds);
        emit updateProgress(QStringLiteral("Загрузка файла: ") + fileName, percentage);
    } else {
        m_state = FinishGettingFile;
        send(FinishGettingFile, QByteArray(1, char(id)), finishSeconds);
        emit updateProgress(QStringLiteral("Проверка CRC файла: ") + fileName, 100);
    }
    return true;
}

void SoftLoaderProcessor::onReceivedNpPacket(const NpPacket &packet, bool answered)
{
    if (m_state == idle)
        return;
    if (answered) {
        onAnswer(UpdaterPacket(packet));
        return;
    }
    if (m_search) {
        NpTransportAdapter::instance()->onSendSearchCopy();
        return;
    }
    if (!NpTransportAdapter::instance()->onSendLastNpPacket()) {
        log(QStringLiteral("Ошибка загрузки ПО. Устройство не отвечает."), true, Qt::red);
        stopProcess();
    }
}

void SoftLoaderProcessor::onAnswer(const UpdaterPacket &answer)
{
    // An answer to another command, such as a late StartGettingFile answer during the parts, is
    // ignored.
    if (answer.command() != m_state)
        return;
    const QByteArray data = answer.data();
    if (data.isEmpty()) {
        log(QStringLiteral("Получен ответ для неизвестного типа файла"), true, Qt::red);
        stopProcess();
        return;
    }
    // The first data byte is the file id; it is used only to name the file in log lines.
    const quint8 id = quint8(data.at(0));
    if (answer.errorCode() != NoError) {
        handleErrorAnswer(answer.errorCode(), id);
        return;
    }
    switch (m_state) {
    case StartGettingFile:
        // Byte 1 of a start answer is compared with the package's major version.
        if (m_version == 0 || data.size() < 2) {
            log(QStringLiteral("Не удалось получить версию ПО обновления устройства."), true, Qt::red);
            stopProcess();
        } else if (quint8(data.at(1)) != m_version) {
            log(QStringLiteral("Данная версия прошивки не подходит для этого устройства."), true, Qt::red);
            stopProcess();
        } else {
            // The device has been found: from here on a missing answer leads to a resend instead
            // of a search copy.
            m_search = false;
            if (!startTransfer())
                resendOrStop();
        }
        break;
    case GettingPartFile:
        if (!sendNextPart())
            resendOrStop();
        break;
    case FinishGettingFile:
        // The finished file leaves the list, so startNextFile takes the next one or returns false
        // when none is left.
        m_files.removeFirst();
        log(QStringLiteral("Закончена загрузка файла: ") + UpdaterPacket::fileName(id), true, Qt::darkGreen);
        if (!startNextFile())
            stopProcess(); // the package is complete
        break;
    }
}

void SoftLoaderProcessor::resendOrStop()
{
    if (!NpTransportAdapter::instance()->onSendLastNpPacket())
        stopProcess();
}

void SoftLoaderProcessor::handleErrorAnswer(quint8 code, quint8 id)
{
    const QString fileName = UpdaterPacket::fileName(id);
    const bool finishing = m_state == FinishGettingFile;
    // Checksum and validation errors stop the task only while finishing; in other states such an
    // answer is dropped.
    switch (code) {
    case FileError:
        if (finishing) {
            log(QStringLiteral("Ошибка контрольной суммы загруженного файла: ") + fileName, true, Qt::red);
            stopProcess();
        }
        break;
    case ValidationError:
        if (finishing) {
            log(QStringLiteral("Ошибка валидации загруженного файла: ") + fileName, true, Qt::red);
            stopProcess();
        }
        break;
    case PacketSizeError:
        // The size error is logged only outside the finish step, and in both cases the last
        // request is resent.
        if (!finishing)
            log(QStringLiteral("Ошибка загрузки файла: ") + fileName
                    + QStringLiteral(". Невалидный размер пакета."),
                false, Qt::red);
        resendOrStop();
        break;
    case InvalidOperation:
        log(QStringLiteral("Ошибка загрузки файла: ") + fileName + QStringLiteral(". Устройство занято."),
            true, Qt::red);
        stopProcess();
        break;
    default:
        break;
    }
}

void SoftLoaderProcessor::stopProcess()
{
    // Set to idle first, so onReceivedNpPacket drops packets that arrive afterwards.
    m_state = idle;
    finishStop();
}
