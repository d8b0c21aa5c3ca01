/*
 * Measures NpValueCodec decoding and encoding per format code, with one benchmark case for each
 * row of a sample table. Decoding runs over every row, while encoding runs only over rows whose
 * code the codec reports it can write. Each case labels itself with the code and the codec's name
 * for it, and reports items processed per iteration.
 */
#include "model/codec/npvaluecodec.h"

#include <benchmark/benchmark.h>

namespace {

struct Sample
{
    // The format code, passed to the codec; it is not the row's position in the table.
    int code;
    const char* bytes; // hexadecimal
    int length;
    const char* text; // a value the format writes
    // The count passed as the third argument of encode.
    int count;
};

// Codes 0 to 24 are followed by 41 to 52, so benchmark arguments are row positions: code 41 is row
// 25.
const Sample kSamples[] = {
    {0, "7F", 1, "127", 1},          {1, "42", 1, "42", 1},            {2, "42", 1, "-42", 1},
    {3, "42", 1, "4.2", 1},          {4, "42", 1, "-4.2", 1},          {5, "42", 1, "0.42", 1},
    {6, "42", 1, "-0.42", 1},        {7, "1234", 2, "12.34", 2},       {8, "1234", 2, "-12.34", 2},
    {9, "1234", 2, "", 2},           {10, "81", 1, "-127", 1},         {11, "53", 1, "5E+3", 1},
    {12, "53", 1, "0.005", 1},       {13, "53", 1, "-5E+3", 1},        {14, "53", 1, "-5E-3", 1},
    {15, "3412", 2, "4660", 2},      {16, "1234", 2, "4660", 2},       {17, "41424344", 4, "ABCD", 4},
    {18, "123456", 3, "123456", 3},  {19, "3412", 2, "0x1234", 2},     {20, "1234", 2, "0x1234", 2},
    {21, "341200F0", 4, "-1234", 4}, {22, "341200F0", 4, "-12.34", 4}, {23, "341200F0", 4, "-0.1234", 4},
    {24, "341200F0", 4, "-0.001234", 4}, {41, "7F", 1, "2.5", 1},     {42, "7F", 1, "5.01", 1},
    {43, "7F", 1, "50", 1},          {44, "7F", 1, "127", 1},          {45, "01020A", 3, "a21", 3},
    {46, "01020A", 3, "12a", 3},     {47, "01020305", 4, "", 4},       {48, "01020305", 4, "", 4},
    {49, "250002", 3, "", 3},        {50, "002502", 3, "", 3},         {51, "65", 1, "", 1},
    {52, "80", 1, "-128", 1},
};

// Indices come only from allSamples and encodeOnlyWritable, which pass rows 0 to N-1.
const Sample& sample(int index)
{
    return kSamples[index];
}

void decodeFormat(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    const QByteArray data = QByteArray::fromHex(s.bytes);
    // The label reads as the code followed by the quoted format name.
    state.SetLabel(QStringLiteral("%1 \"%2\"").arg(s.code).arg(NpValueCodec::formatName(s.code)).toStdString());
    for (auto _ : state) {
        QVariant v = NpValueCodec::decode(data, s.code, s.length, 0xFF000000u);
        benchmark::DoNotOptimize(v);
    }
    // One item is counted for each decode call.
    state.SetItemsProcessed(state.iterations());
}

void encodeFormat(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    const QString text = QString::fromLatin1(s.text);
    state.SetLabel(QStringLiteral("%1 \"%2\"").arg(s.code).arg(NpValueCodec::formatName(s.code)).toStdString());
    for (auto _ : state) {
        QByteArray b = NpValueCodec::encode(text, s.code, s.count);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}

void allSamples(benchmark::internal::Benchmark* b)
{
    // The row count comes from the array size, so added rows are picked up with no other change.
    for (int i = 0; i < int(sizeof(kSamples) / sizeof(kSamples[0])); ++i)
        b->Arg(i);
}

void encodeOnlyWritable(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < int(sizeof(kSamples) / sizeof(kSamples[0])); ++i) {
        // A row is skipped here when canEncode reports false for its code, even if the row has
        // text; rows with empty text are still registered when the code is writable.
        if (NpValueCodec::canEncode(kSamples[i].code))
            b->Arg(i);
    }
}

} // namespace

BENCHMARK(decodeFormat)->Apply(allSamples);
BENCHMARK(encodeFormat)->Apply(encodeOnlyWritable);

BENCHMARK_MAIN();
