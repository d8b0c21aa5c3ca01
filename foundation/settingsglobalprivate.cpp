/*
 * Keeps each settings file as an XML document in memory, and reads, edits and writes it. The
 * anonymous-namespace helpers walk and change a QDomDocument by branch path (segments joined by
 * "/", each an element under the previous one) and by key (the element name whose text holds a
 * value). SettingsGlobalPrivate wraps the helpers with locking. The query methods take only the
 * storage mutex. Load, unload, change, save and store take the write mutex first, so a file write
 * always carries the document it was serialized from. Each load, reload and successful write
 * records the file again in the checker under the checker mutex.
 */
#include "foundation/settingsglobalprivate.h"

#include "foundation/atomicfile.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/settingschecker.h"

#include <QBuffer>
#include <QDir>
#include <QDomNodeList>
#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QTextStream>
#include <QtDebug>

namespace {

const QString kSlash = QStringLiteral("/");

// An invalid QVariant gives an empty string, so the new element still gets a text node.
QString textOf(const QVariant &value)
{
    return value.isValid() ? value.toString() : QString();
}

// Character data of a node's first child; empty when that child holds none.
QString firstChildData(const QDomNode &node)
{
    return node.firstChild().toCharacterData().data();
}

// True when any direct child is a text node, even an empty one; nested elements are not looked
// into.
bool hasTextChild(const QDomElement &element)
{
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText())
            return true;
    }
    return false;
}

// "/" followed by the element names from the root element down to element.
QString pathOf(const QDomNode &element)
{
    QStringList names;
    for (QDomNode node = element; !node.isNull() && !node.isDocument(); node = node.parentNode())
        names.prepend(node.nodeName());
    // For <root><cfg><port/></cfg></root> the port element gives "/root/cfg/port": the root
    // element's own name is included, the document node is not.
    return kSlash + names.join(kSlash);
}

// Adds a path for every leaf below node. A text leaf names the element that holds its key element,
// so <root><cfg><port>5</port></cfg></root> gives "/root/cfg", and a key directly under the root
// element gives "/root". A leaf that is not text, such as an empty element, names itself, so
// <cfg/> gives "/root/cfg".
void collectBranches(const QDomNode &node, QSet<QString> *paths)
{
    if (!node.hasChildNodes()) {
        if (node.isText())
            paths->insert(pathOf(node.parentNode().parentNode()));
        else
            paths->insert(pathOf(node));
        return;
    }
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        collectBranches(child, paths);
}

// The element of the branch path: at each step the first child element of that name.
QDomElement findBranch(const QDomDocument &document, const QString &branch)
{
    QDomElement element = document.documentElement();
    // An empty branch means the root element itself.
    if (branch.isEmpty())
        return element;
    // For "cfg/port" this is root.firstChildElement("cfg").firstChildElement("port"); any missing
    // step gives a null element.
    const QStringList segments = branch.split(kSlash);
    for (const QString &segment : segments) {
        element = element.firstChildElement(segment);
        if (element.isNull())
            return QDomElement();
    }
    return element;
}

// Makes sure the branch's element chain exists; a further segment is looked for anywhere below the
// first-level element and the last one found is taken.
void createBranchIn(QDomDocument &document, const QString &branch)
{
    if (branch.isEmpty())
        return;
    const QStringList segments = branch.split(kSlash);
    QDomElement root = document.documentElement();
    // The first segment reuses the last element of that name directly under the root, whereas
    // findBranch takes the first, so with duplicates the two can settle on different elements.
    QDomElement firstLevel = root.lastChildElement(segments.first());
    if (firstLevel.isNull())
        firstLevel = root.appendChild(document.createElement(segments.first())).toElement();
    QDomElement current = firstLevel;
    // For "a/b/c" with no b or c anywhere under a, b is appended to a and c to b; an existing
    // element anywhere under a is taken instead, and later segments are appended below it.
    for (int i = 1; i < segments.size(); ++i) {
        const QDomNodeList found = firstLevel.elementsByTagName(segments.at(i));
        if (found.size() > 0)
            current = found.at(found.size() - 1).toElement();
        else
            current = current.appendChild(document.createElement(segments.at(i))).toElement();
    }
}

