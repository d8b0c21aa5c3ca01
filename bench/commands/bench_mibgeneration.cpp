// Command 20 on the shared test archive np.dat: the dictionary (every description) and a full
// segment of 254 stations, each carrying the six described modules of the archive. Reports the wall
// time of one whole set and the files and bytes it leaves in the output folder. Not a test: run it
// by hand and read the figures.

#include "commands/mibprocessor.h"
#include "discovery/npconfigholder.h"
#include "foundation/zipmanager.h"
#include "tests/commands/generationfixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Module
{
    int type;
    int version;
    const char* file;
};

const Module kModules[] = {{0x0B, 2, "buks_v2.xml"},          {0x0B, 0x0B02, "buks_v0b02.xml"},
                           {15, 0x0102, "tuts_v0102.xml"},     {0xE20, 1, "ibep_e20.xml"},
                           {0xE30, 0x0201, "mux_e30.xml"},     {0xE60, 0x0103, "block_e60.xml"}};

// The model, built once: every address of the segment with a station carrying every module.
GenerationFixture& fullSegment()
{
    static GenerationFixture* model = [] {
        auto* fixture = new GenerationFixture;
        QList<quint8> segment;
        for (int address = 1; address <= 254; ++address) {
            const auto station = fixture->addStation(address);
            for (const Module& module : kModules)
                GenerationFixture::addBlock(station, module.type, module.version, QString::fromLatin1(module.file));
            segment << quint8(address);
        }
        fixture->setSegment(segment);
        return fixture;
    }();
    return *model;
}

void run(benchmark::State& state, const QVariant& value)
{
    np::network::NpConfigHolder::release();
    NpDatFixture::pointAt(*np::network::NpConfigHolder::instance());
    np::network::NpConfigHolder::instance()->init();
    QTemporaryDir output;
    MibProcessor processor(fullSegment().network, output.path());
    qint64 bytes = 0;
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(output.path()).removeRecursively();
        QDir().mkpath(output.path());
        state.ResumeTiming();
        if (processor.set(value) != COMMAND_OK) {
            state.SkipWithError("the set failed");
            return;
        }
        state.PauseTiming();
        const QFileInfoList written = QDir(output.path()).entryInfoList(QDir::Files);
        files = written.size();
        bytes = 0;
        for (const QFileInfo& info : written)
            bytes += info.size();
        state.ResumeTiming();
    }
    state.counters["files"] = files;
    state.counters["output_bytes"] = double(bytes);
}

void BM_Dictionary(benchmark::State& state)
{
    run(state, 0);
}

void BM_FullSegment(benchmark::State& state)
{
    run(state, 255);
}

} // namespace

BENCHMARK(BM_Dictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSegment)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ZipManager::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
