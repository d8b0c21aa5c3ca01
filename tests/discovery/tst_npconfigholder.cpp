/*
 * Tests NpConfigHolder's reading of a password-protected np.dat archive and of configs.dat. It
 * covers the description index built from list.xml, lookups by id and version, reading member
 * documents as DOM trees, device types, folder composition and the process-wide instance. Most
 * tests build an archive in a temporary folder, or use the shared fixture through
 * NpDatFixture::pointAt. They then call init, loadIdentifiers or loadConfigs and inspect
 * descriptionFiles, findDescription, readDescription or deviceTypes, while a LogCollector captures
 * the log lines to compare. Several tests also check that ZipManager holds no resource for the
 * archive afterwards, so every load or read must unregister what it registered.
 */
#include "discovery/npconfigholder.h"
#include "foundation/zipmanager.h"
#include "tests/discovery/npdatfixture.h"
#include "tests/model/logcollector.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

using np::network::NpConfigHolder;

namespace {

// Passwords come from the holder's own constants, so archives made here open with exactly the
// password the holder uses.
const QString kNpDatPassword = QLatin1String(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD);
const QString kConfigsPassword = QLatin1String(NpConfigHolder::BUILT_IN_CONFIGS_DAT_PASSWORD);
// Log line that indexRows expects exactly when the loaded table ends up with no records.
const QString kEmptyIndex = QStringLiteral("Система|База файлов описаний NP пуста");
// Log line that brokenArchives expects for a missing archive, a non-zip file or a missing
// list.xml, but not for a wrong password or a bad list.xml.
const QString kNoArchive = QStringLiteral("Система|Файл базы описаний np.dat отсутствует или поврежден");

// Joins integers with commas, e.g. {6657, 6658} gives "6657,6658", so records compare as plain
// strings.
QString numbers(const QList<int> &list)
{
    QStringList parts;
    for (int n : list)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

// "file ids versions group" of every record, in table order.
QStringList summary(const QList<NpDescriptionFile *> &records)
{
    QStringList rows;
    for (const NpDescriptionFile *r : records)
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(r->file, numbers(r->ids), numbers(r->versions))
                    .arg(r->group);
    return rows;
}

QByteArray listXml(const QString &modules)
{
    // Inserts the module text verbatim under a list root, so tests can feed nested, misnamed or
    // otherwise unusual elements.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n" + modules + "\n</list>\n").toUtf8();
}

// A description member: small, well-formed, and different for every name.
QByteArray member(const QString &name)
{
    return QStringLiteral("<module name=\"%1\"><management/></module>\n").arg(name).toUtf8();
}

// Writes the files (name -> content) and zips them as np.dat into the folder.
bool makeNpDat(
    const QString &folder, const QMap<QString, QByteArray> &files, const QString &password = kNpDatPassword)
{
    // Members are written to a members subfolder first; any failed write returns false before
    // zipping.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!NpDatFixture::writeFile(folder + QStringLiteral("/members/") + it.key(), it.value()))
            return false;
    }
    // Only the map's keys are zipped, so leaving a key out yields an archive without that member.
    return NpDatFixture::zip(
        folder + QStringLiteral("/members"), folder + QStringLiteral("/np.dat"), files.keys(), password);
}

// Holder pointed at the shared fixture archive and already initialized; its index has six records.
std::unique_ptr<NpConfigHolder> fixtureHolder()
{
    auto holder = std::make_unique<NpConfigHolder>();
    NpDatFixture::pointAt(*holder);
    holder->init();
    return holder;
}

QString documentText(const QDomDocument &document)
{
    // Both sides of every comparison are serialized through this with indent 1, so source
    // formatting and quoting do not affect equality.
    return document.toString(1);
}

// Returns an empty string if the file cannot be opened or parsed, otherwise the same normalized
// text as a document read through the holder.
QString parsedFileText(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QString();
    return documentText(document);
}

} // namespace

// QtTest runs each private slot as a test, calls cleanup after every one, and runs data-driven
// tests once per row of the matching _data slot.
class TestNpConfigHolder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void folders();
    void indexRows_data();
    void indexRows();
    void recordFields();
    void duplicateIsLogged();
    void brokenArchives_data();
    void brokenArchives();
    void secondLoadKeepsTable();
    void fixtureIndex();
    void findDescription_data();
    void findDescription();
    void membersMatchIndependentReader();
    void readDescriptionEqualsParsedFile();
    void readDescriptionFailures();
    void readDescriptionFollowsTheArchive();
    void concurrentReads();
    void loadConfigs_data();
    void loadConfigs();
    void loadConfigsAppendsAgain();
    void builtInResource();
    void descriptionMatches_data();
    void descriptionMatches();
    void instanceAndRelease();
};

