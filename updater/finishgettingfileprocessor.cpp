/*
 * Answers a FinishGettingFile request: the id byte is echoed, the context is asked to finish that
 * file, and a successful finish marks a file as received. A resent request is finished again only
 * while the context still holds the file.
 */
#include "updater/finishgettingfileprocessor.h"

#include <QDebug>

#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

void FinishGettingFileProcessor::process(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context, bool repeated)
{
    // The repeated flag comes from secondAttempt, which logs its own line first.
    if (!repeated)
        qDebug() << "File getting has been finished.";
    response.makeResponse(request);
    const quint8 id = request.fileId();
    // The id goes into the answer before any check, so error answers also carry it.
    response.setData(QByteArray(1, char(id)));
    if (request.data().size() != 1) {
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size.";
        return;
    }
    if (context.finishFile(id) != UpdaterContext::Written) {
        response.setErrorCode(FileError);
        qDebug() << "File CRC error.";
        return;
    }
    // Reached only when finishFile reported Written.
    context.fileReceived();
}

void FinishGettingFileProcessor::secondAttempt(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context)
{
    qDebug() << "Second attempt of finishing...";
    response.makeResponse(request);
    if (request.data().size() != 1) {
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size.";
        return;
    }
    // A file still in the store was not written yet: the first copy never arrived.
    const quint8 id = request.fileId();
    if (context.hasFile(id, 0, 0))
        process(request, response, context, true);
    else
        response.setData(QByteArray(1, char(id)));
}
