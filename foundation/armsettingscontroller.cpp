#include "foundation/armsettingscontroller.h"

#include "foundation/atomicfile.h"
#include "foundation/constants.h"
#include "foundation/fileutils.h"
#include "foundation/imapstore.h"
#include "foundation/logsystem.h"
#include "foundation/processrunner.h"
#include "foundation/secrets.h"
#include "foundation/settingsglobal.h"
#include "foundation/stationset.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include <zlib.h>

const QString ArmSettingsController::BOARD_OUTPUT_FOLDER = QStringLiteral("/home/ftp");
const QString ArmSettingsController::BOARD_MEMORY_FOLDER = QStringLiteral("/home/kavrixagent");
const QString ArmSettingsController::BOARD_DUMP_FOLDER = QStringLiteral("/mnt/mtd1/kavrixagent");

namespace {

const QString LOG_BRANCH = QStringLiteral("log");
const QString PORT_KEY = QStringLiteral("port");
const QString WARM_START_FILE = QStringLiteral("warm_start_file");
const QString MAP_MARKER_FILE = QStringLiteral("map_marker_file");
const QString NTP_FILE = QStringLiteral("ntp_ips");
const QString DUMP_FILE = QStringLiteral("settings_dump.tar.gz");
const quint16 DEFAULT_SNMP_PORT = 161;
const QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QList<SettingsChange> defaultValues()
{
    QList<SettingsChange> defaults {
        {QStringLiteral("7"), QStringLiteral("days"), LOG_BRANCH},
        {QStringLiteral("3145728"), QStringLiteral("max_size_per_day"), LOG_BRANCH},
        {QStringLiteral("161"), PORT_KEY, DEVICE_CONFIGURATION_BRANCH},
        {QStringLiteral("1"), NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH},
        {DEFAULT_CONNECTION_TYPE, NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH},
        {DEFAULT_NP_PORT, NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH},
    };
    for (int i = 1; i <= 10; ++i)
        defaults.append(
            {QStringLiteral("0.0.0.0"), QStringLiteral("trap-address-%1").arg(i), CONTROL_MANAGEMENT_BRANCH});
    defaults.append(
        {QStringLiteral("60"), QStringLiteral("network-updating-period"), CONTROL_MANAGEMENT_BRANCH});
    defaults.append(
        {QStringLiteral("30"), QStringLiteral("parameters-updating-period"), CONTROL_MANAGEMENT_BRANCH});
    defaults.append({QStringLiteral("1"), NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH});
    defaults.append({QString(""), ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH});
    defaults.append(
        {QStringLiteral("1"), QStringLiteral("update-network-on-startup"), NETWORK_CONFIGURATION_BRANCH});
    defaults.append(
        {DEFAULT_USB_IDS, QStringLiteral("allowed-usb-vids-pids"), QStringLiteral("configuration")});
    defaults.append(
        {QStringLiteral("4"), QStringLiteral("responce-timeout"), QStringLiteral("device-state")});
    return defaults;
}

// Runs a program to its end without a shell.
ProcessRunner::Result runProgram(const QString &program, const QStringList &arguments)
{
    return ProcessRunner().run(program, arguments, ProcessRunner::NO_TIME_OUT);
}

const int TAR_BLOCK = 512;

// The size of the member whose header this is, or -1 when the block is no member header.
qint64 tarMemberSize(const char *header)
{
    // The checksum counts its own field as blanks.
    qint64 sum = 8 * ' ';
    for (int i = 0; i < TAR_BLOCK; ++i)
        sum += (i >= 148 && i < 156) ? 0 : quint8(header[i]);
    bool ok = false;
    if (QByteArray(header + 148, 8).replace('\0', ' ').trimmed().toLongLong(&ok, 8) != sum || !ok)
        return -1;
    // Large sizes are stored as a big-endian binary number marked by the top bit.
    if (quint8(header[124]) & 0x80) {
        qint64 size = 0;
        for (int i = 125; i < 136; ++i)
            size = (size << 8) | quint8(header[i]);
        return size;
    }
    const qint64 size = QByteArray(header + 124, 12).replace('\0', ' ').trimmed().toLongLong(&ok, 8);
    return ok ? size : -1;
}

// Whether the file is one whole gzip stream of a tar archive that reaches its own end: two blocks
// of zeros where the next member header would be. A tar cut short lacks them, though its gzip
// may have closed the stream properly.
bool isWholeArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != QByteArray("\x1f\x8b", 2))
        return false;
    file.close();
    gzFile stream = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!stream)
        return false;
    char block[TAR_BLOCK];
    const QByteArray zeros(TAR_BLOCK, '\0');
    bool ended = false;
    int zeroBlocks = 0;
    qint64 skip = 0;
    int read = 0;
    while (!ended && (read = gzread(stream, block, TAR_BLOCK)) == TAR_BLOCK) {
        if (skip > 0) {
            --skip;
            continue;
        }
        if (zeros == QByteArray::fromRawData(block, TAR_BLOCK)) {
            ended = ++zeroBlocks == 2;
            continue;
        }
        const qint64 size = zeroBlocks == 0 ? tarMemberSize(block) : -1;
        if (size < 0)
            break;
        skip = (size + TAR_BLOCK - 1) / TAR_BLOCK;
    }
    // The rest is tar's padding; the stream must still end properly.
    while (ended && (read = gzread(stream, block, TAR_BLOCK)) > 0) { }
    return gzclose(stream) == Z_OK && ended && read == 0;
}

