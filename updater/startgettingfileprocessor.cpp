/*
 * Answers a file announcement by reading the file's size and checksum from the request's nine data
 * bytes and opening a fresh entry for that file in the shared context. The answer carries the file
 * id and the updater version. secondAttempt keeps an existing entry whose properties match, so
 * parts already received survive a repeated announcement.
 */
#include "updater/startgettingfileprocessor.h"

#include <QDebug>

#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

namespace {

constexpr int startDataLength = 9;

QByteArray startAnswerData(quint8 id)
{
    return QByteArray(1, char(id)) + char(UpdaterPacket::updaterVersion);
}

} // namespace

void StartGettingFileProcessor::process(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context, bool repeated)
{
    if (!repeated)
        qDebug() << "File getting has been started.";
    response.makeResponse(request);
    const quint8 id = request.fileId();
    // The answer data is set before the size check, so even a size error answers with the id and
    // version.
    response.setData(startAnswerData(id));
    const QByteArray data = request.data();
    if (data.size() != startDataLength) {
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size.";
        return;
    }
    // The size sits at data offsets 1 to 4 and the checksum at offsets 5 to 8, both big-endian.
    const quint32 size = readBigEndian32(data, 1);
    const quint32 checksum = readBigEndian32(data, 5);
    qDebug() << "File properties: crc0= " << QString::number(checksum, 16) << " size = " << size;
    // startFile replaces any earlier entry of this id, which drops the parts already received.
    context.startFile(id, size, checksum);
}

void StartGettingFileProcessor::secondAttempt(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context)
{
    qDebug() << "Second attempt of file getting...";
    response.makeResponse(request);
    const QByteArray data = request.data();
    if (data.size() != startDataLength) {
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size.";
        return;
    }
    // The first copy arrived when the file is there with the same size and checksum: its parts stay.
    const quint8 id = request.fileId();
    if (context.hasFile(id, readBigEndian32(data, 1), readBigEndian32(data, 5)))
        response.setData(startAnswerData(id));
    else
        process(request, response, context, true);
}
