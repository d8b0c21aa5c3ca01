// UpdaterPacket against an independent Python oracle (crcmod for the frame's check bytes, zlib
// for the file checksum), the shared file-id table and the packet's own operations.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "updater/updaterpacket.h"

namespace {

// Runs a Python script over input lines and returns its output lines.
QList<QByteArray> runOracle(const QString &script, const QList<QByteArray> &lines)
{
    // The script runs with -c and gets the lines on standard input; a failed start, a run over 30
    // s or a non-zero exit returns an empty list, which the callers' size comparison then reports.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted(10000))
        return {};
    for (const QByteArray &line : lines)
        python.write(line + '\n');
    // Closing the write channel ends the script's input so its sys.stdin.read() returns; without
    // it the script waits until the 30 s time-out.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    const QByteArray out = python.readAllStandardOutput().trimmed();
    // trimmed drops the last line end so the split gives one entry per printed line, and empty
    // output gives an empty list, not one empty entry.
    return out.isEmpty() ? QList<QByteArray>() : out.split('\n');
}

} // namespace

// Checks UpdaterPacket's frames and file checksum against Python, then its fields, flags, length
// cut, comparison and text, the file-id names and the big-endian helpers.
class TestUpdaterPacket : public QObject
{
    Q_OBJECT
private slots:
    void framesAgainstOracle();
    void checksumAgainstZlib();
    void newPacket();
    void fieldsReadBackFromFrame();
    void setDataKeepsFlagsAndCutsAt38();
    void makeResponse();
    void equalityIgnoresFlagsAndErrorCode();
    void toStringText();
    void fileNames_data();
    void fileNames();
    void everyFileNameIsPlain();
    void bigEndianFields();
};

void TestUpdaterPacket::framesAgainstOracle()
{
    struct Row
    {
        quint8 command, error;
        bool event, resending;
        QByteArray data;
    };
    // The fixed rows cover empty data, 31 data bytes, both flags and error codes in the 240s.
    // Every length stays below 32, so it fits the five bits under the two flags and the oracle's
    // OR gives the exact header byte.
    QList<Row> rows = {
        {0, 0, true, false, {}},
        {1, 0, true, false, QByteArray::fromHex("0100000400a1b2c3d4")},
        {2, 0, false, false, QByteArray::fromHex("01") + QByteArray(30, '\x5a')},
        {2, 240, false, true, QByteArray::fromHex("01")},
        {3, 241, true, true, QByteArray::fromHex("11")},
        {4, 0, true, false, QByteArray::fromHex("0a00000100000000080a")},
        {0, 245, false, false, {}},
        {4, 246, true, false, QByteArray(31, '\xff')},
    };
    // A fixed seed makes the 100 random rows the same on every run.
    QRandomGenerator random(20261214);
    for (int i = 0; i < 100; ++i) {
        QByteArray data;
        // bounded(32) yields 0 to 31 bytes, inside the limit the fixed rows keep.
        const int size = int(random.bounded(32));
        for (int j = 0; j < size; ++j)
            data.append(char(random.bounded(256)));
        rows.append({quint8(random.bounded(256)), quint8(random.bounded(256)), random.bounded(2) == 1,
            random.bounded(2) == 1, data});
    }

    // Frame layout from the protocol; check bytes: the remainder of all bytes but the last,
    // XOR the last byte, 0 sent as FF.
    const QString script = QStringLiteral(
        "import sys, crcmod\n"
        "fa = crcmod.mkCrcFun(0x10E, initCrc=0, rev=False, xorOut=0)\n"
        "fb = crcmod.mkCrcFun(0x12A, initCrc=0, rev=False, xorOut=0)\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    cmd, err, ev, rs, data = line.split(' ')\n"
        "    data = bytes.fromhex(data[1:])\n"
        "    b = bytes([0x30, (int(ev) << 6) | (int(rs) << 5) | len(data), int(cmd), int(err), 0]) + data\n"
        "    a = fa(b[:-1]) ^ b[-1]\n"
        "    c = fb(b[:-1]) ^ b[-1]\n"
        "    print((b + bytes([a or 0xFF, c or 0xFF])).hex())\n");
    QList<QByteArray> lines;
    // Each line reads "command error event resending xHEX"; the x keeps the last field present
    // when data are empty, and the script strips it with data[1:].
    for (const Row &row : qAsConst(rows))
        lines << QByteArray::number(row.command) + ' ' + QByteArray::number(row.error) + ' '
                + QByteArray::number(row.event) + ' ' + QByteArray::number(row.resending) + " x"
                + row.data.toHex();
    const QList<QByteArray> expected = runOracle(script, lines);
    QCOMPARE(expected.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        UpdaterPacket packet;
        packet.setCommand(row.command);
        packet.setErrorCode(row.error);
        packet.setData(row.data);
        packet.setEventBit(row.event);
        packet.setResendingBit(row.resending);
        // Both sides are lowercase hex, so the frames compare as text.
        QCOMPARE(packet.toByteArray().toHex(), expected.at(i));
        // Five header bytes and two check bytes surround the data.
        QCOMPARE(packet.toByteArray().size(), 7 + row.data.size());
    }
}