void logError(const QString &who, const QString &what)
{
    LogSystem::instance()->error(who, what);
}

void logDebug(const QString &who, const QString &what)
{
    LogSystem::instance()->debug(who, what);
}

} // namespace

ArmSettingsController::ArmSettingsController(const QString &settingsName, const QString &outputFolder,
    const QString &flashFolder, const QString &memoryFolder, const QString &dumpFolder)
    : AbstractSettingsController(settingsName)
    , m_outputFolder(outputFolder)
    , m_flashFolder(flashFolder)
    , m_memoryFolder(memoryFolder)
    , m_dumpFolder(dumpFolder)
{ }

ArmSettingsController::~ArmSettingsController() = default;

void ArmSettingsController::setMapStore(IMapStore *store)
{
    m_mapStore = store;
}

QString ArmSettingsController::memoryPath(const QString &name) const
{
    return m_memoryFolder + QLatin1Char('/') + name;
}

QString ArmSettingsController::flashPath(const QString &name) const
{
    return m_flashFolder + QLatin1Char('/') + name;
}

// The stored copies of the network files lie beside the program folder, where the board's scripts read them.
QString ArmSettingsController::boardFilePath(const QString &name) const
{
    return m_flashFolder + QStringLiteral("/../") + name;
}

QString ArmSettingsController::secretsName() const
{
    return memoryPath(Secrets::FILE_NAME);
}

// Keys and defaults

void ArmSettingsController::initDefaults()
{
    SettingsGlobal *store = SettingsGlobal::instance();
    QList<SettingsChange> missing;
    for (const SettingsChange &entry : defaultValues()) {
        if (!store->contains(entry.key, entry.branch, m_settingsName))
            missing.append(entry);
    }
    if (!missing.isEmpty())
        store->store(missing, m_settingsName);
}

void ArmSettingsController::onStoragesModified(const QStringList &storages)
{
    if (!storages.contains(m_settingsName, Qt::CaseInsensitive))
        return;
    const QString stopped
        = SettingsGlobal::instance()->value(QStringLiteral("stopped"), QString(), m_settingsName).toString();
    const bool stop = !stopped.isEmpty() && stopped != QLatin1String("0")
        && stopped.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    if (stop)
        notify();
}

bool ArmSettingsController::trapAddress(int index, QString &text)
{
    if (index < 1 || index > 10)
        return false;
    text += SettingsGlobal::instance()
                ->value(QStringLiteral("trap-address-%1").arg(index), CONTROL_MANAGEMENT_BRANCH, m_settingsName)
                .toString();
    if (text.isEmpty())
        text += QStringLiteral("0.0.0.0");
    return true;
}