void insertIn(
    QDomDocument &document, const QVariant &value, const QString &key, int index, const QString &branch)
{
    // The branch chain is created before the lookup, so a missing branch is made rather than
    // skipped.
    createBranchIn(document, branch);
    QDomElement element = document.createElement(key);
    element.appendChild(document.createTextNode(textOf(value)));

    if (!branch.isEmpty()) {
        QDomElement branchElement = findBranch(document, branch);
        if (branchElement.isNull())
            return;
        // The index counts elements named key at any depth under the branch, in document order.
        const QDomNodeList collected = branchElement.elementsByTagName(key);
        // -1 or no existing value appends. Any other negative or too large index puts the value
        // first. Otherwise it goes right before the index-th match, so index 1 with
        // <k>1</k><k>2</k> gives 1, new, 2; nothing is inserted when that match is not a direct
        // child.
        if (collected.isEmpty() || index == -1) {
            branchElement.appendChild(element);
        } else if (index < 0 || index >= collected.size()) {
            branchElement.insertBefore(element, branchElement.firstChild());
        } else {
            const QDomNode at = collected.at(index);
            if (at.parentNode() == branchElement)
                branchElement.insertBefore(element, at);
        }
        return;
    }

    // Under the root element the index works the other way: index 0 with <k>1</k><k>2</k> gives 1,
    // new, 2, because the value goes after the match. An index equal to the count, or negative
    // other than -1, appends; one above the count inserts nothing.
    QDomElement root = document.documentElement();
    const QDomNodeList collected = root.elementsByTagName(key);
    if (collected.isEmpty() || index == -1) {
        root.appendChild(element);
    } else if (index > collected.size()) {
        return;
    } else if (index == collected.size() || index < 0) {
        root.appendChild(element);
    } else {
        const QDomNode at = collected.at(index);
        if (at.parentNode() == root)
            root.insertAfter(element, at);
    }
}

// Removes the element at the path together with its same-named siblings.
void removeIn(QDomDocument &document, const QString &path)
{
    if (path.isEmpty())
        return;
    const QDomElement found = findBranch(document, path);
    // The root element itself is never removed.
    if (found.isNull() || found == document.documentElement())
        return;
    QDomElement branchElement = found.parentNode().toElement();
    // SkipEmptyParts keeps a trailing slash from giving an empty key. Every direct child of that
    // name goes, so path "cfg/port" with three port elements under cfg leaves none.
    const QString key = path.split(kSlash, Qt::SkipEmptyParts).last();
    // The loop restarts from the first match after each removal instead of stepping to a sibling
    // of the removed node.
    for (QDomElement child = branchElement.firstChildElement(key); !child.isNull();
         child = branchElement.firstChildElement(key))
        branchElement.removeChild(child);
}

// Drops every value under the key, then appends the given ones in order.
void replaceIn(QDomDocument &document, const QVariantList &values, const QString &key, const QString &branch)
{
    // Only direct children of the branch element are dropped, and an empty values list just
    // removes the key. Each value is then appended with index -1, so values "a","b" end the branch
    // with key elements a then b.
    removeIn(document, branch.isEmpty() ? key : branch + kSlash + key);
    for (const QVariant &value : values)
        insertIn(document, value, key, -1, branch);
}

void replaceAtIn(
    QDomDocument &document, const QVariant &value, const QString &key, int index, const QString &branch)
{
    QDomElement element = document.createElement(key);
    element.appendChild(document.createTextNode(textOf(value)));
    QDomElement branchElement = findBranch(document, branch);
    if (branchElement.isNull())
        return;
    const QDomNodeList collected = branchElement.elementsByTagName(key);
    // The index counts matches at any depth, but only a direct child of the branch is replaced or
    // removed; an index out of range changes nothing.
    if (index < 0 || index >= collected.size())
        return;
    const QDomNode at = collected.at(index);
    if (at.parentNode() != branchElement)
        return;
    // An invalid value removes the index-th element instead of replacing it.
    if (value.isValid())
        branchElement.replaceChild(element, at);
    else
        branchElement.removeChild(at);
}

