/*
 * Holds the shared machinery of the generation commands. setx clears the stop flag and progress,
 * then calls the subclass's generate under m_mutex. Subclasses gather (type id, version) keys and
 * their stations with collectBlocks and convert descriptions with readDescriptions.
 * readDescriptions polls the stop flag and updates progress between descriptions. The separate
 * m_stateMutex lets stop and progress answer while generate holds m_mutex.
 */
#include "commands/generationprocessor.h"

#include "foundation/logsystem.h"
#include "mib/npdatenumerator.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>
#include <QSet>

GenerationProcessor::GenerationProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                         const QString& outputFolder, QObject* parent)
    : ProcessorNetwork(network, parent), m_outputFolder(outputFolder)
{
}

GenerationProcessor::~GenerationProcessor() = default;

CommandResult GenerationProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult GenerationProcessor::stop()
{
    QMutexLocker locker(&m_stateMutex);
    m_cancel = true;
    return COMMAND_OK;
}

bool GenerationProcessor::isBlocking() const
{
    return true;
}

bool GenerationProcessor::progress(quint8& percent)
{
    QMutexLocker locker(&m_stateMutex);
    percent = m_progress;
    return true;
}

QString GenerationProcessor::outputFolder() const
{
    return m_outputFolder;
}

CommandResult GenerationProcessor::setx(const QVariant& value)
{
    bool ok = false;
    // Anything but an int in 0..255, null included, becomes 0, which means every station. For
    // example, 300 or "abc" both run for all stations.
    int address = value.isNull() ? 0 : value.toInt(&ok);
    if (!ok || address < 0 || address > 255)
        address = 0;
    CommandResult result = COMMAND_OK;
    {
        // Runs are serialised: a set from another thread waits here until the running one has
        // finished.
        QMutexLocker locker(&m_mutex);
        {
            // A run starts without the stop and the progress of the run before.
            QMutexLocker state(&m_stateMutex);
            m_cancel = false;
            m_progress = 0;
        }
        result = generate(address);
    }
    // finish is called only after m_mutex has been released.
    finish(result);
    return result;
}

QList<quint8> GenerationProcessor::segment() const
{
    // Empty when there is no network.
    return m_network ? m_network->segment() : QList<quint8>();
}

void GenerationProcessor::collectBlocks(int address, ModuleKeys& keys, Xml2MibConverter::StationMap& stations) const
{
    // Only an NpNetwork carries NP devices; any other network adds nothing, so keys stay empty.
    const QSharedPointer<np::network::NpNetwork> network = m_network.objectCast<np::network::NpNetwork>();
    if (!network)
        return;
    const QList<QSharedPointer<np::network::TarvexNpDevice>> devices = network->segmentNpDevices();
    for (const QSharedPointer<np::network::TarvexNpDevice>& device : devices) {
        const quint8 station = device->networkAddress();
        // Address 0 keeps every station; address 5 keeps only the device at 5.
        if (address != 0 && station != address)
            continue;
        const QList<QSharedPointer<np::network::TarvexNpBlock>> blocks = device->npBlocks();
        for (const QSharedPointer<np::network::TarvexNpBlock>& block : blocks) {
            const QPair<int, int> key(block->id(), block->version());
            // Each type and each station of a type once, however many blocks carry it.
            if (!keys.contains(key))
                keys.append(key);
            if (!stations.contains(key, station))
                stations.insert(key, station);
        }
    }
}

CommandResult GenerationProcessor::noReconfiguredStation(const QString& who)
{
    LogSystem::instance()->error(
        who, QStringLiteral("There are no any reconfigured station. Please update network configuration."));
    return COMMAND_ERROR;
}

CommandResult GenerationProcessor::readDescriptions(NpDatEnumerator& descriptions, const Xml2MibConverter& converter,
                                                    MibModuleList& modules, const QString& who)
{
    int handed = 0;
    // A description that serves several keys is converted once: its modules are in the list already.
    QSet<QString> read;
    while (descriptions.hasNext()) {
        {
            QMutexLocker locker(&m_stateMutex);
            // A stop is seen only here, between descriptions; a conversion already under way runs
            // to its end.
            if (m_cancel)
                return COMMAND_CANCELLED;
            // Taken before each description, so it shows the share already handed out. With 4
            // descriptions it goes 0, 25, 50, 75 and stays at 75 after the last one.
            m_progress = quint8(handed * 100 / descriptions.count());
        }
        QString name;
        QDomNode document;
        descriptions.currentName(name);
        descriptions.next(document);
        ++handed;
        // A nameless description counts toward progress but is never converted.
        if (name.isEmpty() || read.contains(name))
            continue;
        read.insert(name);
        if (!converter.xml2Modules(document, modules)) {
            LogSystem::instance()->error(who, QStringLiteral("Can not convert: ") + name);
            // The first failed conversion ends the run; modules already added stay in the list.
            return COMMAND_ERROR;
        }
    }
    return COMMAND_OK;
}