void TestNpConfigHolder::cleanup()
{
    // Drops the singleton after each test so instanceAndRelease and any test touching instance()
    // start fresh.
    NpConfigHolder::release();
}

void TestNpConfigHolder::folders()
{
    NpConfigHolder holder;
    // With no base folder set, the folder is the default subfolder alone.
    QCOMPARE(holder.folder(), QStringLiteral("/base/tarvex"));
    holder.setBaseFolder(QStringLiteral("/opt/agent"));
    QCOMPARE(holder.folder(), QStringLiteral("/opt/agent/base/tarvex"));
    holder.setSubFolder(QString());
    QCOMPARE(holder.folder(), QStringLiteral("/opt/agent"));
    holder.setSubFolder(QStringLiteral("x"));
    // Folder is base plus subfolder by plain concatenation, e.g. "/opt/agent" + "x" gives
    // "/opt/agentx", so a subfolder needs its own leading slash.
    QCOMPARE(holder.folder(), QStringLiteral("/opt/agentx")); // no separator is added
}

void TestNpConfigHolder::indexRows_data()
{
    // Each row gives the module elements placed in list.xml and the summary rows expected from
    // descriptionFiles.
    QTest::addColumn<QString>("modules");
    QTest::addColumn<QStringList>("records");

    const QString a = QStringLiteral("file=\"a.xml\"");
    // Hex is read with 0x or 0X and either letter case, e.g. 0x1A01 gives 6657; an absent group
    // gives -1.
    QTest::newRow("prefix rule") << QStringLiteral("<module %1 id=\"0x1A01,0X1a02\" version=\"1,2\"/>").arg(a)
                                 << QStringList {"a.xml 6657,6658 1,2 -1"};
    // A leading zero means octal, so "010" gives 8, and blanks around entries are trimmed, so "
    // 0x10 " gives 16.
    QTest::newRow("octal and blanks")
        << QStringLiteral("<module %1 id=\"010\" version=\" 0x10 , 7\"/>").arg(a)
        << QStringList {"a.xml 8 16,7 -1"};
    // Non-numbers and empty entries are dropped and repeats kept once in first-seen order; "08" is
    // not valid octal, so versions become 2,1.
    QTest::newRow("distinct in list order")
        << QStringLiteral("<module %1 id=\"5,abc,,5,3\" version=\"2,08,1,2\"/>").arg(a)
        << QStringList {"a.xml 5,3 2,1 -1"};
    // Attribute names are matched regardless of case.
    QTest::newRow("attribute case") << QStringLiteral(
        "<module FILE=\"a.xml\" ID=\"7\" Version=\"1\" GROUP=\"2\"/>")
                                    << QStringList {"a.xml 7 1 2"};
    // The element name is matched with case, so Module yields no record and the empty-index line
    // is logged.
    QTest::newRow("element case") << QStringLiteral("<Module %1 id=\"7\" version=\"1\"/>").arg(a)
                                  << QStringList();
    // module elements are found at any depth and kept in document order.
    QTest::newRow("any depth") << QStringLiteral("<g><h><module %1 id=\"7\" version=\"1\"/></h></g>"
                                                 "<module file=\"b.xml\" id=\"8\" version=\"1\"/>")
                                      .arg(a)
                               << QStringList {"a.xml 7 1 -1", "b.xml 8 1 -1"};
    // Records whose file is not an archive member are dropped; member names match with case, so
    // A.XML does not find a.xml.
    QTest::newRow("missing file") << QStringLiteral("<module file=\"absent.xml\" id=\"1\" version=\"1\"/>"
                                                    "<module file=\"A.XML\" id=\"2\" version=\"1\"/>"
                                                    "<module %1 id=\"3\" version=\"1\"/>")
                                         .arg(a)
                                  << QStringList {"a.xml 3 1 -1"};
    // A record is kept only if it has at least one usable id and at least one usable version.
    QTest::newRow("no numbers") << QStringLiteral("<module %1 id=\"x,,\" version=\"1\"/>"
                                                  "<module file=\"b.xml\" id=\"1\"/>"
                                                  "<module file=\"c.xml\" id=\"1\" version=\"1\"/>")
                                       .arg(a)
                                << QStringList {"c.xml 1 1 -1"};
    // b.xml shares the pair id 1, version 2 with a.xml, so it is dropped and the earlier record
    // wins.
    QTest::newRow("duplicates") << QStringLiteral("<module %1 id=\"1\" version=\"1,2\"/>"
                                                  "<module file=\"b.xml\" id=\"1\" version=\"2,3\"/>"
                                                  "<module file=\"c.xml\" id=\"2\" version=\"1\"/>")
                                       .arg(a)
                                << QStringList {"a.xml 1 1,2 -1", "c.xml 2 1 -1"};
    // Sharing only an id or only a version is not a duplicate: a.xml covers (1,1) and (2,1), b.xml
    // covers (1,2), so both stay.
    QTest::newRow("shared ids or versions only")
        << QStringLiteral("<module %1 id=\"1,2\" version=\"1\"/>"
                          "<module file=\"b.xml\" id=\"1\" version=\"2\"/>"
                          "<module file=\"c.xml\" id=\"3\" version=\"1\"/>")
               .arg(a)
        << QStringList {"a.xml 1,2 1 -1", "b.xml 1 2 -1", "c.xml 3 1 -1"};
    // Group absent or empty gives -1, "0x10" gives 16 and the non-number "x" gives 0.
    QTest::newRow("groups") << QStringLiteral("<module %1 id=\"1\" version=\"1\"/>"
                                              "<module file=\"b.xml\" id=\"2\" version=\"1\" group=\"\"/>"
                                              "<module file=\"c.xml\" id=\"3\" version=\"1\" group=\"0\"/>"
                                              "<module file=\"d.xml\" id=\"4\" version=\"1\" group=\"0x10\"/>"
                                              "<module file=\"e.xml\" id=\"5\" version=\"1\" group=\"x\"/>")
                                   .arg(a)
                            << QStringList {"a.xml 1 1 -1", "b.xml 2 1 -1", "c.xml 3 1 0", "d.xml 4 1 16",
                                   "e.xml 5 1 0"};
    // Only elements named module produce records.
    QTest::newRow("no module") << QStringLiteral("<item %1 id=\"1\" version=\"1\"/>").arg(a) << QStringList();
}