QByteArray fileText(const QDomDocument &document)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QTextStream stream(&buffer);
    // The XML declaration's encoding wins; a document without one is written as UTF-8.
    stream.setCodec("UTF-8");
    // Indented by one space per level.
    document.save(stream, 1);
    stream.flush();
    return data;
}

} // namespace

// The checker is built with this object's checker mutex and is owned here, deleted in the
// destructor.
SettingsGlobalPrivate::SettingsGlobalPrivate(SettingsGlobal *owner)
    : m_owner(owner)
    , m_checker(new SettingsChecker(&m_checkerMutex))
{ }

SettingsGlobalPrivate::~SettingsGlobalPrivate()
{
    delete m_checker;
}

void SettingsGlobalPrivate::setOwner(SettingsGlobal *owner)
{
    m_owner = owner;
}

SettingsGlobal *SettingsGlobalPrivate::owner() const
{
    return m_owner;
}

QString SettingsGlobalPrivate::storageName(const QString &storage)
{
    // So "" and SETTINGS_FILE_NAME reach the same document in every method that maps its argument
    // here; load, reload, unload and isLoaded use the name as given.
    return storage.isEmpty() ? SETTINGS_FILE_NAME : storage;
}

QDomDocument SettingsGlobalPrivate::emptyStorage()
{
    // An XML declaration and an empty element named root, which load keeps in memory for a missing
    // or unreadable file.
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    document.appendChild(document.createElement(QStringLiteral("root")));
    return document;
}

// reason may be null; on failure it gets the open error or the parser message with line and
// column.
bool SettingsGlobalPrivate::parseFile(const QString &fileName, QDomDocument *document, QString *reason)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!document->setContent(&file, &message, &line, &column)) {
        if (reason)
            *reason = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    // A file that parses but has no document element is refused too, since every lookup starts
    // from that element.
    if (document->documentElement().isNull()) {
        if (reason)
            *reason = QStringLiteral("no root element");
        return false;
    }
    return true;
}

void SettingsGlobalPrivate::load(const QString &storage)
{
    // The write mutex is held across reading, checker registration and insertion, so no change or
    // write runs against a half-loaded storage. A missing or unparsable file still loads, as an
    // empty storage, and replaces any document already held under the name.
    QMutexLocker writer(&m_writeMutex);
    QDomDocument document;
    if (QFile::exists(storage)) {
        if (!parseFile(storage, &document, nullptr)) {
            qDebug().noquote() << QStringLiteral("Can not parse settings file ") + storage;
            document = emptyStorage();
        }
    } else {
        qDebug().noquote() << QStringLiteral("Settings file ") + storage + QStringLiteral(" is not exist.");
        qDebug().noquote() << QStringLiteral("Current folder: ") + QDir::currentPath();
        document = emptyStorage();
    }
    {
        // The checker and storage mutexes are taken one after the other, never both at once.
        QMutexLocker locker(&m_checkerMutex);
        m_checker->addFile(storage);
    }
    QMutexLocker locker(&m_storageMutex);
    m_storages.insert(storage, document);
}

bool SettingsGlobalPrivate::reload(const QString &storage, QString *reason)
{
    QMutexLocker writer(&m_writeMutex);
    if (!isLoaded(storage)) {
        if (reason)
            *reason = QStringLiteral("not loaded");
        return false;
    }
    if (!QFile::exists(storage)) {
        if (reason)
            *reason = QStringLiteral("the file is gone");
        return false;
    }
    // Parsing goes into a fresh document, so on failure the one in the map stays untouched.
    QDomDocument document;
    if (!parseFile(storage, &document, reason))
        return false;
    {
        // The file is recorded again so the checker's record matches what was just read.
        QMutexLocker locker(&m_checkerMutex);
        m_checker->addFile(storage);
    }
    QMutexLocker locker(&m_storageMutex);
    m_storages.insert(storage, document);
    return true;
}

