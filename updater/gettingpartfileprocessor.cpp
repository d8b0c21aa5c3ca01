/*
 * Answers GettingPartFile requests: the bytes after the id byte are one part of the file, handed
 * to the context together with the event bit. A first copy appends the part. A resent copy
 * replaces the last part instead, so a part the tool sends twice is stored once.
 */
#include "updater/gettingpartfileprocessor.h"

#include <QDebug>

#include "updater/receivedfile.h"
#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

void GettingPartFileProcessor::process(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context, bool)
{
    response.makeResponse(request);
    const quint8 id = request.fileId();
    response.setData(QByteArray(1, char(id)));
    const QByteArray data = request.data();
    // A request holding only the id byte never reaches appendPart. It falls through to
    // PacketSizeError, as does any non-zero result from the context.
    if (data.size() > 1 && context.appendPart(id, data.mid(1), request.eventBit()) == 0)
        return;
    response.setErrorCode(PacketSizeError);
    qDebug() << "Invalid packet size. (getting part file)";
}

void GettingPartFileProcessor::secondAttempt(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context)
{
    response.makeResponse(request);
    const quint8 id = request.fileId();
    response.setData(QByteArray(1, char(id)));
    const QByteArray data = request.data();
    // -1 stands for a request without part bytes, so it gets the same answer as the context's own
    // -1 below.
    const int result = data.size() > 1 ? context.replaceLastPart(id, data.mid(1), request.eventBit()) : -1;
    if (result == 0)
        return;
    // A part for no started file or after a full file is a bad part, as in the first attempt.
    if (result == -1 || result == ReceivedFile::pastAnnouncedSize) {
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size. (second attempt of getting part file)";
        return;
    }
    // Any other non-zero result from replaceLastPart is answered InvalidOperation.
    response.setErrorCode(InvalidOperation);
    qDebug() << "Invalid operation. (second attempt of getting part file)";
}