void TestUpdaterPacket::checksumAgainstZlib()
{
    // The empty input, a nine-digit string, a single zero byte and 100000 bytes.
    QList<QByteArray> inputs
        = {QByteArray(), QByteArray("123456789"), QByteArray(1, '\0'), QByteArray(100000, '\xa5')};
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i) {
        QByteArray bytes;
        // 1 + bounded(5000) yields 1 to 5000 bytes, so the empty input stays the only empty one.
        const int size = 1 + int(random.bounded(5000));
        for (int j = 0; j < size; ++j)
            bytes.append(char(random.bounded(256)));
        inputs << bytes;
    }
    const QString script
        = QStringLiteral("import sys, zlib\n"
                         "for line in sys.stdin.read().splitlines():\n"
                         "    print('%08x' % (zlib.crc32(bytes.fromhex(line[1:])) & 0xFFFFFFFF))\n");
    QList<QByteArray> lines;
    // The x prefix keeps an empty input a non-empty line; the script strips it with line[1:].
    for (const QByteArray &input : qAsConst(inputs))
        lines << "x" + input.toHex();
    const QList<QByteArray> expected = runOracle(script, lines);
    QCOMPARE(expected.size(), inputs.size());
    // QByteArray::number drops leading zeros, so the hex is padded to 8 digits to match the
    // script's %08x.
    for (int i = 0; i < inputs.size(); ++i)
        QCOMPARE(
            QByteArray::number(updaterChecksum(inputs.at(i)), 16).rightJustified(8, '0'), expected.at(i));
    QCOMPARE(updaterChecksum(QByteArray()), 0u);
    QCOMPARE(updaterChecksum("123456789"), 0xCBF43926u); // the standard check value
}

void TestUpdaterPacket::newPacket()
{
    UpdaterPacket packet;
    QCOMPARE(packet.command(), quint8(0));
    QCOMPARE(packet.errorCode(), quint8(0));
    QVERIFY(packet.eventBit());
    QVERIFY(!packet.resendingBit());
    QVERIFY(packet.data().isEmpty());
    QCOMPARE(packet.maxContentLength(), 38);
    // 0x30 starts the frame; 0x40 in byte 1 is the event bit a new packet sets, with length,
    // command, error and byte 4 all 0.
    QCOMPARE(packet.toByteArray().left(5).toHex(), QByteArray("3040000000"));
}

void TestUpdaterPacket::fieldsReadBackFromFrame()
{
    NpPacket frame;
    // Byte 1 is 0x62 = 0x40 event | 0x20 resending | 2 data bytes, then command 3, error 0 and
    // byte 4 zero; npCrcPair appends the check bytes so validateCrc passes.
    frame.fromByteArray(
        QByteArray::fromHex("3062030000aabb") + NpPacket::npCrcPair(QByteArray::fromHex("3062030000aabb")));
    const UpdaterPacket packet(frame);
    QCOMPARE(packet.command(), quint8(3));
    QCOMPARE(packet.errorCode(), quint8(0));
    QVERIFY(packet.eventBit());
    QVERIFY(packet.resendingBit());
    QCOMPARE(packet.data(), QByteArray::fromHex("aabb"));
    // The file id is the first data byte.
    QCOMPARE(packet.fileId(), quint8(0xaa));
    QVERIFY(packet.validateCrc());
}

void TestUpdaterPacket::setDataKeepsFlagsAndCutsAt38()
{
    UpdaterPacket packet;
    packet.setResendingBit(true);
    packet.setData(QByteArray(5, 'x'));
    // 0x40 | 0x20 | 5 = 0x65: setData rewrites the length and keeps both flags.
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x40 | 0x20 | 5));
    packet.setData(QByteArray(40, 'y'));
    // Data past maxContentLength are cut, leaving the first 38 bytes.
    QCOMPARE(packet.data(), QByteArray(38, 'y'));
    // The length field ORs 38 into the flag bits, as the protocol writes it.
    QCOMPARE(quint8(packet.header().at(1)), quint8(38 | 0x60));
    packet.setData(QByteArray());
    // With no data the length is 0 and the flags stay 0x60; fileId then reads 0.
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x60));
    QCOMPARE(packet.fileId(), quint8(0));
}

