/*
 * Exercises the XML settings store SettingsGlobal against real files in temporary folders. A table
 * of rows drives one operation on a fixture file, then saves it and compares the saved text byte
 * for byte. Separate slots cover loading missing or broken files, the modified and
 * storagesModified signals, virtual values, file permissions, watching files for outside edits,
 * singleton release, concurrent writers and stores that fail under a file size limit. The helpers
 * turn results into comparable text, read and write files directly, read saved values back through
 * QDomDocument without the store, and ask the external xmllint tool whether a saved file is
 * well-formed XML. Each slot calls load on a path before it uses the store and saves before it
 * reads the file.
 */
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "tests/tools/filesizelimit.h"

#include <QDomDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// Declaration put in front of every fixture; a store that starts with no file is expected to write
// exactly this text when it saves.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
// The XML parser hands a read declaration back with single quotes; that is how it is written again.
const QString kReadDecl = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>\n");
// ANDed with the reported permissions so only these classes are compared with the expected
// owner-only flags.
const int kPermissionMask = 0xF0FF; // owner, group and others

// An invalid variant renders as the bare word invalid, and any other value is quoted, so an empty
// string ('') can be told apart from no value at all; QVariant("a") gives 'a'.
QString render(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("invalid");
    return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
}

// Items holding a string list are joined with '=' and all others are converted to text, keeping
// their order; the table's values row with an empty key expects name and text pairs, giving
// [k=a,j=z].
QString render(const QList<QVariant> &values)
{
    QStringList parts;
    for (const QVariant &value : values) {
        if (value.type() == QVariant::StringList)
            parts.append(value.toStringList().join(QLatin1Char('=')));
        else
            parts.append(value.toString());
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString render(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Takes the list by value and sorts that copy, so comparisons ignore the order the store returns;
// childKeys of <k/><j/><k/><b/> renders as [b,j,k].
QString render(QStringList list)
{
    list.sort();
    return QLatin1Char('[') + list.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// instead of aborting the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Truncates any earlier content and succeeds only when every byte was written, so a short write
// fails the QVERIFY that wraps it.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

// The text of the first element named key in the file; empty when there is none.
QString fileValue(const QString &path, const QString &key)
{
    // An open or parse failure gives an empty string, so a half-written file reads the same as a
    // missing value.
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QString();
    // elementsByTagName searches the whole document at any depth; with no match item(0) is a null
    // node whose text is empty.
    return document.elementsByTagName(key).item(0).toElement().text();
}

// Moves the file's modification time ahead so the change is seen whatever the clock resolution.
void touchAhead(const QString &path, int seconds)
{
    QFile file(path);
    // QVERIFY in a helper that returns void only returns from this helper; the calling test keeps
    // running after a failure here.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(
        file.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
}

// Runs xmllint with --noout on the file; true only if it finishes within 30 seconds, exits
// normally and returns code 0, so a tool that cannot start also counts as rejection.
bool xmllintAccepts(const QString &path)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    return lint.waitForFinished(30000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

// One operation of the table: name and arguments as texts; the result as a text.
QString run(SettingsGlobal &store, const QString &storage, const QString &operation, const QStringList &a)
{
    // A missing argument position gives an empty string, so rows can leave out trailing arguments.
    auto arg = [&a](int i) { return i < a.size() ? a.at(i) : QString(); };
    // The literal text <invalid> becomes an invalid QVariant, which is how the table passes 'no
    // value' to replaceValue and setValue.
    auto variantArg = [&a](int i) {
        return (i < a.size() && a.at(i) != QLatin1String("<invalid>")) ? QVariant(a.at(i)) : QVariant();
    };
    // Operations that change the store return an empty string, which matches the empty result
    // column of their rows.
    if (operation == QLatin1String("setValue")) {
        store.setValue(variantArg(0), arg(1), arg(2), storage);
        return QString();
    }
    if (operation == QLatin1String("setValues")) {
        // The first argument is split on commas, so "a,b" stores two values under the same key.
        store.setValues(arg(0).split(QLatin1Char(',')), arg(1), arg(2), storage);
        return QString();
    }
    if (operation == QLatin1String("insertValue")) {
        // Index arguments go through toInt, so "-1" is -1 and text that is not a number becomes 0.
        store.insertValue(variantArg(0), arg(1), arg(2).toInt(), arg(3), storage);
        return QString();
    }
    if (operation == QLatin1String("replaceValue")) {
        store.replaceValue(variantArg(0), arg(1), arg(2).toInt(), arg(3), storage);
        return QString();
    }
    if (operation == QLatin1String("remove")) {
        store.remove(arg(0), storage);
        return QString();
    }
    if (operation == QLatin1String("createBranch")) {
        store.createBranch(arg(0), storage);
        return QString();
    }
    if (operation == QLatin1String("value"))
        return render(store.value(arg(0), arg(1), storage));
    if (operation == QLatin1String("values"))
        return render(store.values(arg(0), arg(1), storage));
    if (operation == QLatin1String("contains"))
        return render(store.contains(arg(0), arg(1), storage));
    if (operation == QLatin1String("count"))
        return QString::number(store.count(arg(0), arg(1), storage));
    if (operation == QLatin1String("valueIsEmpty"))
        return render(store.valueIsEmpty(arg(0), arg(1), storage));
    if (operation == QLatin1String("childKeys"))
        return render(store.childKeys(arg(0), storage));
    if (operation == QLatin1String("branches"))
        return render(store.branches(storage));
    if (operation == QLatin1String("hasBranch"))
        return render(store.hasBranch(arg(0), storage));
    // A name the dispatcher does not know returns a text no row expects, so a misspelled operation
    // fails its comparison.
    return QStringLiteral("unknown operation");
}

} // namespace

// QtTest runs each private slot as a test function; a slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class TestSettingsStorage : public QObject
{
    Q_OBJECT
private slots:
    void operations_data();
    void operations();
    void emptyValueAfterReload();
    void missingFileThenSave();
    void unparsableFileAtStart();
    void notLoadedStorage();
    void defaultStorageName();
    void modifiedSignal();
    void virtualValues();
    void loadUnloadStorages();
    void saveIsAtomicAndKeepsPermissions();
    void storagePermissions();
    void outsideEditReloadedOnce();
    void ownSaveNotReloaded();
    void halfWrittenFileKeepsSettings();
    void missingFileNotWatchedUntilSaved();
    void watchIntervalDefault();
    void releaseMakesNewStore();
    void concurrentWritesAndSaves();
    void storeValueThatCannotBeWritten();
    void failedStoreBesideAnotherWriter_data();
    void failedStoreBesideAnotherWriter();
};

// Each row gives a fixture body, an operation, its arguments in the order run passes them (value,
// key, index, branch or key, branch), the rendered result and the whole saved file after the
// declaration. The expected files show that a save re-indents with one space per level and writes
// empty elements as <x/>.
void TestSettingsStorage::operations_data()
{
    QTest::addColumn<QString>("fixture"); // body inside <root>; "-" for a missing file
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected"); // the saved file without the declaration

    const QString deviceConfig = QStringLiteral(
        "<root>\n <configuration>\n  <device-configuration>\n   <port>161</port>\n  </device-configuration>\n"
        " </configuration>\n</root>\n");
    QTest::newRow("setValue on a fresh storage")
        << "-"
        << "setValue" << QStringList {"161", "port", "configuration/device-configuration"} << ""
        << deviceConfig;
    // Setting an existing key does not edit it in place: the new element goes after its siblings,
    // so x ends up after y.
    QTest::newRow("setValue moves the element to the end")
        << "<a><x>1</x><y>2</y></a>"
        << "setValue" << QStringList {"3", "x", "a"} << ""
        << "<root>\n <a>\n  <y>2</y>\n  <x>3</x>\n </a>\n</root>\n";
    // Duplicate elements with the key collapse into a single element holding the new value.
    QTest::newRow("setValue twice leaves one element") << "<a><x>1</x><x>1</x></a>"
                                                       << "setValue" << QStringList {"1", "x", "a"} << ""
                                                       << "<root>\n <a>\n  <x>1</x>\n </a>\n</root>\n";
    // An empty branch addresses direct children of the root; k is moved after a there as well.
    QTest::newRow("setValue at root level") << "<k>1</k><a/>"
                                            << "setValue" << QStringList {"2", "k", ""} << ""
                                            << "<root>\n <a/>\n <k>2</k>\n</root>\n";
    QTest::newRow("setValues") << ""
                               << "setValues" << QStringList {"a,b", "k", "x"} << ""
                               << "<root>\n <x>\n  <k>a</k>\n  <k>b</k>\n </x>\n</root>\n";
    // value skips empty elements and returns the text of the first non-empty one, so <k/> is
    // passed over and 'a' is returned.
    QTest::newRow("value gives the first non-empty")
        << "<x><k/><k>a</k><k>b</k></x>"
        << "value" << QStringList {"k", "x"} << "'a'"
        << "<root>\n <x>\n  <k/>\n  <k>a</k>\n  <k>b</k>\n </x>\n</root>\n";
    // When every matching element is empty, value returns an invalid variant rather than an empty
    // string.
    QTest::newRow("value of all-empty elements is invalid")
        << "<x><k/><k></k></x>"
        << "value" << QStringList {"k", "x"} << "invalid"
        << "<root>\n <x>\n  <k/>\n  <k/>\n </x>\n</root>\n";
    QTest::newRow("values in order") << "<x><k>a</k><j>z</j><k>b</k></x>"
                                     << "values" << QStringList {"k", "x"} << "[a,b]"
                                     << "<root>\n <x>\n  <k>a</k>\n  <j>z</j>\n  <k>b</k>\n </x>\n</root>\n";
    QTest::newRow("values with empty key")
        << "<x><k>a</k><e/><j>z</j></x>"
        << "values" << QStringList {"", "x"} << "[k=a,j=z]"
        << "<root>\n <x>\n  <k>a</k>\n  <e/>\n  <j>z</j>\n </x>\n</root>\n";
    // With an empty branch, contains finds the key at any depth, while value in the next row only
    // looks at direct children of the root and returns invalid.
    QTest::newRow("contains deep with empty branch")
        << "<a><b><deep>1</deep></b></a>"
        << "contains" << QStringList {"deep", ""} << "true"
        << "<root>\n <a>\n  <b>\n   <deep>1</deep>\n  </b>\n </a>\n</root>\n";
    QTest::newRow("value deep with empty branch is invalid")
        << "<a><b><deep>1</deep></b></a>"
        << "value" << QStringList {"deep", ""} << "invalid"
        << "<root>\n <a>\n  <b>\n   <deep>1</deep>\n  </b>\n </a>\n</root>\n";
    // With a branch named, contains looks only at direct children of that branch; deep sits one
    // level lower, under b.
    QTest::newRow("contains with branch looks at children only")
        << "<a><b><deep>1</deep></b></a>"
        << "contains" << QStringList {"deep", "a"} << "false"
        << "<root>\n <a>\n  <b>\n   <deep>1</deep>\n  </b>\n </a>\n</root>\n";
    // count, unlike contains, counts matches at any depth below the branch: k under a and k under
    // a/b give 2.
    QTest::newRow("count at any depth")
        << "<a><k>1</k><b><k>2</k></b></a>"
        << "count" << QStringList {"k", "a"} << "2"
        << "<root>\n <a>\n  <k>1</k>\n  <b>\n   <k>2</k>\n  </b>\n </a>\n</root>\n";
    QTest::newRow("count not contained") << "<a><b><k>2</k></b></a>"
                                         << "count" << QStringList {"k", "a"} << "0"
                                         << "<root>\n <a>\n  <b>\n   <k>2</k>\n  </b>\n </a>\n</root>\n";
    // valueIsEmpty judges the last matching element only, so <k>1</k><k/> is empty and the next
    // row, <k/><k>1</k>, is not.
    QTest::newRow("valueIsEmpty looks at the last element")
        << "<a><k>1</k><k/></a>"
        << "valueIsEmpty" << QStringList {"k", "a"} << "true"
        << "<root>\n <a>\n  <k>1</k>\n  <k/>\n </a>\n</root>\n";
    QTest::newRow("valueIsEmpty false") << "<a><k/><k>1</k></a>"
                                        << "valueIsEmpty" << QStringList {"k", "a"} << "false"
                                        << "<root>\n <a>\n  <k/>\n  <k>1</k>\n </a>\n</root>\n";
    // A key that is absent is reported as empty.
    QTest::newRow("valueIsEmpty not contained") << "<a/>"
                                                << "valueIsEmpty" << QStringList {"k", "a"} << "true"
                                                << "<root>\n <a/>\n</root>\n";
    QTest::newRow("childKeys of a branch")
        << "<a><k>1</k><j/><k>2</k><b><c>1</c></b></a>"
        << "childKeys" << QStringList {"a"} << "[b,j,k]"
        << "<root>\n <a>\n  <k>1</k>\n  <j/>\n  <k>2</k>\n  <b>\n   <c>1</c>\n  </b>\n </a>\n</root>\n";
    // At the root only elements without children are listed; a holds b, so it is left out and the
    // result is [e,k].
    QTest::newRow("childKeys of the root are its values")
        << "<k>1</k><e/><a><b>1</b></a>"
        << "childKeys" << QStringList {""} << "[e,k]"
        << "<root>\n <k>1</k>\n <e/>\n <a>\n  <b>1</b>\n </a>\n</root>\n";
    // branches reports full element paths beginning with the root name, and takes empty elements
    // as branches too, as the next row shows with /root/a/e.
    QTest::newRow("branches") << "<log><days>7</days></log>"
                              << "branches" << QStringList {} << "[/root/log]"
                              << "<root>\n <log>\n  <days>7</days>\n </log>\n</root>\n";
    QTest::newRow("branches of nested and empty elements")
        << "<a><b><k>1</k></b><e/></a>"
        << "branches" << QStringList {} << "[/root/a/b,/root/a/e]"
        << "<root>\n <a>\n  <b>\n   <k>1</k>\n  </b>\n  <e/>\n </a>\n</root>\n";
    // hasBranch compares the full path, so the settings-style path log is not found while
    // /root/log is.
    QTest::newRow("hasBranch with settings path is false")
        << "<log><days>7</days></log>"
        << "hasBranch" << QStringList {"log"} << "false"
        << "<root>\n <log>\n  <days>7</days>\n </log>\n</root>\n";
    QTest::newRow("hasBranch with full path") << "<log><days>7</days></log>"
                                              << "hasBranch" << QStringList {"/root/log"} << "true"
                                              << "<root>\n <log>\n  <days>7</days>\n </log>\n</root>\n";
    // With two configuration elements at the first level, createBranch adds log under the last
    // one, while value in the next row reads from the first one.
    QTest::newRow("createBranch works on the last first-level element")
        << "<configuration><a>1</a></configuration><configuration><b>2</b></configuration>"
        << "createBranch" << QStringList {"configuration/log"} << ""
        << "<root>\n <configuration>\n  <a>1</a>\n </configuration>\n <configuration>\n  <b>2</b>\n  <log/>\n"
           " </configuration>\n</root>\n";
    QTest::newRow("value uses the first of two branches")
        << "<configuration><k>1</k></configuration><configuration><k>2</k></configuration>"
        << "value" << QStringList {"k", "configuration"} << "'1'"
        << "<root>\n <configuration>\n  <k>1</k>\n </configuration>\n <configuration>\n  <k>2</k>\n"
           " </configuration>\n</root>\n";
    // createBranch finds an existing b even though it sits under x rather than directly under a,
    // and adds c inside it.
    QTest::newRow("createBranch reuses a deep element")
        << "<a><x><b/></x></a>"
        << "createBranch" << QStringList {"a/b/c"} << ""
        << "<root>\n <a>\n  <x>\n   <b>\n    <c/>\n   </b>\n  </x>\n </a>\n</root>\n";
    // In a branch the new element goes before the element at that index among same-named children:
    // index 1 puts n between a and b.
    QTest::newRow("insertValue before the indexed element")
        << "<x><k>a</k><k>b</k></x>"
        << "insertValue" << QStringList {"n", "k", "1", "x"} << ""
        << "<root>\n <x>\n  <k>a</k>\n  <k>n</k>\n  <k>b</k>\n </x>\n</root>\n";
    // An index past the number of matches in a branch puts the new element first in the branch,
    // ahead of the unrelated j.
    QTest::newRow("insertValue index 5 goes first in the branch")
        << "<x><j>0</j><k>a</k><k>b</k></x>"
        << "insertValue" << QStringList {"n", "k", "5", "x"} << ""
        << "<root>\n <x>\n  <k>n</k>\n  <j>0</j>\n  <k>a</k>\n  <k>b</k>\n </x>\n</root>\n";
    // At the root an index past the number of matches inserts nothing; the file is saved
    // unchanged.
    QTest::newRow("insertValue index 5 at the root inserts nothing")
        << "<k>a</k><k>b</k>"
        << "insertValue" << QStringList {"n", "k", "5", ""} << ""
        << "<root>\n <k>a</k>\n <k>b</k>\n</root>\n";
    // At the root the new element goes after the indexed one, unlike the branch case: index 0
    // places n after a, not before it.
    QTest::newRow("insertValue at the root after the indexed element")
        << "<k>a</k><k>b</k><z/>"
        << "insertValue" << QStringList {"n", "k", "0", ""} << ""
        << "<root>\n <k>a</k>\n <k>n</k>\n <k>b</k>\n <z/>\n</root>\n";
    // At the root an index equal to the number of matches appends at the end of the root, after
    // the unrelated z.
    QTest::newRow("insertValue at the root, index equal to size appends")
        << "<k>a</k><z/>"
        << "insertValue" << QStringList {"n", "k", "1", ""} << ""
        << "<root>\n <k>a</k>\n <z/>\n <k>n</k>\n</root>\n";
    // Only direct children of the branch count as matches; the k under x/b does not, so nothing is
    // inserted.
    QTest::newRow("insertValue not a direct child inserts nothing")
        << "<x><b><k>a</k></b></x>"
        << "insertValue" << QStringList {"n", "k", "0", "x"} << ""
        << "<root>\n <x>\n  <b>\n   <k>a</k>\n  </b>\n </x>\n</root>\n";
    // Index -1 appends, creating the missing x/y path on the way.
    QTest::newRow("insertValue -1 appends and creates the branch")
        << ""
        << "insertValue" << QStringList {"n", "k", "-1", "x/y"} << ""
        << "<root>\n <x>\n  <y>\n   <k>n</k>\n  </y>\n </x>\n</root>\n";
    QTest::newRow("replaceValue") << "<x><k>a</k><k>b</k></x>"
                                  << "replaceValue" << QStringList {"n", "k", "1", "x"} << ""
                                  << "<root>\n <x>\n  <k>a</k>\n  <k>n</k>\n </x>\n</root>\n";
    // An invalid value removes the element at the index instead of replacing its text, leaving
    // only b.
    QTest::newRow("replaceValue with invalid removes")
        << "<x><k>a</k><k>b</k></x>"
        << "replaceValue" << QStringList {"<invalid>", "k", "0", "x"} << ""
        << "<root>\n <x>\n  <k>b</k>\n </x>\n</root>\n";
    // An index past the last match changes nothing.
    QTest::newRow("replaceValue out of range") << "<x><k>a</k></x>"
                                               << "replaceValue" << QStringList {"n", "k", "1", "x"} << ""
                                               << "<root>\n <x>\n  <k>a</k>\n </x>\n</root>\n";
    // Unlike insertValue, replaceValue on a missing branch creates nothing, so the saved file is
    // only the empty root.
    QTest::newRow("replaceValue does not create the branch")
        << ""
        << "replaceValue" << QStringList {"n", "k", "0", "x"} << ""
        << "<root/>\n";
    // remove takes a path and deletes every direct child named k under x; the k nested in b stays.
    QTest::newRow("remove all same-named siblings")
        << "<x><k>a</k><j/><k>b</k><b><k>c</k></b></x>"
        << "remove" << QStringList {"x/k"} << ""
        << "<root>\n <x>\n  <j/>\n  <b>\n   <k>c</k>\n  </b>\n </x>\n</root>\n";
    QTest::newRow("remove a root value") << "<k>a</k><k>b</k><j/>"
                                         << "remove" << QStringList {"k"} << ""
                                         << "<root>\n <j/>\n</root>\n";
    QTest::newRow("remove missing path") << "<k>a</k>"
                                         << "remove" << QStringList {"x/k"} << ""
                                         << "<root>\n <k>a</k>\n</root>\n";
    // An empty path removes nothing.
    QTest::newRow("remove empty path") << "<k>a</k>"
                                       << "remove" << QStringList {""} << ""
                                       << "<root>\n <k>a</k>\n</root>\n";
    // The saved text keeps the Cyrillic characters as UTF-8 and escapes < and & but leaves > as it
    // is.
    QTest::newRow("non-ASCII value")
        << ""
        << "setValue" << QStringList {QStringLiteral("Привет <&>"), "name", "a"} << ""
        << QStringLiteral("<root>\n <a>\n  <name>Привет &lt;&amp;></name>\n </a>\n</root>\n");
}

void TestSettingsStorage::operations()
{
    QFETCH(QString, fixture);
    QFETCH(QString, operation);
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QString, expected);

    // Each row gets its own folder, which is deleted when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    // The fixture "-" writes no file, so load sees a missing file.
    if (fixture != QLatin1String("-"))
        QVERIFY(writeAll(
            path, (kDecl + QStringLiteral("<root>") + fixture + QStringLiteral("</root>\n")).toUtf8()));

    SettingsGlobal store;
    // ignoreMessage also makes the test fail if the message never comes, so these two lines
    // require load to log both debug lines for the missing file.
    if (fixture == QLatin1String("-")) {
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Settings file .* is not exist\\.$")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Current folder: ")));
    }
    store.load(path);
    QCOMPARE(run(store, path, operation, args), result);
    QVERIFY(store.save(path));
    QCOMPARE(
        QString::fromUtf8(readAll(path)), (fixture == QLatin1String("-") ? kDecl : kReadDecl) + expected);
    QVERIFY(xmllintAccepts(path));
}

