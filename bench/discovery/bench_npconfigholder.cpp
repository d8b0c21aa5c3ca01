// Description reads: readDescription of one description, and the 2,032 reads of a map load
// (254 stations x 8 modules), on the shared test archive and on a larger generated one (120
// descriptions of 200 parameters each). Each read opens np.dat through ZipManager, takes one member
// out, lets the archive go and parses the member; the parse alone is measured beside it. Not a
// test: run it by hand and read the figures.

#include "discovery/npconfigholder.h"
#include "tests/discovery/npdatfixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using np::network::NpConfigHolder;

namespace {

const int kMapLoadReads = 254 * 8;
const int kLargeDescriptions = 120;
const int kLargeParameters = 200;

QByteArray largeDescription(int n)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<module id=\""
        + QByteArray::number(0x100 + n) + "\" version=\"1\">\n<management>\n";
    for (int p = 0; p < kLargeParameters; ++p) {
        const QByteArray id = QByteArray::number(p);
        text += "  <param name=\"param_" + id + "\" display=\"Параметр " + id
            + "\" description=\"Описание параметра " + id
            + "\" format=\"bcdx.x\" unitname=\"В\" multiplyer=\"0.1\">\n" + "    <read header=\"0x"
            + QByteArray::number(p % 256, 16) + "\" position=\"1\" length=\"2\"/>\n"
            + "    <control controlled=\"yes\" min=\"1\" max=\"99\" severity=\"major\"/>\n  </param>\n";
    }
    return text + "</management>\n</module>\n";
}

// A folder with a generated np.dat; empty when it cannot be made.
QString makeLargeArchive(const QTemporaryDir &dir)
{
    const QString members = dir.filePath(QStringLiteral("members"));
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modules>\n";
    QStringList names;
    for (int n = 0; n < kLargeDescriptions; ++n) {
        const QString name = QStringLiteral("d%1.xml").arg(n);
        if (!NpDatFixture::writeFile(members + QLatin1Char('/') + name, largeDescription(n)))
            return QString();
        list += "<module file=\"" + name.toLatin1() + "\" id=\"" + QByteArray::number(0x100 + n)
            + "\" version=\"1\"/>\n";
        names << name;
    }
    if (!NpDatFixture::writeFile(members + QStringLiteral("/list.xml"), list + "</modules>\n"))
        return QString();
    names << QStringLiteral("list.xml");
    const bool zipped = NpDatFixture::zip(members, dir.filePath(QStringLiteral("np.dat")), names,
        QLatin1String(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD));
    return zipped ? dir.path() : QString();
}

// Argument 0: the shared test archive; 1: the generated one.
struct Archive
{
    QTemporaryDir dir;
    std::unique_ptr<NpConfigHolder> holder = std::make_unique<NpConfigHolder>();
    QStringList files;

    explicit Archive(bool large)
    {
        NpDatFixture::pointAt(*holder, large ? makeLargeArchive(dir) : NpDatFixture::folder());
        holder->init();
        for (const NpDescriptionFile *record : holder->descriptionFiles())
            files << record->file;
    }
};

// Labels the run with the archive; false (and the run skipped) when the archive does not read.
bool ready(benchmark::State &state, const Archive &archive)
{
    if (archive.files.isEmpty()) {
        state.SkipWithError("archive not readable");
        return false;
    }
    state.SetLabel(
        QStringLiteral("%1 (%2 descriptions)")
            .arg(state.range(0) ? QStringLiteral("generated archive") : QStringLiteral("test archive"))
            .arg(archive.files.size())
            .toStdString());
    return true;
}

void BM_ReadOneDescription(benchmark::State &state)
{
    Archive archive(state.range(0) != 0);
    if (!ready(state, archive))
        return;
    for (auto _ : state) {
        QDomDocument document = archive.holder->readDescription(archive.files.first());
        benchmark::DoNotOptimize(document);
    }
}

void BM_MapLoadReads(benchmark::State &state)
{
    Archive archive(state.range(0) != 0);
    if (!ready(state, archive))
        return;
    for (auto _ : state) {
        for (int i = 0; i < kMapLoadReads; ++i) {
            QDomDocument document
                = archive.holder->readDescription(archive.files.at(i % archive.files.size()));
            benchmark::DoNotOptimize(document);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMapLoadReads);
}

// The parse alone of the same description, for the share of the archive work in a read.
void BM_ParseOneDescription(benchmark::State &state)
{
    Archive archive(state.range(0) != 0);
    if (!ready(state, archive))
        return;
    const QByteArray content = archive.holder->readDescription(archive.files.first()).toByteArray();
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(content));
    }
    state.counters["bytes"] = content.size();
}

} // namespace

BENCHMARK(BM_ParseOneDescription)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOneDescription)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapLoadReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
