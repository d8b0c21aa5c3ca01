/*
 * Times the NP link's building blocks with Google Benchmark: turning a packet into a frame,
 * parsing a frame and checking its CRC, CommonNpConverter's content encoding and decoding, and one
 * insertion into NpQueue. sampleContent and samplePacket give every benchmark the same
 * deterministic input, so the only thing that varies is the size given in range(0). Each loop
 * passes its result to DoNotOptimize so the compiler cannot drop the work being measured. The
 * frame and the coded input are built before the timed loop, so only the operation named by the
 * benchmark is timed.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "link/np/commonnpconverter.h"
#include "link/np/npqueue.h"
#include "link/np/nppacket.h"

namespace {

QByteArray sampleContent(int length)
{
    QByteArray content;
    // Byte i is 0xA0 + 37·i truncated to a char, so the bytes differ from one another: i=0 gives
    // 0xA0, i=1 gives 0xC5, and i=3 gives 0xA0+111=271, which wraps to 0x0F.
    for (int i = 0; i < length; ++i)
        content.append(char(0xA0 + i * 37));
    return content;
}

NpPacket samplePacket(int contentLength)
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(17);
    packet.setSourceNetworkAddress(1);
    packet.setDestinationPortAddress(0xB);
    packet.setSourcePortAddress(1);
    packet.setContent(sampleContent(contentLength));
    return packet;
}

void BM_ToByteArray(benchmark::State &state)
{
    NpPacket packet = samplePacket(int(state.range(0)));
    for (auto _ : state) {
        QByteArray frame = packet.toByteArray();
        benchmark::DoNotOptimize(frame.constData());
    }
    // Counting one item per iteration makes the report show frames per second next to the time per
    // frame.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToByteArray)->Arg(0)->Arg(2)->Arg(8)->Arg(31)->Arg(38);

void BM_FromByteArrayAndValidate(benchmark::State &state)
{
    // The frame is serialised once outside the loop, so each iteration times only parsing and the
    // CRC check.
    const QByteArray frame = samplePacket(int(state.range(0))).toByteArray();
    NpPacket packet;
    for (auto _ : state) {
        // The same packet object is refilled on every iteration, so no construction cost is
        // counted.
        packet.fromByteArray(frame);
        benchmark::DoNotOptimize(packet.validateCrc());
    }
}
BENCHMARK(BM_FromByteArrayAndValidate)->Arg(0)->Arg(8)->Arg(31);

void BM_Encode(benchmark::State &state)
{
    const np::data_convertion::CommonNpConverter converter;
    const QByteArray plain = sampleContent(int(state.range(0)));
    for (auto _ : state) {
        QByteArray coded = converter.encode(plain);
        benchmark::DoNotOptimize(coded.constData());
    }
}
BENCHMARK(BM_Encode)->Arg(3)->Arg(8)->Arg(16)->Arg(33);

void BM_Decode(benchmark::State &state)
{
    const np::data_convertion::CommonNpConverter converter;
    // Decode is fed the encoder's own output, so it always gets well-formed coded input of the
    // matching length.
    const QByteArray coded = converter.encode(sampleContent(int(state.range(0))));
    for (auto _ : state) {
        QByteArray plain = converter.decode(coded);
        benchmark::DoNotOptimize(plain.constData());
    }
}
BENCHMARK(BM_Decode)->Arg(3)->Arg(8)->Arg(16)->Arg(33);

void BM_EncodePacketAndSerialise(benchmark::State &state)
{
    const np::data_convertion::CommonNpConverter converter;
    const NpPacket packet = samplePacket(int(state.range(0)));
    for (auto _ : state) {
        NpPacket sent = converter.encodePacket(packet);
        QByteArray frame = sent.toByteArray();
        benchmark::DoNotOptimize(frame.constData());
    }
}
BENCHMARK(BM_EncodePacketAndSerialise)->Arg(8)->Arg(31);

NpQueueItemPointer queueItem(quint8 priority, int tag)
{
    auto item = NpQueueItemPointer::create();
    item->priority = priority;
    // The number written as payload tags each item, so that items are not identical when payloads
    // are compared.
    item->packet.setPayload(QByteArray::number(tag));
    return item;
}

// One enqueue into a queue that already holds range(0) items of priorities 10 and above
// (appended in arrival order); range(1) is the newcomer's priority: 10 is appended without
// comparison, 5 walks past every waiting item comparing payloads.
void BM_Enqueue(benchmark::State &state)
{
    const int length = int(state.range(0));
    const quint8 priority = quint8(state.range(1));
    QList<NpQueueItemPointer> waiting;
    for (int i = 0; i < length; ++i)
        waiting << queueItem(quint8(10 + i % 200), i);
    // The queue is rebuilt from the shared items on every iteration, but the manual time covers
    // only the newcomer's enqueue, so the rebuild is left out of the figure.
    for (auto _ : state) {
        NpQueue queue;
        for (const NpQueueItemPointer &item : waiting)
            queue.enqueue(item);
        NpQueueItemPointer newcomer = queueItem(priority, -1);
        const auto start = std::chrono::steady_clock::now();
        NpQueueItemPointer displaced = queue.enqueue(newcomer);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(displaced.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
// The product gives ten cases: five queue lengths, each with newcomer priority 10 and 5.
BENCHMARK(BM_Enqueue)
    ->UseManualTime()
    ->Iterations(100000)
    ->ArgsProduct({{0, 1, 8, 64, 512}, {10, 5}});

} // namespace

BENCHMARK_MAIN();