// An empty string is held in memory as a valid empty value, but once saved and loaded again the
// empty element reads as no value while contains still finds it. The inner scope destroys the
// first store before the second one loads the file.
void TestSettingsStorage::emptyValueAfterReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root/>\n")).toUtf8()));
    {
        SettingsGlobal store;
        store.load(path);
        store.setValue(QString(QLatin1String("")), QStringLiteral("k"), QStringLiteral("x"), path);
        const QVariant inMemory = store.value(QStringLiteral("k"), QStringLiteral("x"), path);
        QVERIFY(inMemory.isValid());
        QCOMPARE(inMemory.toString(), QString());
        QVERIFY(store.save(path));
    }
    SettingsGlobal store;
    store.load(path);
    QVERIFY(!store.value(QStringLiteral("k"), QStringLiteral("x"), path).isValid());
    QVERIFY(store.contains(QStringLiteral("k"), QStringLiteral("x"), path));
}

// A missing file still counts as loaded, and saving it writes only the declaration and an empty
// root.
void TestSettingsStorage::missingFileThenSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.xml"));
    SettingsGlobal store;
    QTest::ignoreMessage(
        QtDebugMsg, qPrintable(QStringLiteral("Settings file ") + path + QStringLiteral(" is not exist.")));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Current folder: ") + QDir::currentPath()));
    store.load(path);
    QVERIFY(store.isLoaded(path));
    QVERIFY(store.save(path));
    QCOMPARE(readAll(path), (kDecl + QStringLiteral("<root/>\n")).toUtf8());
    QVERIFY(xmllintAccepts(path));
}

