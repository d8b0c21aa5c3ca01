// Map load and save for a full network: 254 stations x 8 modules of distinct ids, built from the
// fixture's descriptions (its modules other than the second main unit, and three more copies of the
// main units' descriptions under ids of their own, zipped as np.dat is), each station linked to the
// next. Reported: wall time of a load and of a save, the number and the time of the description
// reads a load makes, and the size of the saved element. Not a test: run it by hand
// (bench_networkmap) and read the counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "discovery/npconfigholder.h"
#include "discovery/npnetworkloader.h"
#include "discovery/npxmlnetworkdatasource.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "discovery/tarvexnpnetworkbuilder.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

using namespace np::network;

namespace {
// Also the length of network_segment in bareMap, one character per station.
const int Stations = 254;

// id and version go both into list.xml and into every station of the map; file is the member name
// in the archive, and extended puts the entry under <extended>.
struct Module
{
    int id;
    int version;
    const char *file;
    const char *source; // the fixture file it is made from
    bool extended;
};
// Ids 0x10 and 0x11 copy buks_v2.xml and 0x12 copies buks_v0b02.xml, so the eight modules have
// distinct ids while only six fixture files are read.
const Module kModules[] = {{0x0B, 2, "buks_v2.xml", "buks_v2.xml", false},
    {15, 0x0102, "tuts_v0102.xml", "tuts_v0102.xml", false}, {0x10, 2, "copy_10.xml", "buks_v2.xml", false},
    {0x11, 2, "copy_11.xml", "buks_v2.xml", false}, {0x12, 0x0B02, "copy_12.xml", "buks_v0b02.xml", false},
    {0xE20, 1, "ibep_e20.xml", "ibep_e20.xml", true}, {0xE30, 0x0201, "mux_e30.xml", "mux_e30.xml", true},
    {0xE60, 0x0103, "block_e60.xml", "block_e60.xml", true}};

// Copies each source into folder under its member name, writes list.xml and zips them all into
// np.dat there; false when a file does not open, or when the external zip program fails or runs
// past 60 s.
bool makeArchive(const QString &folder)
{
    QString plain, extended;
    QStringList members {QStringLiteral("list.xml")};
    for (const Module &m : kModules) {
        QFile from(QStringLiteral(KAVRIX_NP_DAT_SOURCES "/") + QLatin1String(m.source));
        QFile to(folder + QLatin1Char('/') + QLatin1String(m.file));
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
            return false;
        to.write(from.readAll());
        members << QLatin1String(m.file);
        // .arg(int) writes decimal and replaces both %1, so the 0xE20 module gives name "m3616"
        // and id "3616".
        const QString entry = QStringLiteral("<module name=\"m%1\" file=\"%2\" id=\"%1\" version=\"%3\"/>\n")
                                  .arg(m.id)
                                  .arg(QLatin1String(m.file))
                                  .arg(m.version);
        (m.extended ? extended : plain) += entry;
    }
    QFile list(folder + QStringLiteral("/list.xml"));
    if (!list.open(QIODevice::WriteOnly))
        return false;
    list.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modules>\n" + plain + "<extended>\n" + extended
        + "</extended>\n</modules>\n")
                   .toUtf8());
    list.close();
    QProcess zip;
    zip.setWorkingDirectory(folder);
    // -X leaves out extra file attributes and -D directory entries; -P sets the archive password
    // the holder is given later.
    zip.start(QStringLiteral("zip"),
        QStringList() << "-q"
                      << "-X"
                      << "-D"
                      << "-P" << NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD << "np.dat" << members);
    return zip.waitForFinished(60000) && zip.exitCode() == 0;
}

// The stored form before any parameter settings: stations, modules and links only.
QString bareMap()
{
    QString segment(Stations, QLatin1Char('1'));
    QString xml
        = QStringLiteral("<map><network id=\"1\" name=\"NpNetwork\" type=\"NP\" network_segment=\"%1\">"
                         "<manager update=\"30\" reconfigure=\"60\" interface=\"COM\\/dev/ttyS2\">"
                         "<settings timeout=\"4\" address=\"0\"/><connections>"
                         "<item object_id=\"1\" side=\"np_manager\" foreign_side=\"np_device\"/>"
                         "</connections></manager>")
              .arg(segment);
    // Chains the stations: station 1 also links to the manager (object_id -1), each station's np_a
    // side to the one before and np_b to the one after, so stations 1 and 254 have one neighbour
    // each.
    for (int s = 1; s <= Stations; ++s) {
        xml += QStringLiteral(
            "<device name=\"Станция %1\" id=\"%1\"><settings timeout=\"4\" address=\"%1\"/>")
                   .arg(s);
        for (const Module &m : kModules)
            xml += QStringLiteral("<module id=\"%1\" version=\"%2\"><parameters/></module>")
                       .arg(m.id)
                       .arg(m.version);
        xml += QStringLiteral("<connections>");
        if (s == 1)
            xml += QStringLiteral("<item object_id=\"-1\" side=\"np_device\" foreign_side=\"np_manager\"/>");
        if (s > 1)
            xml += QStringLiteral("<item object_id=\"%1\" side=\"np_a\" foreign_side=\"np_b\"/>").arg(s - 1);
        if (s < Stations)
            xml += QStringLiteral("<item object_id=\"%1\" side=\"np_b\" foreign_side=\"np_a\"/>").arg(s + 1);
        xml += QStringLiteral("</connections></device>");
    }
    return xml + QStringLiteral("</network></map>");
}

