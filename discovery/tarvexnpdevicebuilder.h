#pragma once

#include <QDomNode>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "discovery/npdescriptionfile.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportmessage.h"
#include "model/tarvexnpidentifier.h"

namespace qel_core {
namespace network {
class AParameter;
}
} // namespace qel_core

namespace np {
namespace network {

class NpManager;
class TarvexNpBlock;
class TarvexNpDevice;

// Finds out which modules an NP station is made of by a fixed sequence of NP questions, one
// at a time, and builds the station's blocks and parameters from the modules' descriptions.
// The NP manager drives a search and carries its frames; the network loader uses the same
// object without a search to look identifiers up and to build stored devices.
class TarvexNpDeviceBuilder : public qel_core::transport_facade::RequestSender
{
    Q_OBJECT
public:
    // The process-wide builder, created on first use in the calling thread.
    static TarvexNpDeviceBuilder *instance();
    // Lets the process-wide builder go (deleted later); the next instance() makes a new one.
    static void release();

    explicit TarvexNpDeviceBuilder(QObject *parent = nullptr);
    ~TarvexNpDeviceBuilder() override;

    void setDevice(QSharedPointer<TarvexNpDevice> device);
    void setManager(QSharedPointer<NpManager> manager);
    QSharedPointer<TarvexNpDevice> device() const;
    bool isSearching() const;

    // The module with that id and version from the description index, its description read;
    // id -1 when no description serves it. Of several matching descriptions the last wins.
    TarvexNpIdentifier identifier(int id, int version);
    // Takes the current description index into the cache; always true.
    bool reloadDescriptions();

    // A block with the parameters of the module's description, wired to the current device;
    // null without a description document, a module element or parameters.
    QSharedPointer<TarvexNpBlock> newBlock(const TarvexNpIdentifier &identifier);

signals:
    void searchFinished(bool ok, QVariant message, qint32 deviceId);
    void updateProgress(qint8 percent, QString text);
    void modified();
    void reconfigured();
    void dataToTransport(NpPacket packet, qel_core::transport_facade::RequestSender *sender, bool awaitAnswer,
        quint8 priority);
    void imfinished();

public slots:
    void startSearch();
    void stopSearch();
    void receiveResponceFromTransport(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);
    void onSearchFinished(bool ok, QVariant message, qint32 deviceId);
    // Builds the current device from the identifiers: blocks of modules in the list are kept,
    // others removed, missing ones added. finish ends the search; silent reports no result.
    void createDevice(QList<np::network::TarvexNpIdentifier> ids, bool finish, bool silent);
    void createDevice(QList<np::network::TarvexNpIdentifier> ids, bool finish);

private:
    struct SearchRequest
    {
        QByteArray data;
        quint16 port = 0;
        bool sure = false;
        QString text;
    };

    void queue(quint16 port, const QByteArray &data, bool sure, const QString &text);
    void step();
    void sendNext();
    void finishWith(bool ok, const QString &text);
    void onExit();
    QString deviceAddress() const;
    qint32 deviceId() const;

    void handleAnswer(const NpPacket &packet);
    void handleMainUnit(const QByteArray &payload);
    void handleVersion(const QByteArray &payload);
    void handleBlockList(const QByteArray &payload);
    void handlePpu(int port, const QByteArray &payload);
    void queueClassicPlan(bool statusVariant);
    void queueModernPlan();
    bool addIdentifier(int id, int version);

    // The blocks of the current device from the identifiers; a cancelled search removes none.
    // False without a device.
    bool build(QList<TarvexNpIdentifier> ids, bool removeMissing);
    void linkParameters(TarvexNpBlock *block);
    void clearBlockTables();

    QSharedPointer<TarvexNpDevice> m_device;
    QSharedPointer<NpManager> m_manager;
    QList<QSharedPointer<SearchRequest>> m_requests;
    int m_batchSize = 0;
    QList<TarvexNpIdentifier> m_found;
    QList<NpDescriptionFile> m_descriptions;
    bool m_searching = false;
    bool m_finalPhase = false;
    // The station address the pending request was sent to.
    quint8 m_requestAddress = 0;
    mutable QReadWriteLock m_lock;

    // Per-block tables, filled while one block is built and linked.
    QHash<QString, QSharedPointer<qel_core::network::AParameter>> m_parameters;
    QMultiHash<QString, QDomNode> m_controlReferences;
    QHash<QString, QDomNode> m_refreshReferences;
    QHash<QString, QDomNode> m_aliasGroups;
};

} // namespace network
} // namespace np