// A file that cannot be parsed is loaded as an empty root, logged, and overwritten by the next
// save, so its old content is lost.
void TestSettingsStorage::unparsableFileAtStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.xml"));
    QVERIFY(writeAll(path, "<?xml version=\"1.0\"?>\n<root><a>1</a"));
    SettingsGlobal store;
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Can not parse settings file ") + path));
    store.load(path);
    QVERIFY(store.isLoaded(path));
    QVERIFY(!store.contains(QStringLiteral("a"), QString(), path));
    QVERIFY(store.save(path));
    QCOMPARE(readAll(path), (kDecl + QStringLiteral("<root/>\n")).toUtf8());
}

// Nothing was loaded for this path: every read gives its empty default, save fails and no file
// appears.
void TestSettingsStorage::notLoadedStorage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("never.xml"));
    SettingsGlobal store;
    QSignalSpy spy(&store, &SettingsGlobal::modified);
    store.setValue(1, QStringLiteral("k"), QStringLiteral("x"), path);
    QCOMPARE(spy.count(), 1); // announced although nothing changed
    QVERIFY(!store.isLoaded(path));
    QVERIFY(!store.value(QStringLiteral("k"), QStringLiteral("x"), path).isValid());
    QVERIFY(store.values(QStringLiteral("k"), QStringLiteral("x"), path).isEmpty());
    QVERIFY(!store.contains(QStringLiteral("k"), QString(), path));
    QCOMPARE(store.count(QStringLiteral("k"), QString(), path), 0);
    QVERIFY(store.valueIsEmpty(QStringLiteral("k"), QString(), path));
    QVERIFY(store.childKeys(QString(), path).isEmpty());
    QVERIFY(store.branches(path).isEmpty());
    QVERIFY(!store.save(path));
    QVERIFY(!QFile::exists(path));
}