void SettingsGlobalPrivate::unload(const QString &storage)
{
    QMutexLocker writer(&m_writeMutex);
    {
        QMutexLocker locker(&m_storageMutex);
        // Nothing held under the name means the checker is left alone.
        if (m_storages.remove(storage) == 0)
            return;
    }
    QMutexLocker locker(&m_checkerMutex);
    m_checker->removeFile(storage);
}

bool SettingsGlobalPrivate::isLoaded(const QString &storage) const
{
    QMutexLocker locker(&m_storageMutex);
    return m_storages.contains(storage);
}

QStringList SettingsGlobalPrivate::storages() const
{
    QMutexLocker locker(&m_storageMutex);
    return m_storages.keys();
}

bool SettingsGlobalPrivate::write(const QString &name, const QByteArray &data, QString *error)
{
    bool hasPermissions = false;
    QFileDevice::Permissions permissions;
    {
        QMutexLocker locker(&m_storageMutex);
        // value() gives empty permissions for a name with no entry, so the separate flag decides
        // between the overload that sets permissions and the one that leaves them as they are. The
        // storage mutex is released before the checker mutex is taken.
        hasPermissions = m_permissions.contains(name);
        permissions = m_permissions.value(name);
    }
    // The write and the new record happen under the checker mutex, so no scan can take this
    // write for an outside change.
    QMutexLocker locker(&m_checkerMutex);
    const bool written = hasPermissions ? AtomicFile::write(name, data, permissions, error)
                                        : AtomicFile::write(name, data, error);
    // A failed write leaves the checker's record as it was.
    if (written)
        m_checker->addFile(name);
    return written;
}

void SettingsGlobalPrivate::logSaveError(const QString &storage, const QString &error)
{
    LogSystem::instance()->error(QStringLiteral("SettingsGlobal::save"),
        QStringLiteral("Can not write settings file ") + storageName(storage) + LogSystem::SEPARATOR + error);
}

bool SettingsGlobalPrivate::save(const QString &storage)
{
    const QString name = storageName(storage);
    QString error;
    {
        QMutexLocker writer(&m_writeMutex);
        QByteArray data;
        {
            QMutexLocker locker(&m_storageMutex);
            // A storage that is not loaded has no file to write: nothing to report.
            if (!loadedLocked(name))
                return false;
            // The text is made under the storage mutex, which is released before the file write;
            // the write mutex, still held, keeps any change from coming in between.
            data = fileText(m_storages.value(name));
        }
        if (write(name, data, &error))
            return true;
    }
    // Logging happens after every mutex is released.
    logSaveError(name, error);
    return false;
}

bool SettingsGlobalPrivate::store(const QList<SettingsChange> &changes, const QString &storage)
{
    const QString name = storageName(storage);
    QString error;
    {
        QMutexLocker writer(&m_writeMutex);
        QDomDocument changed;
        {
            QMutexLocker locker(&m_storageMutex);
            if (!loadedLocked(name))
                return false;
            // cloneNode(true) gives a separate tree. A plain QDomDocument copy shares its nodes
            // with the stored one, so the edits would show in memory before the write succeeds.
            changed = m_storages.value(name).cloneNode(true).toDocument();
        }
        // Each change replaces every value of its key in its branch with that single value; an
        // invalid value becomes an element with empty text.
        for (const SettingsChange &entry : changes)
            replaceIn(changed, QVariantList {entry.value}, entry.key, entry.branch);
        if (write(name, fileText(changed), &error)) {
            // Nothing changed the storage meanwhile: the write mutex is still held.
            QMutexLocker locker(&m_storageMutex);
            m_storages.insert(name, changed);
            return true;
        }
    }
    logSaveError(name, error);
    return false;
}