void TestNpConfigHolder::indexRows()
{
    QFETCH(QString, modules);
    QFETCH(QStringList, records);
    QTemporaryDir dir;
    // All five candidate members are always in the archive, so only list.xml decides which rows
    // survive.
    QMap<QString, QByteArray> files {{"list.xml", listXml(modules)}};
    for (const char *name : {"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"})
        files.insert(QString::fromLatin1(name), member(QString::fromLatin1(name)));
    QVERIFY(makeNpDat(dir.path(), files));

    LogCollector log;
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    QVERIFY(holder.init());
    QCOMPARE(summary(holder.descriptionFiles()), records);
    // The empty-index line appears if and only if no record was kept.
    QCOMPARE(log.records().contains(kEmptyIndex), records.isEmpty());
    // Once init returns, np.dat is no longer registered with ZipManager.
    QVERIFY(!ZipManager::instance()->hasResource(dir.path() + QStringLiteral("/np.dat")));
}

void TestNpConfigHolder::recordFields()
{
    QTemporaryDir dir;
    const QByteArray a = member(QStringLiteral("a"));
    // list.xml carries the md5 as hex text, while the record stores the raw digest bytes.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Md5).toHex());
    // The size is written as hex with a 0x prefix and the time as day.month.year, so "01.02.2023"
    // is 1 February.
    const QString modules = QStringLiteral(
        "<module file=\"a.xml\" name=\"БУКС\" id=\"1\" version=\"1\" md5=\"%1\" size=\"0x%2\""
        " modify_time=\"01.02.2023 10:20:30\"/>"
        "<module file=\"b.xml\" id=\"2\" version=\"1\" md5=\"zz\" size=\"big\" modify_time=\"2023-02-01 "
        "10:20:30\"/>")
                                .arg(md5)
                                .arg(a.size(), 0, 16);
    QVERIFY(makeNpDat(dir.path(), {{"list.xml", listXml(modules)}, {"a.xml", a}, {"b.xml", member("b")}}));
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    holder.init();
    const QList<NpDescriptionFile *> records = holder.descriptionFiles();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0]->name, QStringLiteral("БУКС"));
    QCOMPARE(records[0]->md5, QCryptographicHash::hash(a, QCryptographicHash::Md5));
    QCOMPARE(records[0]->size, qint64(a.size()));
    QCOMPARE(records[0]->modifyTime, QDateTime(QDate(2023, 2, 1), QTime(10, 20, 30)));
    // Unparsable values fall back: "zz" gives an empty md5, "big" gives size 0 and the year-first
    // date gives an invalid time.
    QCOMPARE(records[1]->name, QString());
    QCOMPARE(records[1]->size, qint64(0));
    QVERIFY(records[1]->md5.isEmpty());
    QVERIFY(!records[1]->modifyTime.isValid());
}