// The current folder is switched to the temporary one so the relative name settings.xml is created
// there, and switched back at the end.
void TestSettingsStorage::defaultStorageName()
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        SettingsGlobal store;
        QTest::ignoreMessage(QtDebugMsg, "Settings file settings.xml is not exist.");
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("Current folder: ") + QDir::currentPath()));
        store.load(QStringLiteral("settings.xml"));
        QSignalSpy spy(&store, &SettingsGlobal::modified);
        // Calls without a storage argument reach settings.xml, as the read with the explicit name
        // shows, yet the modified signal carries the storage name as passed, which is empty.
        store.setValue(7, QStringLiteral("days"), QStringLiteral("log"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(2).toString(), QString()); // the storage name as passed
        QCOMPARE(store.value(QStringLiteral("days"), QStringLiteral("log"), QStringLiteral("settings.xml"))
                     .toString(),
            QStringLiteral("7"));
        QVERIFY(store.save());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("settings.xml"))));
        QVERIFY(!store.isLoaded(QString())); // load/isLoaded take the name unchanged
    }
    QVERIFY(QDir::setCurrent(old));
}

// Each of the four setters emits modified once with key, branch and storage, even setValue on the
// existing k; remove, createBranch, save, unload and load emit nothing.
void TestSettingsStorage::modifiedSignal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><x><k>a</k></x></root>")).toUtf8()));
    SettingsGlobal store;
    store.load(path);
    QSignalSpy spy(&store, &SettingsGlobal::modified);
    store.setValue(1, QStringLiteral("k"), QStringLiteral("x"), path);
    store.setValues({QStringLiteral("a")}, QStringLiteral("k"), QStringLiteral("x"), path);
    store.insertValue(2, QStringLiteral("k"), -1, QStringLiteral("x"), path);
    store.replaceValue(3, QStringLiteral("k"), 0, QStringLiteral("x"), path);
    QCOMPARE(spy.count(), 4);
    for (const QList<QVariant> &args : qAsConst(spy)) {
        QCOMPARE(args.at(0).toString(), QStringLiteral("k"));
        QCOMPARE(args.at(1).toString(), QStringLiteral("x"));
        QCOMPARE(args.at(2).toString(), path);
    }
    store.remove(QStringLiteral("x/k"), path);
    store.createBranch(QStringLiteral("y"), path);
    store.save(path);
    store.unload(path);
    store.load(path);
    QCOMPARE(spy.count(), 4);
}