void ArmSettingsController::trapAddresses(QStringList &addresses)
{
    for (int i = 1; i <= 10; ++i) {
        QString address;
        trapAddress(i, address);
        if (!address.isEmpty() && address != QLatin1String("0.0.0.0"))
            addresses.append(address);
    }
}

quint16 ArmSettingsController::snmpPort()
{
    return snmpPort(m_settingsName);
}

quint16 ArmSettingsController::snmpPort(const QString &settingsName)
{
    bool ok = false;
    const int stored = SettingsGlobal::instance()
                           ->value(PORT_KEY, DEVICE_CONFIGURATION_BRANCH, settingsName)
                           .toString()
                           .toInt(&ok);
    if (!ok || stored <= 0)
        return DEFAULT_SNMP_PORT;
    const quint16 port = quint16(stored & 0xFFFF);
    // A stored number whose low 16 bits are 0 (65536, 131072, ...) names no port.
    return port == 0 ? DEFAULT_SNMP_PORT : port;
}

bool ArmSettingsController::setSnmpPort(int port)
{
    return SettingsGlobal::instance()->storeValue(
        QString::number(port), PORT_KEY, DEVICE_CONFIGURATION_BRANCH, m_settingsName);
}

bool ArmSettingsController::setNetworkSegment(const QString &text)
{
    return SettingsGlobal::instance()->storeValue(
        text, NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, m_settingsName);
}

void ArmSettingsController::networkSegmentStations(QList<quint8> &stations)
{
    const QString text
        = SettingsGlobal::instance()->value(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, m_settingsName).toString();
    if (!text.isEmpty())
        parseStationSet(text, stations);
}

QString ArmSettingsController::settingsName() const
{
    return m_settingsName;
}

bool ArmSettingsController::isColdStart() const
{
    return m_coldStart;
}

QString ArmSettingsController::outputFolder() const
{
    return m_outputFolder;
}

QString ArmSettingsController::flashFolder() const
{
    return m_flashFolder;
}

QString ArmSettingsController::memoryFolder() const
{
    return m_memoryFolder;
}

// Start-up

bool ArmSettingsController::initImpl()
{
    if (!QDir().mkpath(m_memoryFolder)) {
        qCritical() << "ArmSettingsController::initImpl"
                    << " Can not create memory folder";
        return false;
    }
    // Only at start: a factory reset comes here again while saves of other threads may be running.
    if (!m_leftoversRemoved) {
        removeSaveLeftovers();
        m_leftoversRemoved = true;
    }
    m_coldStart = !warmStartFileExists();
    if (m_coldStart)
        createFirstWarmFile();
    if (!initConfigFiles())
        return false;
    if (!copyFlash2MemorySettings())
        return false;

    SettingsGlobal::instance()->unload(m_settingsName);
    m_settingsName = memoryPath(SETTINGS_FILE_NAME);
    registerStorage(m_settingsName);
    checkLogDays();
    initSecrets();

    if (!m_coldStart && !mapMarkerExists()) {
        qCritical() << "ArmSettingsController::initImpl"
                    << " Detected problem with KAVRIX+ map file !!!";
        lightDumpSettings();
        removeAllMapFiles();
        m_coldStart = true;
        // This start fails; with the marker back the next one goes on without a map and builds a
        // default map instead of failing the same way at every start until power-off.
        createMapMarkerFile();
        return false;
    }
    return true;
}

void ArmSettingsController::clearImpl()
{
    const QString secrets = Secrets::storageName();
    if (!secrets.isEmpty()) {
        SettingsGlobal::instance()->unload(secrets);
        Secrets::setStorageName(QString());
    }
}