void TestNpConfigHolder::duplicateIsLogged()
{
    QTemporaryDir dir;
    const QString modules = QStringLiteral("<module file=\"a.xml\" id=\"1\" version=\"1,2\"/>"
                                           "<module file=\"b.xml\" id=\"1\" version=\"2,3\"/>");
    QVERIFY(makeNpDat(
        dir.path(), {{"list.xml", listXml(modules)}, {"a.xml", member("a")}, {"b.xml", member("b")}}));
    LogCollector log;
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    holder.init();
    // A clean load with one duplicate logs only the start line and the duplicate message naming
    // the dropped file first, then the kept one.
    QCOMPARE(log.records(),
        QStringList({QStringLiteral("NpConfigHolder::loadIdentifiers|Loading identifiers."),
            QStringLiteral(
                "Система|Файл описаний ' :^: b.xml :^: ' дублирует ранее загруженный ' :^: a.xml :^: '"
                "и не будет использоваться")}));
}

void TestNpConfigHolder::brokenArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<bool>("memberReadable"); // a description still reads from a damaged index

    const QString loading = QStringLiteral("NpConfigHolder::loadIdentifiers|Loading identifiers.");
    // Each row gives the expected log lines in order and whether a.xml can still be read through
    // readDescription.
    QTest::newRow("missing archive") << "missing" << QStringList {loading, kNoArchive, kEmptyIndex} << false;
    QTest::newRow("not an archive") << "garbage" << QStringList {loading, kNoArchive, kEmptyIndex} << false;
    // Without list.xml the archive-missing line is logged, yet a.xml still reads because the
    // archive itself opens.
    QTest::newRow("no list.xml") << "no list" << QStringList {loading, kNoArchive, kEmptyIndex} << true;
    // A wrong password logs no archive-missing line, but the member cannot be read either.
    QTest::newRow("wrong password") << "password" << QStringList {loading, kEmptyIndex} << false;
    QTest::newRow("list.xml not well-formed") << "broken" << QStringList {loading, kEmptyIndex} << true;
    QTest::newRow("list.xml empty") << "empty" << QStringList {loading, kEmptyIndex} << true;
}

void TestNpConfigHolder::brokenArchives()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, records);
    QFETCH(bool, memberReadable);
    QTemporaryDir dir;
    const QByteArray goodList = listXml(QStringLiteral("<module file=\"a.xml\" id=\"1\" version=\"1\"/>"));
    QMap<QString, QByteArray> files {{"list.xml", goodList}, {"a.xml", member("a")}};
    QString password = kNpDatPassword;
    // Each kind changes exactly one thing from a good archive holding list.xml and a.xml.
    if (kind == QLatin1String("no list"))
        files.remove(QStringLiteral("list.xml"));
    else if (kind == QLatin1String("password"))
        password = QStringLiteral("Wrong7pw");
    else if (kind == QLatin1String("broken"))
        files[QStringLiteral("list.xml")] = goodList.left(goodList.size() - 4);
    else if (kind == QLatin1String("empty"))
        files[QStringLiteral("list.xml")] = QByteArray();
    if (kind == QLatin1String("garbage"))
        QVERIFY(NpDatFixture::writeFile(dir.filePath(QStringLiteral("np.dat")), "PK\x03\x04 not really"));
    else if (kind != QLatin1String("missing"))
        QVERIFY(makeNpDat(dir.path(), files, password));

    LogCollector log;
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    // init returns true even for a broken archive; the failure shows only as an empty table and
    // the log.
    QVERIFY(holder.init());
    QVERIFY(holder.descriptionFiles().isEmpty());
    // With an empty table, findDescription returns null.
    QCOMPARE(holder.findDescription(1, 1), nullptr);
    QCOMPARE(log.records(), records);
    QCOMPARE(!holder.readDescription(QStringLiteral("a.xml")).isNull(), memberReadable);
    // Even on failure the archive is left unregistered.
    QVERIFY(!ZipManager::instance()->hasResource(dir.filePath(QStringLiteral("np.dat"))));

    // The shared archive still reads afterwards.
    QCOMPARE(fixtureHolder()->descriptionFiles().size(), 6);
}

void TestNpConfigHolder::secondLoadKeepsTable()
{
    auto holder = fixtureHolder();
    // Pointers are kept to show that a second load neither rebuilds nor replaces the records.
    const QList<NpDescriptionFile *> before = holder->descriptionFiles();
    LogCollector log;
    holder->loadIdentifiers();
    QCOMPARE(holder->descriptionFiles(), before);
    QCOMPARE(log.records(),
        QStringList({QStringLiteral("NpConfigHolder::loadIdentifiers|Loading identifiers."),
            QStringLiteral("NpConfigHolder::loadIdentifiers|Identifiers are already loaded.")}));
}