// Needs no file. modified carries the key and then 'virtual' twice; setting the same text again
// emits nothing, and an empty text counts as a change.
void TestSettingsStorage::virtualValues()
{
    SettingsGlobal store;
    QSignalSpy spy(&store, &SettingsGlobal::modified);
    store.setVirtualValue(QStringLiteral("v"), QStringLiteral("1"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0),
        (QList<QVariant> {QStringLiteral("v"), QStringLiteral("virtual"), QStringLiteral("virtual")}));
    store.setVirtualValue(QStringLiteral("v"), QStringLiteral("1"));
    QCOMPARE(spy.count(), 1); // unchanged
    QCOMPARE(store.virtualValue(QStringLiteral("v")), QStringLiteral("1"));
    store.setVirtualValue(QStringLiteral("v"), QStringLiteral("2"));
    QCOMPARE(spy.count(), 2);
    store.setVirtualValue(QStringLiteral("v"), QString());
    QCOMPARE(spy.count(), 3);
    QCOMPARE(store.virtualValue(QStringLiteral("v")), QString());
    // A key that was never set reads as an empty string.
    QCOMPARE(store.virtualValue(QStringLiteral("none")), QString());
}

// Two storages live side by side under their paths; render sorts both lists, so the order of
// storages() is not tested, and b shows that the root element may have any name.
void TestSettingsStorage::loadUnloadStorages()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.xml"));
    const QString b = dir.filePath(QStringLiteral("b.xml"));
    QVERIFY(writeAll(a, (kDecl + QStringLiteral("<root><k>1</k></root>")).toUtf8()));
    QVERIFY(writeAll(b, (kDecl + QStringLiteral("<other><k>2</k></other>")).toUtf8()));
    SettingsGlobal store;
    store.load(a);
    store.load(b);
    QCOMPARE(render(store.storages()), render(QStringList {a, b}));
    QCOMPARE(store.value(QStringLiteral("k"), QString(), b).toString(), QStringLiteral("2")); // any root name
    store.setValue(5, QStringLiteral("k"), QString(), a);
    // Loading an already loaded path rereads the file and discards the unsaved 5.
    store.load(a); // replaces unsaved changes
    QCOMPARE(store.value(QStringLiteral("k"), QString(), a).toString(), QStringLiteral("1"));
    store.unload(a);
    QVERIFY(!store.isLoaded(a));
    // unload drops the storage from memory but leaves the file on disk.
    QVERIFY(QFile::exists(a));
    QCOMPARE(store.storages(), QStringList {b});
}

