#pragma once

#include "updaterpeer.h"

#include <QByteArray>
#include <QList>

// The board's end of the updater protocol, scripted by a test through the protocol peer
// (tests/tools/updater_peer.py): the test reads each request of the tool and decides the answer.
class ScriptedUpdater
{
public:
    struct Frame
    {
        int command = -1; // -1: no frame
        int error = 0;
        int event = 0;
        int resending = 0;
        QByteArray data;
        bool isValid() const { return command >= 0; }
    };

    bool start(const QString &tty) { return m_peer.start(tty); }

    // The next request within ms, or an invalid frame.
    Frame read(int ms)
    {
        const QList<QByteArray> words
            = m_peer.command("read " + QByteArray::number(ms), ms + 30000).split(' ');
        Frame frame;
        if (words.size() != 7 || words.at(1) != "frame")
            return frame;
        frame.command = words.at(2).toInt();
        frame.error = words.at(3).toInt();
        frame.event = words.at(4).toInt();
        frame.resending = words.at(5).toInt();
        frame.data = words.at(6) == "-" ? QByteArray() : QByteArray::fromHex(words.at(6));
        return frame;
    }

    // One answer with the updater's next event bit.
    bool answer(int command, int error, const QByteArray &data)
    {
        m_event ^= 1;
        const QByteArray line = "send " + QByteArray::number(command) + ' ' + QByteArray::number(error) + ' '
            + QByteArray::number(m_event) + " 0 " + (data.isEmpty() ? QByteArray("-") : data.toHex());
        return m_peer.command(line).startsWith("ok");
    }

    // The answer the updater gives when all is well: the file id, and the version after a start.
    bool accept(const Frame &request)
    {
        QByteArray data = request.data.left(1);
        if (request.command == 1)
            data.append(char(2));
        return answer(request.command, 240, request.command == 4 ? QByteArray() : data);
    }

    // Drops whatever requests are still on the line.
    // Reads until no frame arrives for quietMs.
    void drain(int quietMs = 50)
    {
        while (read(quietMs).isValid()) { }
    }

    // True when no byte arrives within ms.
    bool silence(int ms) { return m_peer.command("silence " + QByteArray::number(ms), ms + 30000) == "ok"; }

private:
    UpdaterPeer m_peer;
    int m_event = 0;
};
