// Heap memory of one fully configured NP telemetry parameter, as the device builder leaves
// it: identity, format, display and scaling properties, read record, control settings and
// limits, registered with a block and wired to its block and device. The model holds about
// 80,000 of them, so the figure is bytes per parameter. The parameters are those of many
// devices made from one description: its texts are read once (the builder reads them from the
// parsed description document, which it keeps) and every parameter made from it shares them.
// Run from a build without sanitizers (their allocator changes the figures).

#include "model/alias.h"
#include "model/codec/npvaluecodec.h"
#include "model/nptparameter.h"

#include <QCoreApplication>
#include <QList>
#include <QSharedPointer>
#include <QVector>

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace qel_core::network;
using np::network::NpTParameter;

namespace {

// Stands for the block and the device at the far end of the parameter's connections.
class Sink : public QObject
{
    Q_OBJECT
public slots:
    void onParameterStateChanged(qel_core::network::ReasonType, const QVariant&) {}
    void onParameterResponsed(bool) {}
    void onParameterUpdated() {}
    void paramUpdate(quint8) {}
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// The parameters of one description: the texts of each, as its document holds them.
constexpr int DescriptionSize = 32;

struct DescribedParameter
{
    QString name;
    QString displayName;
};

QVector<DescribedParameter> readDescription()
{
    QVector<DescribedParameter> out;
    for (int i = 0; i < DescriptionSize; ++i)
        out.append({QStringLiteral("param_%1").arg(i), QStringLiteral("Уровень входного сигнала %1").arg(i)});
    return out;
}

// The builder's steps, each applied to every parameter before the next, so the heap growth
// of each step can be told apart.
void describe(NpTParameter* p, const DescribedParameter& described, int index, bool enumerated)
{
    p->setId(index);
    p->setName(described.name);
    p->setDisplayName(described.displayName);
    p->setUnits(QStringLiteral("дБ"));
    p->setFormat(NpValueCodec::BcdXX_XX);
    p->setProperty("display_format", QStringLiteral("f"));
    p->setProperty("precision", QStringLiteral("2"));
    p->setProperty("subtractor", QStringLiteral("0"));
    p->setProperty("multiplyer", QStringLiteral("0.01"));
    p->setType(NpValueCodec::basicDataType(NpValueCodec::BcdXX_XX));
    if (enumerated) {
        p->setDalias(QStringLiteral("неизвестно"));
        p->addAlias(0, Alias(QStringLiteral("норма")));
        p->addAlias(1, Alias(QStringLiteral("авария")));
        p->addAlias(2, Alias(QStringLiteral("нет сигнала")));
        p->addAlias(3, Alias(QStringLiteral("выключено")));
        p->shareAliases();
    }
    p->setVisible(true);
    NpReadInfo read;
    read.header = QByteArray::fromHex("1203");
    read.position = 2;
    read.length = 2;
    p->setReadInfo(read);
}

// Registration with the block and the wiring of the device builder.
void wire(NpTParameter* p, Sink* block, Sink* device)
{
    QObject::connect(p, &AParameter::responsed, block, &Sink::onParameterResponsed);
    QObject::connect(p, &AParameter::parameterStateChanged, block, &Sink::onParameterStateChanged,
                     Qt::QueuedConnection);
    QObject::connect(p, &AParameter::updated, block, &Sink::onParameterUpdated);
    QObject::connect(p, &AParameter::updateParameter, device, &Sink::paramUpdate, Qt::QueuedConnection);
}

void control(NpTParameter* p, bool enumerated)
{
    p->setControllable(true);
    p->setValueControl(true);
    p->setAutoupdate(true);
    p->setAvaryType(3);
    if (enumerated) {
        p->setNormal(0);
    } else {
        p->setMinControl(QStringLiteral("-10.5"));
        p->setMaxControl(QStringLiteral("12.5"));
    }
}

// The first answer and the device's periodic update.
void firstValue(NpTParameter* p)
{
    p->setResponse(QByteArray::fromHex("12031234"));
    p->setProperty("current_db_value", p->value(false).toString());
}

void parameterMemory(benchmark::State& state)
{
    const bool enumerated = state.range(0) != 0;
    const int count = int(state.range(1));
    double stages[5] = {};
    for (auto _ : state) {
        Sink block;
        Sink device;
        QList<QSharedPointer<NpTParameter>> held;
        held.reserve(count);
        const size_t start = heapInUse();
        size_t mark = start;
        auto step = [&](int stage) {
            // The answers to queued signals are delivered at once in the model's thread: they
            // are no part of what a parameter holds.
            QCoreApplication::sendPostedEvents();
            const size_t now = heapInUse();
            stages[stage] = (double(now) - double(mark)) / count;
            mark = now;
        };
        for (int i = 0; i < count; ++i)
            held << QSharedPointer<NpTParameter>::create();
        step(0);
        const QVector<DescribedParameter> description = readDescription();
        for (int i = 0; i < count; ++i)
            describe(held[i].data(), description.at(i % DescriptionSize), i % DescriptionSize + 1, enumerated);
        step(1);
        for (int i = 0; i < count; ++i)
            wire(held[i].data(), &block, &device);
        step(2);
        for (int i = 0; i < count; ++i)
            control(held[i].data(), enumerated);
        step(3);
        for (int i = 0; i < count; ++i)
            firstValue(held[i].data());
        step(4);
        benchmark::DoNotOptimize(held);
    }
    double total = 0;
    for (double s : stages)
        total += s;
    state.counters["bytes_per_parameter"] = total;
    state.counters["of_which_object"] = stages[0];
    state.counters["of_which_description"] = stages[1];
    state.counters["of_which_connections"] = stages[2];
    state.counters["of_which_control"] = stages[3];
    state.counters["of_which_value"] = stages[4];
    state.counters["MiB_per_80000"] = total * 80000.0 / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(parameterMemory)->ArgNames({"enumerated", "count"})->Args({0, 20000})->Args({1, 20000})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_npparametermemory.moc"