void TestNpConfigHolder::fixtureIndex()
{
    LogCollector log;
    auto holder = fixtureHolder();
    // Rows follow list order; e.g. 3616 is 0xE20 and version 2818 is 0x0B02, while only the two
    // buks records carry group 1.
    QCOMPARE(summary(holder->descriptionFiles()),
        QStringList({"buks_v2.xml 11 2 1", "buks_v0b02.xml 11 2818 1", "tuts_v0102.xml 15 258 -1",
            "ibep_e20.xml 3616 1 -1", "mux_e30.xml 3632 513 -1", "block_e60.xml 3680 259 -1"}));
    QCOMPARE(holder->descriptionFiles().first()->name, QStringLiteral("БУКС"));
    // A clean load of the fixture logs only the start line.
    QCOMPARE(
        log.records(), QStringList {QStringLiteral("NpConfigHolder::loadIdentifiers|Loading identifiers.")});
}

void TestNpConfigHolder::findDescription_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("file");

    // Hex arguments match the decimal values stored in the index, e.g. 0x0B02 matches 2818.
    QTest::newRow("classic main unit") << 0x0B << 2 << "buks_v2.xml";
    QTest::newRow("modern main unit") << 0x0B << 0x0B02 << "buks_v0b02.xml";
    QTest::newRow("tuts") << 15 << 0x0102 << "tuts_v0102.xml";
    QTest::newRow("block list module") << 0xE60 << 0x0103 << "block_e60.xml";
    // The version must match exactly; asking for version 3 of id 0x0B returns null rather than
    // another version.
    QTest::newRow("no fallback to another version") << 0x0B << 3 << "";
    // Id 0x0A has no record in the fixture index.
    QTest::newRow("module without description") << 0x0A << 0x0101 << "";
}

void TestNpConfigHolder::findDescription()
{
    QFETCH(int, id);
    QFETCH(int, version);
    QFETCH(QString, file);
    auto holder = fixtureHolder();
    const NpDescriptionFile *record = holder->findDescription(id, version);
    // A null record is compared as an empty file name, so rows with "" expect no match.
    QCOMPARE(record ? record->file : QString(), file);
}

// Python's zipfile, a reader that shares nothing with ZipManager, opens the shared archive with the
// built-in password and gets the same bytes, which are those of the plain files.
void TestNpConfigHolder::membersMatchIndependentReader()
{
    // The script prints one JSON object mapping every member name to its content as hex.
    const QString script = QStringLiteral(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(json.dumps({n: z.read(n, pwd=sys.argv[2].encode()).hex() for n in z.namelist()}))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), script, QStringLiteral(KAVRIX_NP_DAT), kNpDatPassword});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonObject members = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // The shared archive holds seven members, one more than the six records in its index.
    QCOMPARE(members.size(), 7);

    ZipManager *zip = ZipManager::instance();
    const QString path = QStringLiteral(KAVRIX_NP_DAT);
    // Registers the archive directly and removes it at the end, so later tests still find it
    // unregistered.
    QCOMPARE(zip->addResource(path, kNpDatPassword), int(ZipSuccess));
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // Each member's bytes must equal the plain source file and what ZipManager returns for the
        // same name.
        const QByteArray bytes = QByteArray::fromHex(it.value().toString().toLatin1());
        QFile plain(NpDatFixture::sourceFile(it.key()));
        QVERIFY2(plain.open(QIODevice::ReadOnly), qPrintable(it.key()));
        QCOMPARE(bytes, plain.readAll());
        QCOMPARE(zip->getZipContent(path, it.key()), bytes);
    }
    zip->removeResource(path);
}

void TestNpConfigHolder::readDescriptionEqualsParsedFile()
{
    auto holder = fixtureHolder();
    for (const NpDescriptionFile *record : holder->descriptionFiles()) {
        // Every indexed record must read back as a document equal to its parsed source file.
        const QDomDocument document = holder->readDescription(record->file);
        QVERIFY2(!document.isNull(), qPrintable(record->file));
        QCOMPARE(documentText(document), parsedFileText(NpDatFixture::sourceFile(record->file)));
    }
    QVERIFY(!ZipManager::instance()->hasResource(NpDatFixture::folder() + QStringLiteral("/np.dat")));
}