namespace {

// What saves of the targets (names joined as alternatives of a pattern) leave when cut short by a
// crash or a power loss: the temporary file of AtomicFile, and that of Qt's save file, which the
// saves of former versions used: the target, "." and six random letters or digits. An operator's
// "settings.xml.backup" has that form too, so only six characters that hold a lower-case letter and an
// upper-case one after the first are taken for random ones: almost every random name does, while
// words, numbers and capitalised words do not.
QRegularExpression leftoverPattern(const QStringList &targets)
{
    const QString names = targets.join(QLatin1Char('|'));
    return QRegularExpression(QRegularExpression::anchoredPattern(AtomicFile::temporaryPattern(names)
        + QStringLiteral("|(?:") + names
        + QStringLiteral(")\\.(?=[A-Za-z0-9]*[a-z])[A-Za-z0-9](?=[A-Za-z0-9]*[A-Z])[A-Za-z0-9]{5}")));
}

QStringList escaped(const QStringList &names)
{
    QStringList result;
    for (const QString &name : names)
        result.append(QRegularExpression::escape(name));
    return result;
}

// Copies a start-up file; a failure goes to the console, as the log may not be up yet.
bool copyOrReport(const char *who, const QString &source, const QString &target)
{
    if (copyFile(source, target))
        return true;
    qCritical() << who << QStringLiteral("Can not copy:") + source + QStringLiteral("to") + target;
    return false;
}

} // namespace

// Only names of exactly the forms our own saves leave are removed; any other file stays.
void ArmSettingsController::removeSaveLeftovers() const
{
    const QStringList memoryTargets = escaped({SETTINGS_FILE_NAME, MAP_FILE_NAME, Secrets::FILE_NAME,
        QStringLiteral("ip"), QStringLiteral("netmask"), QStringLiteral("gateway"), NTP_FILE, WARM_START_FILE,
        MAP_MARKER_FILE});
    const QStringList flashTargets
        = escaped({SETTINGS_FILE_NAME, MAP_FILE_NAME, Secrets::FILE_NAME, NTP_FILE});
    // The output folder also receives the generated alarm tables and the zipped MIB modules.
    const QStringList outputTargets = escaped({SETTINGS_FILE_NAME, MAP_FILE_NAME, DUMP_FILE})
        << QStringLiteral("traps_table_\\d+\\.csv(?:\\.zip)?")
        << QStringLiteral("[^/]*id[^/_]+_v[^/_.]+\\.mib\\.zip");
    const QString tarPart
        = QRegularExpression::escape(QStringLiteral(".") + DUMP_FILE + QStringLiteral(".part"));
    const QList<QPair<QString, QRegularExpression>> folders {
        {m_memoryFolder, leftoverPattern(memoryTargets)},
        {m_flashFolder, leftoverPattern(flashTargets)},
        {boardFilePath(QString()), leftoverPattern(escaped({QStringLiteral("ip"), QStringLiteral("netmask"),
            QStringLiteral("gateway")}))},
        {m_outputFolder, leftoverPattern(outputTargets)},
        {m_dumpFolder, QRegularExpression(QRegularExpression::anchoredPattern(tarPart))},
    };
    for (const auto &folder : folders) {
        const QDir dir(folder.first);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!folder.second.match(name).hasMatch())
                continue;
            const QString path = dir.filePath(name);
            if (QFile::remove(path))
                qInfo().noquote() << QStringLiteral("Removed what an interrupted save left: ") + path;
            else
                qCritical().noquote()
                    << QStringLiteral("Can not remove what an interrupted save left: ") + path;
        }
    }
}