bool SettingsGlobalPrivate::loadedLocked(const QString &name) const
{
    return m_storages.contains(name);
}

QVariant SettingsGlobalPrivate::value(const QString &key, const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    // contains takes and drops the storage mutex, so whether the storage is loaded is checked
    // again under the lock below.
    if (!contains(key, branch, name))
        return QVariant();
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return QVariant();
    const QDomElement branchElement = findBranch(m_storages.value(name), branch);
    // Only direct children are scanned. The first key element that has a child gives its text, or
    // an empty string when that child is not text, and an empty <k/> is passed over. With an empty
    // branch contains also matches deeper keys, for which this finds nothing and returns an
    // invalid QVariant.
    for (QDomNode node = branchElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.nodeName() == key && node.hasChildNodes()) {
            const QDomNode first = node.firstChild();
            return QVariant(first.isText() ? first.toText().data() : QString(QLatin1String("")));
        }
    }
    return QVariant();
}

QList<QVariant> SettingsGlobalPrivate::values(
    const QString &key, const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    QList<QVariant> result;
    // An empty key skips the check and lists every child that has content as a [name, text] pair.
    if (!key.isEmpty() && !contains(key, branch, name))
        return result;
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return result;
    const QDomElement branchElement = findBranch(m_storages.value(name), branch);
    // For <cfg><ip>a</ip><ip/><ip>b</ip></cfg> and key ip the result is "a", "b"; childless
    // elements are skipped.
    for (QDomNode node = branchElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.hasChildNodes())
            continue;
        if (key.isEmpty())
            result.append(QVariant(QStringList {node.nodeName(), firstChildData(node)}));
        else if (node.nodeName() == key)
            result.append(QVariant(firstChildData(node)));
    }
    return result;
}

bool SettingsGlobalPrivate::contains(const QString &key, const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return false;
    // With an empty branch any element named key at any depth below the root counts; with a
    // branch, only a direct child of the branch element counts.
    if (branch.isEmpty())
        return m_storages.value(name).documentElement().elementsByTagName(key).size() > 0;
    const QDomElement branchElement = findBranch(m_storages.value(name), branch);
    return !branchElement.isNull() && !branchElement.firstChildElement(key).isNull();
}

int SettingsGlobalPrivate::count(const QString &key, const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    if (!contains(key, branch, name))
        return 0;
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return 0;
    const QDomElement branchElement = findBranch(m_storages.value(name), branch);
    // elementsByTagName counts matches at any depth, so <cfg><k/><sub><k/></sub></cfg> gives 2 for
    // key k in branch cfg.
    return branchElement.isNull() ? 0 : branchElement.elementsByTagName(key).size();
}

bool SettingsGlobalPrivate::valueIsEmpty(
    const QString &key, const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    if (!contains(key, branch, name))
        return true;
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return true;
    // The last direct child named key decides: <k/> or <k><x/></k> is empty, <k>1</k> is not; a
    // key that is missing or only found deeper reports empty.
    const QDomElement element = findBranch(m_storages.value(name), branch).lastChildElement(key);
    return element.isNull() || !hasTextChild(element);
}