// After a save the owner-only permissions remain, and the folder holds only s.xml; listing hidden
// files too would show any leftover temporary file.
void TestSettingsStorage::saveIsAtomicAndKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>1</k></root>")).toUtf8()));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    SettingsGlobal store;
    store.load(path);
    store.setValue(2, QStringLiteral("k"), QString(), path);
    QVERIFY(store.save(path));
    QCOMPARE(int(QFile::permissions(path)) & kPermissionMask,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("s.xml")});

    // A folder that cannot be written: the old file stays whole and save reports the failure.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Some accounts can write a folder whatever its permission bits; the folder is made writable
    // again before skipping so the temporary folder can be removed.
    if (QFileInfo(dir.path()).isWritable()) {
        QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSKIP("running with rights that ignore folder permissions");
    }
    store.setValue(3, QStringLiteral("k"), QString(), path);
    // The save must fail while the old file keeps the earlier saved 2; permissions are restored
    // first so the folder can be cleaned up.
    QVERIFY(!store.save(path));
    QVERIFY(QFile::setPermissions(
        dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(readAll(path).contains("<k>2</k>"));
}

// setStoragePermissions, called before the first save, decides the permissions the new file is
// created with.
void TestSettingsStorage::storagePermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secrets.xml"));
    SettingsGlobal store;
    // Two messages match this one pattern, so it is registered twice, once for each expected
    // message.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("is not exist|Current folder")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("is not exist|Current folder")));
    store.load(path);
    store.setStoragePermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    store.setValue(QStringLiteral("x"), QStringLiteral("k"), QString(), path);
    QVERIFY(store.save(path));
    QCOMPARE(int(QFile::permissions(path)) & kPermissionMask,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// A short watch interval makes the scans frequent. The outside write has its modification time set
// 2 seconds ahead so the store sees it as changed.
void TestSettingsStorage::outsideEditReloadedOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>1</k></root>")).toUtf8()));
    SettingsGlobal store;
    store.setWatchInterval(100);
    store.load(path);
    store.setValue(9, QStringLiteral("unsaved"), QString(), path);
    QSignalSpy reloaded(&store, &SettingsGlobal::storagesModified);

    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>2</k></root>")).toUtf8()));
    touchAhead(path, 2);
    // The reload replaces memory with the file, so the 2 appears and the unsaved value is gone.
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 10000);
    QCOMPARE(reloaded.at(0).at(0).toStringList(), QStringList {path});
    QCOMPARE(store.value(QStringLiteral("k"), QString(), path).toString(), QStringLiteral("2"));
    QVERIFY(!store.contains(QStringLiteral("unsaved"), QString(), path)); // unsaved change lost by the reload
    // The same change is not announced again.
    QTest::qWait(500);
    QCOMPARE(reloaded.count(), 1);
}

// Five saves, each followed by a wait longer than the 50 ms interval, must not be taken for
// outside edits; the unsaved 42 still being there shows no reload ran.
void TestSettingsStorage::ownSaveNotReloaded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>1</k></root>")).toUtf8()));
    SettingsGlobal store;
    store.setWatchInterval(50);
    store.load(path);
    QSignalSpy reloaded(&store, &SettingsGlobal::storagesModified);
    for (int i = 0; i < 5; ++i) {
        store.setValue(i, QStringLiteral("k"), QString(), path);
        QVERIFY(store.save(path));
        QTest::qWait(60);
    }
    store.setValue(42, QStringLiteral("unsaved"), QString(), path);
    QTest::qWait(300);
    QCOMPARE(reloaded.count(), 0);
    QCOMPARE(store.value(QStringLiteral("unsaved"), QString(), path).toString(), QStringLiteral("42"));
}