bool ArmSettingsController::initConfigFiles()
{
    if (!QFileInfo(m_outputFolder).isDir() && !QDir().mkdir(m_outputFolder)) {
        qCritical() << "ArmSettingsController::initConfigFiles"
                    << " Can not create output folder";
        return false;
    }
    QList<QPair<QString, QString>> files;
    for (const QString &name : {QStringLiteral("ip"), QStringLiteral("netmask"), QStringLiteral("gateway")})
        files.append({boardFilePath(name), memoryPath(name)});
    files.append({flashPath(NTP_FILE), memoryPath(NTP_FILE)});
    for (const auto &file : qAsConst(files)) {
        if (!QFile::exists(file.first))
            writeFile(file.first, QString(""));
        if (!QFile::exists(file.second)
            && !copyOrReport("ArmSettingsController::initConfigFiles", file.first, file.second))
            return false;
    }
    const QString storedMap = flashPath(MAP_FILE_NAME);
    const QString workingMap = memoryPath(MAP_FILE_NAME);
    return QFile::exists(workingMap) || !QFile::exists(storedMap)
        || copyOrReport("ArmSettingsController::initConfigFiles", storedMap, workingMap);
}

bool ArmSettingsController::copyFlash2MemorySettings()
{
    const QString source = flashPath(SETTINGS_FILE_NAME);
    const QString target = memoryPath(SETTINGS_FILE_NAME);
    return QFile::exists(target) || !QFile::exists(source)
        || copyOrReport("ArmSettingsController::copyFlash2MemorySettings", source, target);
}

// The secrets file: its working copy comes from flash like the settings, is readable by its owner only,
// and is created empty so that an edit from outside is watched from the start.
void ArmSettingsController::initSecrets()
{
    const QString stored = flashPath(Secrets::FILE_NAME);
    const QString working = secretsName();
    if (!QFile::exists(working) && QFile::exists(stored))
        copySecretsTo(working, stored);
    if (QFile::exists(working))
        QFile::setPermissions(working, OWNER_ONLY);
    SettingsGlobal *store = SettingsGlobal::instance();
    store->setStoragePermissions(working, OWNER_ONLY);
    registerStorage(working);
    if (!QFile::exists(working) && !store->save(working))
        logError(QStringLiteral("ArmSettingsController::initSecrets"),
            QStringLiteral("Can not write file: ") + working);
    Secrets::setStorageName(working);
}

bool ArmSettingsController::copySecretsTo(const QString &target, const QString &source)
{
    QFile in(source);
    QString reason;
    if (in.open(QIODevice::ReadOnly) && AtomicFile::write(target, in.readAll(), OWNER_ONLY, &reason))
        return true;
    logError(QStringLiteral("ArmSettingsController::copySecretsTo"),
        QStringLiteral("Can not copy file: ") + source + QStringLiteral(" to ") + target);
    return false;
}

// Board files

bool ArmSettingsController::warmStartFileExists()
{
    return QFile::exists(m_memoryFolder + QStringLiteral("/") + WARM_START_FILE);
}

void ArmSettingsController::removeWarmStartFile()
{
    const QString path = m_memoryFolder + QStringLiteral("/") + WARM_START_FILE;
    if (QFile::exists(path))
        QFile::remove(path);
}

QDateTime ArmSettingsController::writeTimeFile(const QString &name, const QString &who)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = m_memoryFolder + QStringLiteral("/") + name;
    if (!writeFile(path, now.toString(DATE_TIME_FORMAT)))
        logError(who, QStringLiteral("Can not write file: ") + path);
    return now;
}

QDateTime ArmSettingsController::createFirstWarmFile()
{
    return writeTimeFile(WARM_START_FILE, QStringLiteral("ArmSettingsController::createFirstWarmFile"));
}

QDateTime ArmSettingsController::createMapMarkerFile()
{
    return writeTimeFile(MAP_MARKER_FILE, QStringLiteral("ArmSettingsController::createMapMarkerFile"));
}

bool ArmSettingsController::mapMarkerExists()
{
    return QFile::exists(memoryPath(MAP_MARKER_FILE));
}

bool ArmSettingsController::removeMapMarker()
{
    const QString path = memoryPath(MAP_MARKER_FILE);
    return QFile::exists(path) && QFile::remove(path);
}

bool ArmSettingsController::readIp(QString &text)
{
    return readFile(memoryPath(QStringLiteral("ip")), text) && !text.isEmpty();
}

bool ArmSettingsController::writeIp(const QString &text)
{
    return writeBoardFile(QStringLiteral("ip"), text, QStringLiteral("ArmSettingsController::writeIp"));
}

