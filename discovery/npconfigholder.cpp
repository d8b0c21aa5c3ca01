/*
 * Process-wide holder of the NP description index and the device types. instance creates it once.
 * setBaseFolder and setSubFolder fix where np.dat and configs.dat are found. loadIdentifiers then
 * reads list.xml from np.dat into description records, and loadConfigs reads the device types from
 * configs.dat. readDescription parses a description on demand and caches it while the archive is
 * unchanged. Each archive is registered with ZipManager only around a read. One mutex guards all
 * state, and log records made under it are written by PendingLog once it is released.
 */
#include "discovery/npconfigholder.h"

#include "discovery/descriptionvalues.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/zipmanager.h"

#include <QDomElement>
#include <QDateTime>
#include <QDomNodeList>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

// The built-in np_config.xml lives in this library; a static library's resources are registered by
// hand. Outside any namespace, as the registration function is declared there.
static void registerConfigResource()
{
    Q_INIT_RESOURCE(npconfigs);
}

namespace np {
namespace network {

QAtomicPointer<NpConfigHolder> NpConfigHolder::s_instance;
QMutex NpConfigHolder::s_instanceMutex;

namespace {

const QString kSystem = QStringLiteral("Система");
const QString kLoadIdentifiers = QStringLiteral("NpConfigHolder::loadIdentifiers");
const QString kListFile = QStringLiteral("list.xml");
const QString kConfigFile = QStringLiteral("np_config.xml");

// The distinct numbers of a comma-separated list, in list order; empty parts and parts that are
// no numbers are left out.
QList<int> numberList(const QString &text)
{
    // For "1, 0x10,,1,x" this gives 1 and 16: the empty part is skipped, and the repeated 1 and
    // the non-number are dropped.
    QList<int> numbers;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int number = prefixInt(part, &ok);
        if (ok && !numbers.contains(number))
            numbers.append(number);
    }
    return numbers;
}

} // namespace

// Log records made while the holder's mutex is held; written when the object goes, after the lock
// has been let go (declare it before the locker).
class NpConfigHolder::PendingLog
{
public:
    ~PendingLog()
    {
        // Writing happens in the destructor, after the locker declared later has unlocked, so
        // LogSystem is never called with the holder's mutex held.
        for (const Record &record : qAsConst(m_records)) {
            if (record.error)
                LogSystem::instance()->error(record.who, record.what);
            else
                LogSystem::instance()->debug(record.who, record.what);
        }
    }
    void debug(const QString &who, const QString &what) { m_records.append({false, who, what}); }
    void error(const QString &who, const QString &what) { m_records.append({true, who, what}); }

private:
    struct Record
    {
        bool error;
        QString who;
        QString what;
    };
    QList<Record> m_records;
};

NpConfigHolder *NpConfigHolder::instance()
{
    // Fast path without the lock. The acquire load pairs with storeRelease below, so a non-null
    // pointer is only seen once construction is complete.
    if (NpConfigHolder *existing = s_instance.loadAcquire())
        return existing;
    QMutexLocker locker(&s_instanceMutex);
    // Under the mutex a relaxed load suffices; a caller that waited here finds the instance the
    // first one stored.
    NpConfigHolder *current = s_instance.loadRelaxed();
    if (!current) {
        current = new NpConfigHolder();
        s_instance.storeRelease(current);
    }
    return current;
}

void NpConfigHolder::release()
{
    QMutexLocker locker(&s_instanceMutex);
    // The pointer is cleared before deletion, so a later instance() builds a new holder; pointers
    // obtained earlier must no longer be used.
    delete s_instance.fetchAndStoreOrdered(nullptr);
}

// m_folder starts as the sub folder alone, since the base folder is still empty; the setters
// replace the passwords set here.
NpConfigHolder::NpConfigHolder()
    : m_subFolder(QStringLiteral("/base/tarvex"))
    , m_folder(m_subFolder)
    , m_npDatPassword(QLatin1String(BUILT_IN_NP_DAT_PASSWORD))
    , m_configsDatPassword(QLatin1String(BUILT_IN_CONFIGS_DAT_PASSWORD))
{
    registerConfigResource();
}

NpConfigHolder::~NpConfigHolder()
{
    // The holder owns every description record, so pointers from descriptionFiles and
    // findDescription die with it.
    qDeleteAll(m_files);
}

void NpConfigHolder::setBaseFolder(const QString &base)
{
    QMutexLocker locker(&m_mutex);
    m_baseFolder = base;
    // With base "/data" and the default sub folder, descriptions come from
    // "/data/base/tarvex/np.dat", while configs.dat is read from "/data" itself.
    m_folder = m_baseFolder + m_subFolder;
}

void NpConfigHolder::setSubFolder(const QString &sub)
{
    QMutexLocker locker(&m_mutex);
    m_subFolder = sub;
    m_folder = m_baseFolder + m_subFolder;
}

QString NpConfigHolder::folder() const
{
    QMutexLocker locker(&m_mutex);
    return m_folder;
}

void NpConfigHolder::setNpDatPassword(const QString &password)
{
    QMutexLocker locker(&m_mutex);
    m_npDatPassword = password;
}

void NpConfigHolder::setConfigsDatPassword(const QString &password)
{
    QMutexLocker locker(&m_mutex);
    m_configsDatPassword = password;
}

bool NpConfigHolder::init()
{
    // Always true; an empty or unreadable base shows only in the log.
    loadIdentifiers();
    return true;
}

void NpConfigHolder::loadIdentifiers()
{
    LogSystem::instance()->debug(kLoadIdentifiers, QStringLiteral("Loading identifiers."));
    // Declared before the locker, so the lock is released before the records are written.
    PendingLog log;
    QMutexLocker locker(&m_mutex);
    // Identifiers load only once; a second call logs an error and keeps the existing records.
    if (!m_files.isEmpty()) {
        log.error(kLoadIdentifiers, QStringLiteral("Identifiers are already loaded."));
        return;
    }
    openDescriptionArchive(log);
    const QByteArray list = ZipManager::instance()->getZipContent(descriptionArchivePath(), kListFile);
    readIndex(list, log);
    closeDescriptionArchive();
    if (m_files.isEmpty())
        log.error(kSystem, QStringLiteral("База файлов описаний NP пуста"));
}

// Runs with the archive open and the lock held.
void NpConfigHolder::readIndex(const QByteArray &list, PendingLog &log)
{
    QDomDocument document;
    // Empty or non-XML content adds no record, and loadIdentifiers then logs the empty base.
    if (list.isEmpty() || !document.setContent(list))
        return;
    ZipManager *zip = ZipManager::instance();
    const QString path = descriptionArchivePath();
    // Every <module> element at any depth, in document order.
    const QDomNodeList modules = document.elementsByTagName(QStringLiteral("module"));
    for (int i = 0; i < modules.count(); ++i) {
        const QDomNode module = modules.item(i);
        const QDomNamedNodeMap attributes = module.attributes();
        const QString file = attributeValue(attributes, QStringLiteral("file"));
        // A module whose file is absent from the archive is skipped before any record is made.
        if (!zip->hasFile(path, file))
            continue;
        auto *record = new NpDescriptionFile;
        record->file = file;
        record->md5 = QByteArray::fromHex(attributeValue(attributes, QStringLiteral("md5")).toLatin1());
        record->modifyTime = QDateTime::fromString(
            attributeValue(attributes, QStringLiteral("modify_time")), DATE_TIME_FORMAT);
        // A missing or non-numeric size gives 0, and a missing md5 an empty array.
        record->size = prefixNumber(attributeValue(attributes, QStringLiteral("size")));
        // The first record for an id/version pair stays and a later overlapping one is deleted.
        // findDescription therefore finds at most one match per pair.
        if (!readIdentifiers(record, module) || !isUniqueDescription(record, log)) {
            delete record;
            continue;
        }
        m_files.append(record);
    }
}

bool NpConfigHolder::readIdentifiers(NpDescriptionFile *record, const QDomNode &module)
{
    if (module.isNull())
        return false;
    const QDomNamedNodeMap attributes = module.attributes();
    // A module is kept only with at least one id and at least one version.
    record->ids = numberList(attributeValue(attributes, QStringLiteral("id")));
    record->versions = numberList(attributeValue(attributes, QStringLiteral("version")));
    record->name = attributeValue(attributes, QStringLiteral("name"));
    const QString group = attributeValue(attributes, QStringLiteral("group"));
    // A missing group gives -1, and a group that is no number gives 0.
    record->group = group.isEmpty() ? -1 : prefixInt(group);
    return !record->ids.isEmpty() && !record->versions.isEmpty();
}

bool NpConfigHolder::isUniqueDescription(NpDescriptionFile *record, PendingLog &log) const
{
    for (const NpDescriptionFile *earlier : m_files) {
        // Overlap in both ids and versions makes a duplicate. An earlier record with ids 1,2 and
        // version 3 rejects a new one with id 2 and versions 3,4.
        if (!descriptionMatches(earlier, record->ids, record->versions))
            continue;
        const QString &sep = LogSystem::SEPARATOR;
        log.debug(kSystem,
            QStringLiteral("Файл описаний") + QStringLiteral(" '") + sep + record->file + sep
                + QStringLiteral("' дублирует ранее загруженный '") + sep + earlier->file + sep
                + QStringLiteral("'") + QStringLiteral("и не будет использоваться"));
        return false;
    }
    return true;
}

QList<NpDescriptionFile *> NpConfigHolder::descriptionFiles() const
{
    QMutexLocker locker(&m_mutex);
    // A copy of the pointer list taken under the lock; the records themselves stay owned by the
    // holder.
    return m_files;
}

NpDescriptionFile *NpConfigHolder::findDescription(int id, int version) const
{
    QMutexLocker locker(&m_mutex);
    // Linear search in index order; null when no record lists both the id and the version.
    for (NpDescriptionFile *record : m_files) {
        if (descriptionMatches(record, {id}, {version}))
            return record;
    }
    return nullptr;
}

QDomDocument NpConfigHolder::readDescription(const QString &fileName)
{
    PendingLog log;
    QMutexLocker locker(&m_mutex);
    const QString path = descriptionArchivePath();
    const QFileInfo archive(path);
    // The stamp identifies the archive by path, size and modification time. Changing the folder or
    // rewriting np.dat drops every cached document.
    const QString stamp = path + QLatin1Char('|') + QString::number(archive.size()) + QLatin1Char('|')
        + QString::number(archive.lastModified().toMSecsSinceEpoch());
    if (stamp != m_documentsArchive) {
        m_documents.clear();
        m_documentsArchive = stamp;
    }
    // Only successful parses are cached; a missing or broken file is read from the archive again
    // on every call.
    auto parsed = m_documents.constFind(fileName);
    if (parsed == m_documents.constEnd()) {
        openDescriptionArchive(log);
        const QByteArray content = ZipManager::instance()->getZipContent(path, fileName);
        closeDescriptionArchive();
        // A failed setContent leaves a document that is not null; the caller gets a null one.
        QDomDocument document;
        if (content.isEmpty() || !document.setContent(content))
            return QDomDocument();
        parsed = m_documents.insert(fileName, document);
    }
    // A copy of its own: the caller may read it in its thread while another reads the same file.
    return parsed.value().cloneNode(true).toDocument();
}

void NpConfigHolder::loadConfigs()
{
    QMutexLocker locker(&m_mutex);
    // Without a base folder nothing is read, and the device types stay as they were.
    if (m_baseFolder.isEmpty())
        return;
    openConfigArchive();
    readDeviceTypes(ZipManager::instance()->getZipContent(configArchivePath(), kConfigFile));
    closeConfigArchive();
}

// Runs with the lock held.
void NpConfigHolder::readDeviceTypes(const QByteArray &config)
{
    QDomDocument document;
    if (config.isEmpty() || !document.setContent(config))
        return;
    // Types are read from <devices><types><type> elements carrying name and value attributes;
    // other children of <types> are ignored.
    const QDomElement devices = document.firstChildElement(QStringLiteral("devices"));
    if (devices.isNull())
        return;
    const QDomElement types = devices.firstChildElement(QStringLiteral("types"));
    for (QDomNode node = types.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomNamedNodeMap attributes = node.attributes();
        // contains matches attribute names exactly while attributeValue ignores case, so a type
        // needs both attributes under these exact names.
        if (node.nodeName() != QLatin1String("type") || !attributes.contains(QStringLiteral("name"))
            || !attributes.contains(QStringLiteral("value")))
            continue;
        NpDeviceType type;
        // Decimal: value "010" gives 10, and a non-number gives 0.
        type.value = decimalInt(attributeValue(attributes, QStringLiteral("value")));
        type.name = attributeValue(attributes, QStringLiteral("name"));
        m_deviceTypes.append(type);
    }
    // The fallback applies only when the file parsed but gave no type; an empty or invalid
    // configs.dat leaves the list as it was.
    if (m_deviceTypes.isEmpty())
        m_deviceTypes.append({0, QStringLiteral("PDH")});
}

QList<NpDeviceType> NpConfigHolder::deviceTypes() const
{
    QMutexLocker locker(&m_mutex);
    return m_deviceTypes;
}

bool NpConfigHolder::descriptionMatches(
    const NpDescriptionFile *record, const QList<int> &ids, const QList<int> &versions)
{
    // A null record or an empty list never matches.
    if (!record || ids.isEmpty() || versions.isEmpty())
        return false;
    const auto inIds = [&ids](int id) { return ids.contains(id); };
    // A record matches when it lists at least one of the ids and, checked separately, at least one
    // of the versions.
    if (std::none_of(record->ids.cbegin(), record->ids.cend(), inIds))
        return false;
    const auto inVersions = [&versions](int v) { return versions.contains(v); };
    return std::any_of(record->versions.cbegin(), record->versions.cend(), inVersions);
}

QString NpConfigHolder::descriptionArchivePath() const
{
    return m_folder + QStringLiteral("/np.dat");
}

QString NpConfigHolder::configArchivePath() const
{
    return m_baseFolder + QStringLiteral("/configs.dat");
}

bool NpConfigHolder::openDescriptionArchive(PendingLog &log)
{
    ZipManager *zip = ZipManager::instance();
    const QString path = descriptionArchivePath();
    // An archive already registered is reused as it is, without looking for list.xml.
    if (zip->hasResource(path))
        return true;
    // A newly registered archive counts only when it contains list.xml; the result only decides
    // the log record, and callers read and close the archive either way.
    if (zip->addResource(path, m_npDatPassword) == ZipSuccess && zip->hasFile(path, kListFile))
        return true;
    log.debug(kSystem, QStringLiteral("Файл базы описаний np.dat отсутствует или поврежден"));
    return false;
}

void NpConfigHolder::closeDescriptionArchive()
{
    // Removed after each read, whether this holder registered the archive or found it already
    // registered.
    ZipManager::instance()->removeResource(descriptionArchivePath());
}

void NpConfigHolder::openConfigArchive()
{
    ZipManager *zip = ZipManager::instance();
    const QString path = configArchivePath();
    if (!zip->hasResource(path))
        zip->addResource(path, m_configsDatPassword);
}

void NpConfigHolder::closeConfigArchive()
{
    ZipManager::instance()->removeResource(configArchivePath());
}

} // namespace network
} // namespace np