// A file cut off mid-write fails to parse; the store is expected to keep its settings and announce
// nothing, rather than load an empty root.
void TestSettingsStorage::halfWrittenFileKeepsSettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>1</k><j>keep</j></root>")).toUtf8()));
    SettingsGlobal store;
    store.setWatchInterval(100);
    store.load(path);
    QSignalSpy reloaded(&store, &SettingsGlobal::storagesModified);

    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>2</k><j>ke")).toUtf8()));
    touchAhead(path, 2);
    // Several scans pass; the settings in memory stay, nothing is announced.
    QTest::qWait(600);
    QCOMPARE(reloaded.count(), 0);
    QCOMPARE(store.value(QStringLiteral("j"), QString(), path).toString(), QStringLiteral("keep"));
    QCOMPARE(store.value(QStringLiteral("k"), QString(), path).toString(), QStringLiteral("1"));

    // Once the writer has finished, the next scan picks the file up.
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>2</k><j>new</j></root>")).toUtf8()));
    // Four seconds ahead gives a modification time different from the +2 set earlier, so the
    // finished file counts as a new change.
    touchAhead(path, 4);
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 10000);
    QCOMPARE(store.value(QStringLiteral("j"), QString(), path).toString(), QStringLiteral("new"));

    // A save after all that writes the full settings, not an almost empty file.
    QVERIFY(store.save(path));
    QVERIFY(readAll(path).contains("<j>new</j>"));
}

// A file missing at load time is not watched, so the outside write is ignored until a save starts
// the watch.
void TestSettingsStorage::missingFileNotWatchedUntilSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.xml"));
    SettingsGlobal store;
    store.setWatchInterval(50);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("is not exist|Current folder")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("is not exist|Current folder")));
    store.load(path);
    QSignalSpy reloaded(&store, &SettingsGlobal::storagesModified);
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>1</k></root>")).toUtf8()));
    touchAhead(path, 2);
    QTest::qWait(300);
    QCOMPARE(reloaded.count(), 0);

    QVERIFY(store.save(path)); // now watched
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><k>3</k></root>")).toUtf8()));
    // The time is pushed 4 seconds ahead so it differs from both the earlier +2 and the time of
    // the save.
    touchAhead(path, 4);
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 10000);
    QCOMPARE(store.value(QStringLiteral("k"), QString(), path).toString(), QStringLiteral("3"));
}

void TestSettingsStorage::watchIntervalDefault()
{
    SettingsGlobal store;
    // Without setWatchInterval the interval is 30000 ms.
    QCOMPARE(store.watchInterval(), 30000);
}

// instance returns the same store until release; release leaves the old object alive until
// deferred-delete events are processed, and the next instance is a new object whose signals the
// spy on the old one does not see.
void TestSettingsStorage::releaseMakesNewStore()
{
    SettingsGlobal *first = SettingsGlobal::instance();
    QCOMPARE(SettingsGlobal::instance(), first);
    QSignalSpy spy(first, &SettingsGlobal::modified);
    QPointer<SettingsGlobal> guard(first);
    SettingsGlobal::release();
    QVERIFY(!guard.isNull()); // deleted later, not at once
    SettingsGlobal *second = SettingsGlobal::instance();
    QVERIFY(second != first);
    second->setValue(1, QStringLiteral("k"));
    QCOMPARE(spy.count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    // Releasing the second instance as well and processing its deferred delete leaves no shared
    // store behind for later slots.
    SettingsGlobal::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Six threads each write 100 values to their own branch under ten keys, read and list branches in
// between, and save every 25 rounds. Afterwards each key must appear exactly once with the last
// value written: for key k the last round with i % 10 == k is 90 + k, so k3 holds 93.
void TestSettingsStorage::concurrentWritesAndSaves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root/>")).toUtf8()));
    SettingsGlobal store;
    store.load(path);
    const int threads = 6;
    const int perThread = 100;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.append(QThread::create([&store, &path, t] {
            const QString branch = QStringLiteral("configuration/t%1").arg(t);
            for (int i = 0; i < perThread; ++i) {
                store.setValue(i, QStringLiteral("k%1").arg(i % 10), branch, path);
                store.value(QStringLiteral("k0"), branch, path);
                store.branches(path);
                if (i % 25 == 0)
                    store.save(path);
            }
        }));
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        // Waits up to two minutes for each thread before deleting it.
        QVERIFY(worker->wait(120000));
        delete worker;
    }
    QVERIFY(store.save(path));
    SettingsGlobal reread;
    reread.load(path);
    for (int t = 0; t < threads; ++t) {
        const QString branch = QStringLiteral("configuration/t%1").arg(t);
        for (int k = 0; k < 10; ++k) {
            QCOMPARE(reread.count(QStringLiteral("k%1").arg(k), branch, path), 1);
            QCOMPARE(reread.value(QStringLiteral("k%1").arg(k), branch, path).toInt(), 90 + k);
        }
    }
    QVERIFY(xmllintAccepts(path));
}