void TestNpConfigHolder::readDescriptionFailures()
{
    QTemporaryDir dir;
    const QByteArray list = listXml(QStringLiteral("<module file=\"a.xml\" id=\"1\" version=\"1\"/>"));
    QVERIFY(makeNpDat(dir.path(),
        {{"list.xml", list}, {"a.xml", member("a")}, {"broken.xml", "<module><management>"},
            {"empty.xml", ""}}));
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    holder.init();
    LogCollector log;
    // Malformed, empty, absent and wrong-case members give null documents without logging
    // anything.
    QVERIFY(!holder.readDescription(QStringLiteral("a.xml")).isNull());
    QVERIFY(holder.readDescription(QStringLiteral("broken.xml")).isNull());
    QVERIFY(holder.readDescription(QStringLiteral("empty.xml")).isNull());
    QVERIFY(holder.readDescription(QStringLiteral("absent.xml")).isNull());
    QVERIFY(holder.readDescription(QStringLiteral("A.xml")).isNull());
    QVERIFY(log.records().isEmpty());

    // Changing the base folder after init redirects later reads, which shows each read opens the
    // archive anew.
    holder.setBaseFolder(dir.filePath(QStringLiteral("nowhere")));
    QVERIFY(holder.readDescription(QStringLiteral("a.xml")).isNull());
    // Only the missing archive logs, with the same line that init uses.
    QCOMPARE(log.records(), QStringList {kNoArchive});
}

// A description read again is the archive's as it is now, and each read is the caller's own copy.
void TestNpConfigHolder::readDescriptionFollowsTheArchive()
{
    QTemporaryDir dir;
    const QByteArray list = listXml(QStringLiteral("<module file=\"a.xml\" id=\"1\" version=\"1\"/>"));
    QVERIFY(makeNpDat(dir.path(), {{"list.xml", list}, {"a.xml", member("a")}}));
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder, dir.path());
    holder.init();
    QDomDocument first = holder.readDescription(QStringLiteral("a.xml"));
    QCOMPARE(first.documentElement().attribute(QStringLiteral("name")), QStringLiteral("a"));
    // Editing the returned document must not change what the next read returns.
    first.documentElement().setAttribute(QStringLiteral("name"), QStringLiteral("changed by the reader"));
    QCOMPARE(holder.readDescription(QStringLiteral("a.xml")).documentElement().attribute(QStringLiteral("name")),
        QStringLiteral("a"));

    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("np.dat"))));
    // np.dat is replaced under a live holder; the next read must return the new content without
    // reinitializing.
    QVERIFY(makeNpDat(dir.path(), {{"list.xml", list}, {"a.xml", member("a replaced")}}));
    QCOMPARE(holder.readDescription(QStringLiteral("a.xml")).documentElement().attribute(QStringLiteral("name")),
        QStringLiteral("a replaced"));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("np.dat"))));
    // With np.dat gone, the read gives a null document.
    QVERIFY(holder.readDescription(QStringLiteral("a.xml")).isNull());
}

