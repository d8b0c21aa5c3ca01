/*
 * Drives the updater protocol as a state machine. A table maps the current state and a request's
 * command to the next state, and the processor registered for that next state builds the answer
 * from the request and the shared context. Each answer is sent through the adapter. Reaching
 * Finished or Failed is announced together with a result code derived from the context's flags.
 * The previous request and its answer are kept, so a resent request can be answered again without
 * being carried out twice.
 */
#include "updater/updaterlogic.h"

#include <QDebug>

#include "updater/finishgettingfileprocessor.h"
#include "updater/gettingpartfileprocessor.h"
#include "updater/nptransportadapter.h"
#include "updater/startgettingfileprocessor.h"
#include "updater/updatenetworksettingsprocessor.h"

namespace {

struct Transition
{
    UpdaterStates from;
    UpdaterCommand command;
    UpdaterStates to;
};

// Any pair missing from the table is refused with InvalidOperation and moves the state to Failed.
// Example: GettingPartFile in Idle has no row, so it fails.
const Transition transitions[] = {
    {UpdaterStates::Idle, StartGettingFile, UpdaterStates::FileStarted},
    {UpdaterStates::Idle, NetworkSettingsUpdate, UpdaterStates::NetworkSettings},
    {UpdaterStates::FileStarted, GettingPartFile, UpdaterStates::GettingParts},
    {UpdaterStates::GettingParts, GettingPartFile, UpdaterStates::GettingParts},
    {UpdaterStates::GettingParts, FinishGettingFile, UpdaterStates::FileFinished},
    {UpdaterStates::FileFinished, StartGettingFile, UpdaterStates::FileStarted},
    {UpdaterStates::FileFinished, NetworkSettingsUpdate, UpdaterStates::NetworkSettings},
};

} // namespace

UpdaterLogic::UpdaterLogic(const QString &outputFolder, QObject *parent)
    : QObject(parent)
    , m_context(outputFolder)
{
    for (const Transition &t : transitions)
        m_transitions.insert(qMakePair(t.from, quint8(t.command)), t.to);
    // Processors are keyed by the state they lead into, not by command; each of these states is
    // reached by exactly one command in the table.
    m_processors.insert(UpdaterStates::FileStarted, QSharedPointer<StartGettingFileProcessor>::create());
    m_processors.insert(UpdaterStates::GettingParts, QSharedPointer<GettingPartFileProcessor>::create());
    m_processors.insert(UpdaterStates::FileFinished, QSharedPointer<FinishGettingFileProcessor>::create());
    m_processors.insert(
        UpdaterStates::NetworkSettings, QSharedPointer<UpdateNetworkSettingsProcessor>::create());
}

UpdaterRetrunCode UpdaterLogic::resultCode() const
{
    // Without settings the result is NoChanges, even when a file was written.
    if (!m_context.isSettingsReceived())
        return UpdaterRetrunCode::NoChanges;
    return m_context.isFileReceived() ? UpdaterRetrunCode::FilesAndSettings : UpdaterRetrunCode::SettingsOnly;
}

bool UpdaterLogic::isFinal(UpdaterStates state)
{
    return state == UpdaterStates::Finished || state == UpdaterStates::Failed;
}

bool UpdaterLogic::processPacket(const UpdaterPacket &request)
{
    // Parts are never taken for repeats: two parts may hold the same bytes.
    if (request.command() != GettingPartFile && request == m_previousRequest) {
        // Only a resent copy of the previous request gets its answer again. A plain duplicate is
        // dropped and reported as not taken, which leaves Updater's packet timer running from the
        // last taken request.
        if (request.resendingBit() && m_hasPreviousAnswer) {
            answerAgain(request);
            return true;
        }
        qDebug() << "Gotten previous packet (it is skipped): " << request.toString();
        return false;
    }

    UpdaterStates newState = UpdaterStates::Failed;
    UpdaterPacket answer;
    const auto next = m_transitions.constFind(qMakePair(m_state, request.command()));
    if (next == m_transitions.constEnd()) {
        qDebug() << "Can not find next state for: current state = " << int(m_state)
                 << ", command = " << uint(request.command());
        answer.setErrorCode(InvalidOperation);
    } else {
        newState = next.value();
        const QSharedPointer<IProcessor> processor = m_processors.value(newState);
        // A resent request that differs from the previous one: the processor's second attempt
        // decides whether its first copy already took effect.
        if (request.resendingBit())
            processor->secondAttempt(request, answer, m_context);
        else
            processor->process(request, answer, m_context, false);
        // Settings are the last step, so an answer to them turns the state into Finished rather
        // than NetworkSettings. The error check below can still turn it into Failed.
        if (answer.command() == NetworkSettingsUpdate) {
            qDebug()
                << "Have got the command NetworkSettingsUpdate. It means that updating is normally finished!";
            newState = UpdaterStates::Finished;
        }
        if (answer.errorCode() != NoError) {
            qDebug() << "An error occurred when processing state " << int(newState);
            newState = UpdaterStates::Failed;
        }
    }

    // After a final answer the program stays a while (Updater::onFinalState), answering a resend of
    // the final request whose answer the tool missed.
    NpTransportAdapter::instance()->onSendNpPacket(answer, answerSeconds);
    // The signal goes out after the answer is sent, and Updater receives it queued.
    if (isFinal(newState)) {
        const UpdaterRetrunCode code = resultCode();
        qDebug() << "Gotten final state! Result code = " << int(code);
        emit finalState(newState, code);
    }
    // A refused request also becomes the previous request, so an exact repeat of it is skipped or
    // answered again rather than processed.
    m_state = newState;
    m_previousRequest = request;
    m_previousAnswer = answer;
    m_hasPreviousAnswer = true;
    return true;
}

void UpdaterLogic::answerAgain(const UpdaterPacket &request)
{
    // The tool missed the answer: the same code and data again, with the next event bit; the
    // request itself was carried out by its first copy and changes nothing now.
    qDebug() << "Gotten resent previous packet (its answer is sent again): " << request.toString();
    // The stored answer keeps its code and data; only the resending bit is added before it goes
    // out again.
    UpdaterPacket answer = m_previousAnswer;
    answer.setResendingBit(true);
    NpTransportAdapter::instance()->onSendNpPacket(answer, answerSeconds);
}