bool ArmSettingsController::readNetmask(QString &text)
{
    return readFile(memoryPath(QStringLiteral("netmask")), text) && !text.isEmpty();
}

bool ArmSettingsController::writeNetmask(const QString &text)
{
    return writeBoardFile(QStringLiteral("netmask"), text, QStringLiteral("ArmSettingsController::writeNetmask"));
}

bool ArmSettingsController::readGateway(QString &text)
{
    return readFile(memoryPath(QStringLiteral("gateway")), text);
}

bool ArmSettingsController::writeGateway(const QString &text)
{
    return writeBoardFile(QStringLiteral("gateway"), text, QStringLiteral("ArmSettingsController::writeGateway"));
}

bool ArmSettingsController::readNtpServers(QString &text)
{
    return readFile(memoryPath(NTP_FILE), text);
}

bool ArmSettingsController::writeNtpServers(const QString &text)
{
    return writeBoardFile(NTP_FILE, text + QStringLiteral("\n"), QStringLiteral("ArmSettingsController::writeNtpServers"));
}

bool ArmSettingsController::writeBoardFile(const QString &name, const QString &text, const QString &who)
{
    const QString path = memoryPath(name);
    QString reason;
    if (writeFile(path, text, &reason))
        return true;
    logError(who, QStringLiteral("Can not write file: ") + path + LogSystem::SEPARATOR + reason);
    return false;
}

void ArmSettingsController::copyMapToOutput()
{
    copyFile(memoryPath(MAP_FILE_NAME), m_outputFolder + QLatin1Char('/') + MAP_FILE_NAME);
}

void ArmSettingsController::copySettingsToOutput()
{
    copyFile(memoryPath(SETTINGS_FILE_NAME), m_outputFolder + QLatin1Char('/') + SETTINGS_FILE_NAME);
}

// Removal

void ArmSettingsController::removeAllMapFiles()
{
    const QString who = QStringLiteral("ArmSettingsController::removeAllMapFiles");
    logDebug(who, QStringLiteral("Trying to remove all map.map files."));
    for (const QString &path : {flashPath(MAP_FILE_NAME), memoryPath(MAP_FILE_NAME)}) {
        if (QFile::exists(path) && !QFile::remove(path))
            logDebug(who, QStringLiteral("Can not remove file: ") + path);
    }
}

void ArmSettingsController::removeAllSettingsFiles()
{
    const QString who = QStringLiteral("ArmSettingsController::removeAllSettingsFiles");
    for (const QString &path : {flashPath(SETTINGS_FILE_NAME), memoryPath(SETTINGS_FILE_NAME)}) {
        if (QFile::exists(path) && !QFile::remove(path))
            logDebug(who, QStringLiteral("Can not remove file: ") + path);
    }
}

void ArmSettingsController::removeSecretsFiles()
{
    const QString who = QStringLiteral("ArmSettingsController::removeSecretsFiles");
    for (const QString &path : {flashPath(Secrets::FILE_NAME), secretsName()}) {
        if (QFile::exists(path) && !QFile::remove(path))
            logDebug(who, QStringLiteral("Can not remove file: ") + path);
    }
}

// Dump and copies to flash