QStringList SettingsGlobalPrivate::childKeys(const QString &branch, const QString &storage) const
{
    const QString name = storageName(storage);
    QStringList keys;
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return keys;
    const QDomElement branchElement = findBranch(m_storages.value(name), branch);
    for (QDomNode node = branchElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        QString key;
        // Under the root only leaf keys are listed, meaning elements with no children or a single
        // text child; an element holding anything else is a branch and is skipped.
        if (branch.isEmpty()) {
            if (!node.isElement())
                continue;
            const QDomNodeList children = node.childNodes();
            if (children.size() > 1 || (children.size() == 1 && !children.at(0).isText()))
                continue;
            key = node.nodeName();
        } else {
            // Under a branch every child node contributes, and a non-element such as a text or
            // comment node adds an empty key.
            key = node.isElement() ? node.nodeName() : QString(QLatin1String(""));
        }
        // Duplicates are dropped, keeping the order of first appearance.
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QStringList SettingsGlobalPrivate::branches(const QString &storage) const
{
    const QString name = storageName(storage);
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return QStringList();
    QSet<QString> paths;
    const QDomElement root = m_storages.value(name).documentElement();
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        collectBranches(child, &paths);
    // The paths come from a QSet, so their order is unspecified; each begins with the root
    // element's name, as in "/root/cfg".
    return paths.values();
}

bool SettingsGlobalPrivate::hasBranch(const QString &path, const QString &storage) const
{
    // An exact match against branches(), so path must have that form, such as "/root/cfg", not the
    // "cfg" form the other methods take.
    return branches(storage).contains(path);
}

void SettingsGlobalPrivate::change(const QString &storage, const std::function<void(QDomDocument &)> &apply)
{
    const QString name = storageName(storage);
    QMutexLocker writer(&m_writeMutex);
    QMutexLocker locker(&m_storageMutex);
    if (!loadedLocked(name))
        return;
    // The copy shares its nodes with the stored document, so apply edits the storage in place.
    // Nothing is written to the file, and for a storage that is not loaded apply is never called.
    QDomDocument document = m_storages.value(name);
    apply(document);
}

void SettingsGlobalPrivate::createBranch(const QString &branch, const QString &storage)
{
    change(storage, [&branch](QDomDocument &document) { createBranchIn(document, branch); });
}

void SettingsGlobalPrivate::insertValue(
    const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage)
{
    change(storage, [&](QDomDocument &document) { insertIn(document, value, key, index, branch); });
}

void SettingsGlobalPrivate::setValue(
    const QVariant &value, const QString &key, const QString &branch, const QString &storage)
{
    change(storage, [&](QDomDocument &document) { replaceIn(document, QVariantList {value}, key, branch); });
}

void SettingsGlobalPrivate::setValues(
    const QStringList &values, const QString &key, const QString &branch, const QString &storage)
{
    QVariantList list;
    list.reserve(values.size());
    for (const QString &value : values)
        list.append(QVariant(value));
    change(storage, [&](QDomDocument &document) { replaceIn(document, list, key, branch); });
}

void SettingsGlobalPrivate::replaceValue(
    const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage)
{
    change(storage, [&](QDomDocument &document) { replaceAtIn(document, value, key, index, branch); });
}

void SettingsGlobalPrivate::remove(const QString &path, const QString &storage)
{
    change(storage, [&path](QDomDocument &document) { removeIn(document, path); });
}

QString SettingsGlobalPrivate::virtualValue(const QString &key) const
{
    QMutexLocker locker(&m_virtualMutex);
    // A key with no entry gives an empty string.
    return m_virtualValues.value(key);
}

bool SettingsGlobalPrivate::setVirtualValue(const QString &key, const QString &value)
{
    QMutexLocker locker(&m_virtualMutex);
    const bool had = m_virtualValues.contains(key);
    const bool changed = !had || m_virtualValues.value(key) != value;
    // An empty value removes the key. A key with no entry counts as changed whatever the value, an
    // empty one included.
    if (value.isEmpty())
        m_virtualValues.remove(key);
    else
        m_virtualValues.insert(key, value);
    return changed;
}

void SettingsGlobalPrivate::setStoragePermissions(
    const QString &storage, QFileDevice::Permissions permissions)
{
    QMutexLocker locker(&m_storageMutex);
    // Stored under the mapped name, which is the name write looks up.
    m_permissions.insert(storageName(storage), permissions);
}

SettingsChecker *SettingsGlobalPrivate::checker() const
{
    return m_checker;
}

QMutex *SettingsGlobalPrivate::checkerMutex()
{
    // Every use of the checker in this file holds this mutex, the one the checker was built with.
    return &m_checkerMutex;
}
