#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include "updater/iprocessor.h"
#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

// States of the updater's side of the exchange; Finished and Failed are final.
enum class UpdaterStates : int
{
    Idle = 0,
    FileStarted = 1,
    GettingParts = 2,
    FileFinished = 3,
    NetworkSettings = 4, // never kept: it becomes Finished or Failed in the same step
    Finished = 5,
    Failed = -1
};

// What a final state reports, and the program's exit code.
enum class UpdaterRetrunCode : int
{
    NoChanges = 0,
    SettingsOnly = 1,
    FilesAndSettings = 2
};

Q_DECLARE_METATYPE(UpdaterStates)
Q_DECLARE_METATYPE(UpdaterRetrunCode)

// The updater's side of the protocol: drops repeated requests, moves the state machine, lets the
// processor of the new state carry the request out, answers through NpTransportAdapter and
// announces a final state with its result code. Runs in the program's main thread.
class UpdaterLogic : public QObject
{
    Q_OBJECT
public:
    // Seconds an answer is awaited by the link (the updater's link awaits nothing).
    static constexpr int answerSeconds = 3;

    explicit UpdaterLogic(const QString &outputFolder, QObject *parent = nullptr);

    // False when the request was dropped as a repeat: nothing was answered and nothing changed.
    bool processPacket(const UpdaterPacket &request);
    UpdaterRetrunCode resultCode() const;

signals:
    void finalState(UpdaterStates state, UpdaterRetrunCode code);

private:
    static bool isFinal(UpdaterStates state);
    // The answer to a request equal to the previous one that carries the resending bit.
    void answerAgain(const UpdaterPacket &request);

    QMap<QPair<UpdaterStates, quint8>, UpdaterStates> m_transitions;
    QMap<UpdaterStates, QSharedPointer<IProcessor>> m_processors;
    UpdaterPacket m_previousRequest;
    UpdaterPacket m_previousAnswer;
    bool m_hasPreviousAnswer = false;
    UpdaterStates m_state = UpdaterStates::Idle;
    UpdaterContext m_context;
};