void ArmSettingsController::lightDumpSettings()
{
    const QString who = QStringLiteral("ArmSettingsController::lightDumpSettings");
    auto check = [&who](int code, const QString &text) {
        if (code != 0)
            logError(who, text + QString::number(code));
    };
    auto sync = [&check]() {
        check(runProgram(QStringLiteral("sync"), {}).code(),
            QStringLiteral("Command \"sync\" is finished with error="));
    };
    const QString dump = m_dumpFolder + QLatin1Char('/') + DUMP_FILE;
    // tar writes beside the dump and the result replaces it in one step.
    const QString partial = m_dumpFolder + QStringLiteral("/.") + DUMP_FILE + QStringLiteral(".part");

    sync();
    QFile::remove(partial);
    const ProcessRunner::Result tar = runProgram(QStringLiteral("tar"),
        {QStringLiteral("cf"), partial, m_dumpFolder + QLatin1Char('/') + MAP_FILE_NAME,
            m_dumpFolder + QLatin1Char('/') + SETTINGS_FILE_NAME, QStringLiteral("-z")});
    // Only a whole archive of a tar that ended by itself replaces the dump (tar also fails for a
    // missing member, and still writes the others); anything else is removed.
    if (QFile::exists(partial)
        && (tar.outcome != ProcessRunner::Finished || !isWholeArchive(partial)
            || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(dump).constData()) != 0))
        QFile::remove(partial);
    check(tar.code(), QStringLiteral("Creating settings_dump.tar.gz is finished with error="));
    sync();
    // An archive already in the output folder is kept; no shell is involved in the test and copy.
    const QString handedOut = m_outputFolder + QLatin1Char('/') + DUMP_FILE;
    const int copyCode = QFile::exists(handedOut) ? 1 : (copyFile(dump, handedOut) ? 0 : 1);
    check(copyCode, QStringLiteral("Copying settings_dump.tar.gz is finished with error="));
    sync();
}

bool ArmSettingsController::saveConfigurationToFlash()
{
    const QList<QPair<QString, QString>> files {
        {memoryPath(SETTINGS_FILE_NAME), flashPath(SETTINGS_FILE_NAME)},
        {memoryPath(QStringLiteral("ip")), boardFilePath(QStringLiteral("ip"))},
        {memoryPath(QStringLiteral("netmask")), boardFilePath(QStringLiteral("netmask"))},
        {memoryPath(QStringLiteral("gateway")), boardFilePath(QStringLiteral("gateway"))},
        {memoryPath(NTP_FILE), flashPath(NTP_FILE)},
    };
    const QString who = QStringLiteral("ArmSettingsController::saveConfigurationToFlash");
    bool copied = true;
    for (const auto &file : files)
        copied = copyToFlash(file.first, file.second, who) && copied;
    const QString secrets = secretsName();
    if (QFile::exists(secrets) && filesDiffer(secrets, flashPath(Secrets::FILE_NAME)))
        copied = copySecretsTo(flashPath(Secrets::FILE_NAME), secrets) && copied;
    return saveMapToFlash() && copied;
}

bool ArmSettingsController::saveMapToFlash()
{
    // A map that cannot be written stays marked as modified; the copy in flash gets the file as it is.
    const bool saved = !m_mapStore || m_mapStore->saveAllMaps();
    if (!m_mapStore)
        logError(QStringLiteral("ArmSettingsController::saveMapToFlash"),
            QStringLiteral("No map store: the map in the memory folder is copied as it is."));
    const bool copied = copyToFlash(
        memoryPath(MAP_FILE_NAME), flashPath(MAP_FILE_NAME), QStringLiteral("ArmSettingsController::saveMapToFlash"));
    if (m_mapStore && saved)
        m_mapStore->resetModified();
    return saved && copied;
}

bool ArmSettingsController::copyToFlash(const QString &working, const QString &stored, const QString &who)
{
    // A working copy that does not exist has nothing to give; an equal stored copy needs nothing.
    if (!QFile::exists(working) || !filesDiffer(working, stored))
        return true;
    QString reason;
    if (AtomicFile::copy(working, stored, &reason))
        return true;
    logError(who, QStringLiteral("Can not copy file: ") + working + QStringLiteral(" to ") + stored
            + LogSystem::SEPARATOR + reason);
    return false;
}

void ArmSettingsController::resetToFactorySettings()
{
    const quint16 port = snmpPort();
    SettingsGlobal::instance()->unload(m_settingsName);
    removeAllMapFiles();
    removeAllSettingsFiles();
    removeWarmStartFile();
    // The secrets go back to their built-in values as well.
    clearImpl();
    removeSecretsFiles();
    clear();
    init();
    setSnmpPort(port);
    writeNtpServers(QString());
    saveConfigurationToFlash();
}