// storeValue changes a value and saves it as one step. While the FileSizeLimit object lives, each
// store is expected to fail, log 'File too large', emit no modified signal, leave no other file in
// the folder, and leave memory and file as they were.
void TestSettingsStorage::storeValueThatCannotBeWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><x><k>a</k><m>b</m></x></root>")).toUtf8()));
    SettingsGlobal store;
    store.load(path);
    QVERIFY(store.save(path));
    const QByteArray saved = readAll(path);
    QSignalSpy modified(&store, &SettingsGlobal::modified);
    QStringList records;
    const QMetaObject::Connection logged = connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
        [&records](const Message &m) { records << m.who() + QLatin1Char('|') + m.what(); }, Qt::DirectConnection);
    {
        // A limit of 1 lets no settings file be written, so both stores must fail: one changes an
        // existing key, the other adds a new branch.
        FileSizeLimit full(1);
        QVERIFY(!store.storeValue(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("x"), path));
        QVERIFY(!store.storeValue(QStringLiteral("n"), QStringLiteral("new"), QStringLiteral("y"), path));
    }
    disconnect(logged);
    QCOMPARE(readAll(path), saved);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.xml")});
    const QString why = QStringLiteral("SettingsGlobal::save|Can not write settings file ") + path
        + LogSystem::SEPARATOR + QStringLiteral("File too large");
    // Each failed store must leave one log record from SettingsGlobal::save naming the path and
    // the system error, so two in all.
    QVERIFY2(records.filter(why).size() == 2, qPrintable(records.join(QLatin1Char('\n'))));
    QCOMPARE(modified.count(), 0);
    // Memory keeps what the file holds, down to the order of the elements: saving it changes no byte.
    QCOMPARE(store.value(QStringLiteral("k"), QStringLiteral("x"), path).toString(), QStringLiteral("a"));
    QVERIFY(store.save(path));
    QCOMPARE(readAll(path), saved);

    // With no limit the store succeeds, emits modified once and the value survives unload and
    // load.
    QVERIFY(store.storeValue(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("x"), path));
    QCOMPARE(modified.count(), 1);
    store.unload(path);
    store.load(path);
    QCOMPARE(store.value(QStringLiteral("k"), QStringLiteral("x"), path).toString(), QStringLiteral("c"));

    // Several values stored as one change: none of them, or all.
    const QList<SettingsChange> both {{QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("x")},
        {QStringLiteral("n"), QStringLiteral("new"), QStringLiteral("y")}};
    const QByteArray one = readAll(path);
    {
        // The limit equals the current size and the two changes make the file larger, so the joint
        // store must fail and apply neither change.
        FileSizeLimit full(one.size());
        QVERIFY(!store.store(both, path));
    }
    QCOMPARE(readAll(path), one);
    QCOMPARE(store.value(QStringLiteral("k"), QStringLiteral("x"), path).toString(), QStringLiteral("c"));
    QVERIFY(!store.contains(QStringLiteral("new"), QStringLiteral("y"), path));
    QCOMPARE(modified.count(), 1);
    // Without the limit both changes apply together, with one modified signal for each, taking the
    // count from 1 to 3.
    QVERIFY(store.store(both, path));
    QCOMPARE(modified.count(), 3);
    store.unload(path);
    store.load(path);
    QCOMPARE(store.value(QStringLiteral("k"), QStringLiteral("x"), path).toString(), QStringLiteral("d"));
    QCOMPARE(store.value(QStringLiteral("new"), QStringLiteral("y"), path).toString(), QStringLiteral("n"));
}

// The row picks whether the small value is written with storeValue or with setValue followed by
// save.
void TestSettingsStorage::failedStoreBesideAnotherWriter_data()
{
    QTest::addColumn<bool>("storing");
    QTest::newRow("set and save") << false;
    QTest::newRow("store") << true;
}

void TestSettingsStorage::failedStoreBesideAnotherWriter()
{
    // One thread stores a value the file cannot hold, again and again, while another writes a small
    // value that fits, round after round: every save of the small value answers true with it in
    // memory and in the file, and no failed store leaves its value behind. The race between the two
    // is met by repetition; nothing here depends on how they interleave.
    QFETCH(bool, storing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    QVERIFY(writeAll(path, (kDecl + QStringLiteral("<root><x><small>-1</small></x></root>")).toUtf8()));
    SettingsGlobal store;
    store.load(path);
    const QString x = QStringLiteral("x");
    QMutex faultsMutex;
    QStringList faults;
    // Faults from both threads go through a mutex and only the first 20 are kept, so the failure
    // message stays readable.
    const auto fault = [&faultsMutex, &faults](const QString &text) {
        QMutexLocker locker(&faultsMutex);
        if (faults.size() < 20)
            faults << text;
    };
    // Set by the writer after its last round; the atomic flag is what ends the main thread's loop.
    std::atomic<bool> written {false};
    QThread *writer = QThread::create([&] {
        for (int round = 0; round < 200; ++round) {
            const QString text = QString::number(round);
            bool saved = false;
            if (storing) {
                saved = store.storeValue(text, QStringLiteral("small"), x, path);
            } else {
                store.setValue(text, QStringLiteral("small"), x, path);
                saved = store.save(path);
            }
            const QString inMemory = store.value(QStringLiteral("small"), x, path).toString();
            const QString inFile = fileValue(path, QStringLiteral("small"));
            if (!saved || inMemory != text || inFile != text)
                fault(QStringLiteral("round %1: saved %2, in memory %3, in the file %4")
                          .arg(text, saved ? QStringLiteral("yes") : QStringLiteral("no"), inMemory, inFile));
        }
        written = true;
    });
    // 2048 characters cannot fit under the 1024 byte limit set below, so every store of big must
    // fail.
    const QString big(2048, QLatin1Char('b'));
    {
        FileSizeLimit limit(1024);
        writer->start();
        while (!written) {
            if (store.storeValue(big, QStringLiteral("big"), x, path))
                fault(QStringLiteral("a value larger than the file limit was stored"));
            if (store.contains(QStringLiteral("big"), x, path))
                fault(QStringLiteral("a failed store left its value in memory"));
        }
        QVERIFY(writer->wait(120000));
    }
    delete writer;
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QVERIFY(fileValue(path, QStringLiteral("big")).isEmpty());
    // The writer's last round is 199, so that must be the value in the file.
    QCOMPARE(fileValue(path, QStringLiteral("small")), QStringLiteral("199"));
}

// Runs the slots with a QCoreApplication, whose event loop the watch timers and deferred deletes
// above depend on.
QTEST_GUILESS_MAIN(TestSettingsStorage)
#include "tst_settingsstorage.moc"