// Discovery and MIB generation read descriptions from different threads while each read registers
// and removes np.dat: no read may lose the archive under another.
void TestNpConfigHolder::concurrentReads()
{
    // The holder is not initialized; thread 0 loads identifiers while the other threads are
    // already reading.
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder);
    const QStringList files {
        "buks_v2.xml", "buks_v0b02.xml", "tuts_v0102.xml", "ibep_e20.xml", "mux_e30.xml", "block_e60.xml"};
    QMap<QString, QString> expected;
    for (const QString &file : files)
        expected.insert(file, parsedFileText(NpDatFixture::sourceFile(file)));

    // Six threads run 40 rounds each, starting at offset t, so at every moment all six files are
    // read at once.
    const int threadCount = 6;
    const int rounds = 40;
    // One failure list per thread, so no container is shared between threads.
    std::vector<QStringList> failures(threadCount);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Captures by reference; the referenced locals outlive the threads because every thread is
        // waited on before returning.
        threads.emplace_back(QThread::create([&, t] {
            if (t == 0)
                holder.loadIdentifiers();
            for (int i = 0; i < rounds; ++i) {
                const QString &file = files.at((t + i) % files.size());
                if (documentText(holder.readDescription(file)) != expected.value(file))
                    failures[t] << file;
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    for (int t = 0; t < threadCount; ++t)
        QVERIFY2(failures[t].isEmpty(),
            qPrintable(QStringLiteral("thread %1: %2").arg(t).arg(failures[t].join(' '))));
    // Thread 0's load finished with all six records despite the concurrent reads.
    QCOMPARE(holder.descriptionFiles().size(), 6);
}

void TestNpConfigHolder::loadConfigs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("types");

    // The fixture's configs.dat yields the single PDH type with value 0.
    QTest::newRow("built-in content") << "fixture" << QByteArray() << QStringList {"0 PDH"};
    // pointAt is not called, so the holder keeps its default folder and finds no archive.
    QTest::newRow("empty base folder") << "no base" << QByteArray() << QStringList();
    QTest::newRow("missing archive") << "missing" << QByteArray() << QStringList();
    // Names are matched with case, so NAME and kind are skipped and the comment is ignored; "0x3"
    // gives 0, unlike the index, and attribute order does not matter.
    QTest::newRow("types read") << "archive"
                                << QByteArray("<devices><types>"
                                              "<type name=\"SDH\" value=\"7\" icon=\"a.png\"/>"
                                              "<type NAME=\"upper\" value=\"1\"/>"
                                              "<kind name=\"other\" value=\"2\"/>"
                                              "<!-- note -->"
                                              "<type name=\"Bad\" value=\"0x3\"/>"
                                              "<type value=\"4\" name=\"Order\"/>"
                                              "</types></devices>")
                                << QStringList {"7 SDH", "0 Bad", "4 Order"};
    // When the archive has a devices root but no usable type, or no types element at all, the
    // single PDH type is used instead.
    QTest::newRow("no usable type") << "archive"
                                    << QByteArray("<devices><types><type name=\"x\"/></types></devices>")
                                    << QStringList {"0 PDH"};
    QTest::newRow("no types") << "archive" << QByteArray("<devices/>") << QStringList {"0 PDH"};
    // A root other than devices, a malformed document or a wrong password yields no types at all.
    QTest::newRow("no devices") << "archive" << QByteArray("<config><types/></config>") << QStringList();
    QTest::newRow("not well-formed") << "archive" << QByteArray("<devices><types>") << QStringList();
    QTest::newRow("wrong password") << "password" << QByteArray("<devices/>") << QStringList();
}

void TestNpConfigHolder::loadConfigs()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, config);
    QFETCH(QStringList, types);
    QTemporaryDir dir;
    NpConfigHolder holder;
    if (kind == QLatin1String("fixture")) {
        NpDatFixture::pointAt(holder);
    } else if (kind != QLatin1String("no base")) {
        NpDatFixture::pointAt(holder, dir.path());
        if (kind != QLatin1String("missing")) {
            // np_config.xml is zipped into configs.dat, with a wrong password only for the
            // password row.
            QVERIFY(NpDatFixture::writeFile(dir.filePath(QStringLiteral("m/np_config.xml")), config));
            QVERIFY(NpDatFixture::zip(dir.filePath(QStringLiteral("m")),
                dir.filePath(QStringLiteral("configs.dat")), {QStringLiteral("np_config.xml")},
                kind == QLatin1String("password") ? QStringLiteral("Wrong!pw") : kConfigsPassword));
        }
    }
    LogCollector log;
    holder.loadConfigs();
    QStringList got;
    for (const NpDeviceType &type : holder.deviceTypes())
        got << QStringLiteral("%1 %2").arg(type.value).arg(type.name);
    QCOMPARE(got, types);
    // No case logs anything, not even the failing ones.
    QVERIFY(log.records().isEmpty());
    QVERIFY(!ZipManager::instance()->hasResource(dir.filePath(QStringLiteral("configs.dat"))));
}

void TestNpConfigHolder::loadConfigsAppendsAgain()
{
    NpConfigHolder holder;
    NpDatFixture::pointAt(holder);
    holder.loadConfigs();
    holder.loadConfigs();
    // Each call appends rather than replaces, so two loads of the fixture give two PDH entries.
    QCOMPARE(holder.deviceTypes().size(), 2);
}