void TestUpdaterPacket::makeResponse()
{
    UpdaterPacket request;
    request.setCommand(GettingPartFile);
    request.setEventBit(false);
    request.setResendingBit(true);
    request.setData(QByteArray::fromHex("0701020304"));
    UpdaterPacket answer;
    answer.setErrorCode(7);
    // makeResponse takes command, both flags and data from the request and resets the error code,
    // so the 7 set before does not survive.
    answer.makeResponse(request);
    QCOMPARE(answer.command(), quint8(GettingPartFile));
    QVERIFY(!answer.eventBit());
    QVERIFY(answer.resendingBit());
    QCOMPARE(answer.data(), request.data());
    QCOMPARE(answer.errorCode(), quint8(NoError));
}

void TestUpdaterPacket::equalityIgnoresFlagsAndErrorCode()
{
    UpdaterPacket a;
    a.setCommand(FinishGettingFile);
    a.setData(QByteArray(1, '\x05'));
    UpdaterPacket b = a;
    b.setEventBit(false);
    b.setResendingBit(true);
    b.setErrorCode(FileError);
    // Only command and data take part in the comparison.
    QVERIFY(a == b);
    b.setData(QByteArray(1, '\x06'));
    QVERIFY(a != b);
    b = a;
    b.setCommand(StartGettingFile);
    QVERIFY(a != b);
    // Two new packets compare equal.
    QVERIFY(UpdaterPacket() == UpdaterPacket());
}

void TestUpdaterPacket::toStringText()
{
    UpdaterPacket packet;
    packet.setCommand(StartGettingFile);
    packet.setErrorCode(PacketSizeError);
    packet.setEventBit(false);
    packet.setResendingBit(true);
    packet.setData(QByteArray::fromHex("0A02FF"));
    // One field per line in this order, the error code in decimal, the data as lowercase hex
    // without separators.
    QCOMPARE(packet.toString(),
        QStringLiteral("UpdaterPacket: { Command: 1;\nEvent bit: 0;\nResending bit: 1;\nError code: 244;\n"
                       "Packet data: 0a02ff }"));
}

void TestUpdaterPacket::fileNames_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    // Ids outside the named set become "file" plus the decimal id, as rows 0, 21 and 255 show.
    QTest::newRow("0") << 0 << "file0";
    QTest::newRow("1 description archive") << 1 << "np.dat";
    QTest::newRow("2 agent") << 2 << "kavrixagent";
    QTest::newRow("6 updater") << 6 << "kavrix_updater";
    QTest::newRow("20 last of the set") << 20 << "libQtScript.so.4";
    QTest::newRow("21") << 21 << "file21";
    QTest::newRow("255") << 255 << "file255";
}

void TestUpdaterPacket::fileNames()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QCOMPARE(UpdaterPacket::fileName(quint8(id)), name);
}

void TestUpdaterPacket::everyFileNameIsPlain()
{
    // Names end up as paths in the output folder: none may leave it or hide there.
    const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    QSet<QString> names;
    for (int id = 0; id <= 255; ++id) {
        const QString name = UpdaterPacket::fileName(quint8(id));
        // The pattern bars a leading dot or dash and any slash or backslash anywhere in the name.
        QVERIFY2(plain.match(name).hasMatch(), qPrintable(name));
        QVERIFY(!name.contains(QStringLiteral("..")));
        names.insert(name);
    }
    // 256 distinct names, so no two ids write to the same path.
    QCOMPARE(names.size(), 256);
}

void TestUpdaterPacket::bigEndianFields()
{
    QByteArray bytes("\x09");
    // Most significant byte first: 0x0A000001 appends 0a 00 00 01.
    appendBigEndian32(bytes, 0x0A000001u);
    appendBigEndian32(bytes, 0xFFFFFFFEu);
    QCOMPARE(bytes.toHex(), QByteArray("090a000001fffffffe"));
    QCOMPARE(readBigEndian32(bytes, 1), 0x0A000001u);
    QCOMPARE(readBigEndian32(bytes, 5), 0xFFFFFFFEu);
    // Offset 6 of the 9-byte array leaves 3 bytes, so the read gives 0 and not a partial value.
    QCOMPARE(readBigEndian32(bytes, 6), 0u); // fewer than 4 bytes left
    QCOMPARE(readBigEndian32(QByteArray(), 0), 0u);
}

QTEST_GUILESS_MAIN(TestUpdaterPacket)
#include "tst_updaterpacket.moc"