// Writes the network under a fresh map root whose saver attribute 1.2 matches the saver::1.2 tag
// that loads use.
QSharedPointer<QDomDocument> save(NpNetworkLoader &loader, const QSharedPointer<NpNetwork> &network)
{
    QSharedPointer<QDomDocument> document(new QDomDocument);
    QDomElement root = document->createElement(QStringLiteral("map"));
    root.setAttribute(QStringLiteral("saver"), QStringLiteral("1.2"));
    document->appendChild(root);
    loader.save(network, document, root);
    return document;
}

void BM_MapLoadAndSave(benchmark::State &state)
{
    QTemporaryDir folder;
    if (!makeArchive(folder.path())) {
        state.SkipWithError("archive not made");
        return;
    }
    NpConfigHolder *holder = NpConfigHolder::instance();
    holder->setBaseFolder(folder.path());
    holder->setSubFolder(QString());
    holder->setNpDatPassword(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD);
    holder->init();
    QSharedPointer<qel_core::network::NetworkBuilder> builder(new TarvexNpNetworkBuilder(nullptr, nullptr));
    NpNetworkLoader loader;
    const QStringList tags {QStringLiteral("saver::1.2")};

    // A full map as the agent writes it: every parameter with its settings.
    QDomDocument bare;
    // Loading the bare map and saving it once gives the stored form; each iteration then loads
    // that, not the bare text.
    bare.setContent(bareMap());
    QSharedPointer<NpNetwork> network
        = loader.loadNetwork(builder, bare.documentElement().firstChildElement(), tags)
              .dynamicCast<NpNetwork>();
    const QByteArray stored = save(loader, network)->toByteArray(1);
    network.reset();

    for (auto _ : state) {
        QDomDocument document;
        document.setContent(stored);
        const QDomElement element = document.documentElement().firstChildElement();

        // The description reads of a load happen where the data source resolves the modules.
        QElapsedTimer timer;
        timer.start();
        // The data source pass is timed on its own and stays out of the iteration time; reads
        // counts the identifiers of all items it returns.
        NpXmlNetworkDataSource source(element);
        QList<NpDeviceItem> items;
        source.deviceItems(QStringLiteral("1.2"), items);
        const double readSeconds = timer.nsecsElapsed() / 1e9;
        int reads = 0;
        for (const NpDeviceItem &item : qAsConst(items))
            reads += item.identifiers.size();

        timer.restart();
        // Only load and save make up the iteration time; the document parse and the data source
        // pass above do not.
        network = loader.loadNetwork(builder, element, tags).dynamicCast<NpNetwork>();
        const double loadSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        const QSharedPointer<QDomDocument> saved = save(loader, network);
        const QByteArray bytes = saved->toByteArray(1);
        const double saveSeconds = timer.nsecsElapsed() / 1e9;
        // Written only so its size can be reported as file_bytes.
        QFile file(folder.path() + QStringLiteral("/map.map"));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();

        int blocks = 0;
        for (const auto &d : network->npDevices())
            blocks += d->npBlocks().size();
        state.SetIterationTime(loadSeconds + saveSeconds);
        state.counters["stations"] = network->npDevices().size();
        state.counters["blocks"] = blocks;
        state.counters["load_s"] = loadSeconds;
        state.counters["save_s"] = saveSeconds;
        state.counters["description_reads"] = reads;
        state.counters["description_reads_s"] = readSeconds;
        // Guards the division when no reads were counted.
        state.counters["description_read_ms_each"] = reads ? readSeconds * 1000 / reads : 0;
        state.counters["file_bytes"] = QFileInfo(file).size();
        // 1 when the resave matches the stored bytes exactly, 0 otherwise.
        state.counters["same_as_stored"] = bytes == stored;
        network.reset();
    }
    // Released once all iterations are done, since every iteration's load uses them.
    TarvexNpDeviceBuilder::release();
    NpConfigHolder::release();
}
} // namespace

BENCHMARK(BM_MapLoadAndSave)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// No configuration is set here: BM_MapLoadAndSave points the holder at its own archive.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
    return 0;
}