void TestNpConfigHolder::builtInResource()
{
    NpConfigHolder holder; // registers the resource of the library
    QFile resource(QStringLiteral(":/np/configs/np_config.xml"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray content = resource.readAll();
    QVERIFY(content.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QDomDocument document;
    QVERIFY(document.setContent(content));
    const QDomElement devices = document.documentElement();
    QCOMPARE(devices.tagName(), QStringLiteral("devices"));

    const QDomElement type = devices.firstChildElement("types").firstChildElement("type");
    QCOMPARE(devices.firstChildElement("types").elementsByTagName("type").size(), 1);
    // Each pair splits at '=' into name and value; the "absent" default separates a missing
    // attribute from a different value.
    for (const char *pair : {"name=PDH", "value=0", "icon=pdh.png", "configurator=pdh", "searcher=pdh"}) {
        const QStringList p = QString::fromLatin1(pair).split('=');
        QCOMPARE(type.attribute(p[0], "absent"), p[1]);
    }
    const QDomNodeList items = type.firstChildElement("connections").elementsByTagName("item");
    QCOMPARE(items.size(), 2);
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.item(i).toElement();
        QCOMPARE(item.attribute("multiple"), QStringLiteral("0"));
        // These attributes must be present but empty, since a missing one would return "absent".
        for (const char *empty : {"display", "color", "own_type", "types"})
            QCOMPARE(item.attribute(empty, "absent"), QString());
    }
    // The element right after connections is assign.
    QCOMPARE(type.firstChildElement("connections").nextSiblingElement().tagName(), QStringLiteral("assign"));

    const QDomNodeList extensions = devices.firstChildElement("extensions").elementsByTagName("extension");
    QCOMPARE(extensions.size(), 2);
    // Version list of the first extension, compared as exact text rather than as numbers.
    const QString ls = QStringLiteral("0x1A01,0x1A02,0x1A03,0x1A04,0x1A05,0x1A06,0x1A07,0x1A09,0x1A0A,0x1A0B,"
                                      "0x1A20,0x1A21,0x1A22,0x1A23,0x1A24,"
                                      "0x1A74,0x1A80,0x1A81,0x1A82,0x1A83,0x1A84,0x1A85,0x1A86,0x1AC0,0x2A23,"
                                      "0x2A24,0x2A80,0x2A81,0x2A82,0x2A84,"
                                      "0x2A85,0x2A86");
    const QStringList names {"ExtTK-LS", "ExtTK-V"};
    const QStringList versions {ls, "0x0A01,0x0A02,0x0A03,0x0A04"};
    for (int i = 0; i < 2; ++i) {
        const QDomElement e = extensions.item(i).toElement();
        QCOMPARE(e.attribute("name"), names[i]);
        QCOMPARE(e.attribute("version"), versions[i]);
        QCOMPARE(e.attribute("id"), QStringLiteral("0x0B"));
        QCOMPARE(e.attribute("icon"), QStringLiteral(":/32x32/flow_management.png"));
        QCOMPARE(e.attribute("display"), QStringLiteral("Коммутация потоков"));
    }
}

void TestNpConfigHolder::descriptionMatches_data()
{
    // A record matches when some asked id is among its ids and some asked version is among its
    // versions.
    QTest::addColumn<QList<int>>("recordIds");
    QTest::addColumn<QList<int>>("recordVersions");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("versions");
    QTest::addColumn<bool>("match");

    const QList<int> ids {10, 11};
    const QList<int> versions {1, 2};
    QTest::newRow("11,1") << ids << versions << QList<int> {11} << QList<int> {1} << true;
    QTest::newRow("10,2") << ids << versions << QList<int> {10} << QList<int> {2} << true;
    QTest::newRow("10,3") << ids << versions << QList<int> {10} << QList<int> {3} << false;
    QTest::newRow("12,1") << ids << versions << QList<int> {12} << QList<int> {1} << false;
    // 11 is a record id and 2 a record version, so the lists match even though 7 and 9 do not.
    QTest::newRow("lists") << ids << versions << QList<int> {7, 11} << QList<int> {9, 2} << true;
    QTest::newRow("empty ids asked") << ids << versions << QList<int> {} << QList<int> {1} << false;
    QTest::newRow("empty versions asked") << ids << versions << QList<int> {10} << QList<int> {} << false;
    QTest::newRow("record without ids")
        << QList<int> {} << versions << QList<int> {10} << QList<int> {1} << false;
    QTest::newRow("record without versions")
        << ids << QList<int> {} << QList<int> {10} << QList<int> {1} << false;
    // Repeated values in either list do not prevent a match.
    QTest::newRow("duplicates") << QList<int> {10, 10} << QList<int> {1, 1} << QList<int> {10, 10}
                                << QList<int> {1} << true;
}

void TestNpConfigHolder::descriptionMatches()
{
    QFETCH(QList<int>, recordIds);
    QFETCH(QList<int>, recordVersions);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, versions);
    QFETCH(bool, match);
    NpDescriptionFile record;
    record.ids = recordIds;
    record.versions = recordVersions;
    QCOMPARE(NpConfigHolder::descriptionMatches(&record, ids, versions), match);
    // A null record never matches.
    QVERIFY(!NpConfigHolder::descriptionMatches(nullptr, ids, versions));
}

void TestNpConfigHolder::instanceAndRelease()
{
    // instance returns the same object on every call until release.
    NpConfigHolder *first = NpConfigHolder::instance();
    QCOMPARE(NpConfigHolder::instance(), first);
    NpDatFixture::pointAt(*first);
    first->init();
    QCOMPARE(first->descriptionFiles().size(), 6);
    NpConfigHolder::release();
    // After release a fresh object is created with the default folder and an empty table.
    NpConfigHolder *second = NpConfigHolder::instance();
    QCOMPARE(second->folder(), QStringLiteral("/base/tarvex"));
    QVERIFY(second->descriptionFiles().isEmpty());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestNpConfigHolder)
#include "tst_npconfigholder.moc"
