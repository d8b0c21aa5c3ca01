// The four packet processors, the file store and the settings files, run directly on a context
// over a temporary output folder: answers, error codes, written files and their exact texts.
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include "tests/tools/filesizelimit.h"
#include "updater/finishgettingfileprocessor.h"
#include "updater/gettingpartfileprocessor.h"
#include "updater/startgettingfileprocessor.h"
#include "updater/updatenetworksettingsprocessor.h"
#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

namespace {

// By default a first copy (resending bit clear) with the event bit set; the last two arguments let
// a test copy the tool's alternating bits and resends.
UpdaterPacket request(quint8 command, const QByteArray &data, bool resending = false, bool event = true)
{
    UpdaterPacket packet;
    packet.setCommand(command);
    packet.setData(data);
    packet.setResendingBit(resending);
    packet.setEventBit(event);
    return packet;
}

QByteArray startData(quint8 id, const QByteArray &file)
{
    // Nine bytes: the file id, then the size and the updaterChecksum of file, each as 32 bits with
    // the most significant byte first, the only length the start processor takes.
    QByteArray data(1, char(id));
    appendBigEndian32(data, quint32(file.size()));
    appendBigEndian32(data, updaterChecksum(file));
    return data;
}

QByteArray part(quint8 id, const QByteArray &bytes)
{
    // A part is its file id byte followed by the file bytes it carries.
    return QByteArray(1, char(id)) + bytes;
}

QByteArray readFile(const QString &path)
{
    // A missing or unreadable file gives a marker unlike any expected content, the empty one
    // included.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs a processor's first or second attempt and returns the answer.
UpdaterPacket run(IProcessor &processor, UpdaterContext &context, const UpdaterPacket &in)
{
    // The resending bit picks secondAttempt or process; every call here passes false as process's
    // last argument.
    UpdaterPacket answer;
    if (in.resendingBit())
        processor.secondAttempt(in, answer, context);
    else
        processor.process(in, answer, context, false);
    return answer;
}

} // namespace

// Each test gets a new UpdaterContext over a new temporary folder, and calls the processors
// through run with the request packets the helpers build.
class TestUpdaterProcessors : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startAnswers_data();
    void startAnswers();
    void resentStartKeepsOrRestartsTheFile();
    void partsAppendAndRefuse();
    void resentParts_data();
    void resentParts();
    void verifiedFileIgnoresLaterParts();
    void finishWritesTheFileByteForByte();
    void finishRefusesAShortFile();
    void resentFinish();
    void finishWithoutOutputFolder();
    void failedWriteLeavesNoTruncatedFile();
    void networkSettings_data();
    void networkSettings();
    void networkSettingsWithoutOutputFolder();
    void usableHostAddress_data();
    void usableHostAddress();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<UpdaterContext> m_context;
    // Saved in init because the context moves the current folder; cleanup returns there before the
    // temporary folder goes.
    QString m_startFolder;
};

void TestUpdaterProcessors::init()
{
    m_startFolder = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The context writes finished files and settings files into the temporary folder.
    m_context.reset(new UpdaterContext(m_dir->path()));
}

void TestUpdaterProcessors::cleanup()
{
    // The context goes first, then the current folder is restored, and only then is the temporary
    // folder deleted.
    m_context.reset();
    QDir::setCurrent(m_startFolder); // the context leaves the output folder current
    m_dir.reset();
}

void TestUpdaterProcessors::startAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("started");
    // "0500000010deadbeef" is id 5, size 0x10 and checksum 0xdeadbeef, the values startAnswers
    // then looks up with hasFile. In every row the answer data are the request's first byte, 0
    // when there is none, followed by 0x02.
    QTest::newRow("nine bytes") << QByteArray::fromHex("0500000010deadbeef") << int(NoError)
                                << QByteArray::fromHex("0502") << true;
    // One byte short and one byte over are both refused and start nothing.
    QTest::newRow("eight bytes") << QByteArray::fromHex("0500000010deadbe") << int(PacketSizeError)
                                 << QByteArray::fromHex("0502") << false;
    QTest::newRow("no data") << QByteArray() << int(PacketSizeError) << QByteArray::fromHex("0002") << false;
    QTest::newRow("ten bytes") << QByteArray::fromHex("0500000010deadbeef00") << int(PacketSizeError)
                               << QByteArray::fromHex("0502") << false;
}

void TestUpdaterProcessors::startAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    QFETCH(QByteArray, answer);
    QFETCH(bool, started);
    StartGettingFileProcessor processor;
    // The request goes with its event bit clear, and the answer must keep it clear.
    const UpdaterPacket in = request(StartGettingFile, data, false, false);
    const UpdaterPacket out = run(processor, *m_context, in);
    QCOMPARE(int(out.errorCode()), error);
    QCOMPARE(out.data(), answer);
    QCOMPARE(out.command(), quint8(StartGettingFile));
    QVERIFY(!out.eventBit());
    // Only the nine-byte request starts the file.
    QCOMPARE(m_context->hasFile(5, 0x10, 0xdeadbeef), started);
}

void TestUpdaterProcessors::resentStartKeepsOrRestartsTheFile()
{
    StartGettingFileProcessor start;
    GettingPartFileProcessor parts;
    const QByteArray file("0123456789");
    run(start, *m_context, request(StartGettingFile, startData(3, file)));
    // Five of the ten bytes are in before the start is resent.
    run(parts, *m_context, request(GettingPartFile, part(3, "01234")));

    // A resent start with the same size and checksum answers as a first start does and keeps the
    // buffer.
    UpdaterPacket out = run(start, *m_context, request(StartGettingFile, startData(3, file), true));
    QCOMPARE(int(out.errorCode()), int(NoError));
    QCOMPARE(out.data(), QByteArray::fromHex("0302"));
    QVERIFY(out.resendingBit());
    QCOMPARE(m_context->file(3)->buffer(), QByteArray("01234")); // same size and checksum: parts stay

    // 11 bytes now: the stored file is dropped and started again, empty.
    out = run(start, *m_context, request(StartGettingFile, startData(3, file + "x"), true));
    QCOMPARE(int(out.errorCode()), int(NoError));
    QVERIFY(m_context->file(3)->buffer().isEmpty()); // another size: started anew
    QVERIFY(m_context->hasFile(3, 11, updaterChecksum(file + "x")));

    // A two-byte resent start is refused, and its answer carries the request's data, not the
    // id-and-0x02 form of an accepted start.
    out = run(start, *m_context, request(StartGettingFile, QByteArray::fromHex("0300"), true));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
    QCOMPARE(out.data(), QByteArray::fromHex("0300")); // the request's data stay
}

void TestUpdaterProcessors::partsAppendAndRefuse()
{
    GettingPartFileProcessor parts;
    // Started straight on the context with 6 bytes announced, without the start processor.
    m_context->startFile(4, 6, 0);
    UpdaterPacket out = run(parts, *m_context, request(GettingPartFile, part(4, "abc")));
    QCOMPARE(int(out.errorCode()), int(NoError));
    // A part's answer data are the part's file id byte alone.
    QCOMPARE(out.data(), QByteArray::fromHex("04"));
    // Two parts with the same bytes are two parts.
    run(parts, *m_context, request(GettingPartFile, part(4, "abc")));
    QCOMPARE(m_context->file(4)->buffer(), QByteArray("abcabc"));

    // An id byte with no file bytes is a size error.
    out = run(parts, *m_context, request(GettingPartFile, QByteArray::fromHex("04")));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
    // An empty request is refused as well and answers with id 0.
    out = run(parts, *m_context, request(GettingPartFile, QByteArray()));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
    QCOMPARE(out.data(), QByteArray::fromHex("00"));
    out = run(parts, *m_context, request(GettingPartFile, part(9, "zz")));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError)); // a file that was not started
    // The file holds its announced 6 bytes: one more is a bad part and changes nothing.
    out = run(parts, *m_context, request(GettingPartFile, part(4, "x")));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
    QCOMPARE(out.data(), QByteArray::fromHex("04"));
    QCOMPARE(m_context->file(4)->buffer(), QByteArray("abcabc"));
}

void TestUpdaterProcessors::resentParts_data()
{
    // Steps: "a:BYTES" a first copy, "r:BYTES" a resent copy; the event bit alternates per new
    // part as the tool sends them, and a resend keeps the bit of the part it repeats.
    // The file announces 8 bytes unless a row says otherwise.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("lastError");
    QTest::addColumn<int>("announced");
    // The resend carries event bit 0, the same as the BBBB part just stored, and replaces it; in
    // the next row the last stored part AAAA carries 1 and the same resend is appended, the event
    // bit being the only difference.
    QTest::newRow("answer lost: the resend replaces the part")
        << QStringList {"a:AAAA", "a:BBBB", "r:BBBB"} << QByteArray("AAAABBBB") << int(NoError) << 8;
    QTest::newRow("first copy lost: the resend is appended")
        << QStringList {"a:AAAA", "lost:BBBB", "r:BBBB"} << QByteArray("AAAABBBB") << int(NoError) << 8;
    QTest::newRow("first copy of the first part lost")
        << QStringList {"lost:AAAA", "r:AAAA", "a:BB"} << QByteArray("AAAABB") << int(NoError) << 8;
    QTest::newRow("two resends of one part")
        << QStringList {"a:AAAA", "a:BBBB", "r:BBBB", "r:BBBB"} << QByteArray("AAAABBBB") << int(NoError) << 8;
    // Traced: AAAA with bit 1, BBBB with bit 0; r:CC, bit 0, replaces BBBB to give AAAACC; r:DDD,
    // still bit 0, replaces CC to give AAAADDD.
    QTest::newRow("a shorter resend replaces exactly the last part")
        << QStringList {"a:AAAA", "a:BBBB", "r:CC", "r:DDD"} << QByteArray("AAAADDD") << int(NoError) << 8;
    // A resend for id 9, which was never started; file 1 stays empty.
    QTest::newRow("file not started") << QStringList {"r9:AAAA"} << QByteArray() << int(PacketSizeError) << 8;
    // "r:" carries no bytes, so the request holds only the id byte and is refused, the buffer
    // unchanged.
    QTest::newRow("resend without a part byte")
        << QStringList {"a:AAAA", "r:"} << QByteArray("AAAA") << int(PacketSizeError) << 8;
    // A part is refused as a bad part, and the file stays as it was, only when what comes before it
    // already fills the announced size; the size itself is checked at the end.
    QTest::newRow("a part may pass the size when the bytes before it do not fill it")
        << QStringList {"a:AAAA", "a:BBBBB"} << QByteArray("AAAABBBBB") << int(NoError) << 8;
    // AAAA fills 4 of the 8 bytes, so the row before takes BBBBB although it ends at byte 9; here
    // BBBB ends exactly at 8.
    QTest::newRow("parts up to the size") << QStringList {"a:AAAA", "a:BBBB"} << QByteArray("AAAABBBB")
                                          << int(NoError) << 8;
    QTest::newRow("a resend replaces a part that passed the size")
        << QStringList {"a:AAAA", "a:BBBBBB", "r:CC", "r:DDD"} << QByteArray("AAAADDD") << int(NoError) << 6;
    QTest::newRow("a longer resend may pass the size")
        << QStringList {"a:AAAA", "a:BBBB", "r:BBBBB"} << QByteArray("AAAABBBBB") << int(NoError) << 8;
    // Once AAAABBBB fills the 8 bytes, C is refused and the buffer stays.
    QTest::newRow("a part after a full file")
        << QStringList {"a:AAAA", "a:BBBB", "a:C"} << QByteArray("AAAABBBB") << int(PacketSizeError) << 8;
    QTest::newRow("a part after a file past its size")
        << QStringList {"a:AAAA", "a:BBBBB", "a:C"} << QByteArray("AAAABBBBB") << int(PacketSizeError) << 8;
    // CC is refused after the full file, and its resend, carrying the same bit, is refused again.
    QTest::newRow("a refused part is refused again when resent")
        << QStringList {"a:AAAA", "a:BBBB", "a:CC", "r:CC"} << QByteArray("AAAABBBB") << int(PacketSizeError)
        << 8;
    QTest::newRow("a resend whose first copy was lost, after a full file")
        << QStringList {"a:AAAA", "a:BBBB", "lost:CC", "r:CC"} << QByteArray("AAAABBBB")
        << int(PacketSizeError) << 8;
    // With 0 bytes announced the first part already meets a full file, so it is refused and the
    // buffer stays empty.
    QTest::newRow("nothing announced") << QStringList {"a:A"} << QByteArray() << int(PacketSizeError) << 0;
}

void TestUpdaterProcessors::resentParts()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, buffer);
    QFETCH(int, lastError);
    QFETCH(int, announced);
    GettingPartFileProcessor parts;
    m_context->startFile(1, quint32(announced), 0);
    // Starts false so the first new part goes with event bit 1.
    bool event = false;
    int error = -1;
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QByteArray bytes = step.section(QLatin1Char(':'), 1).toLatin1();
        const bool resent = kind.startsWith(QLatin1Char('r'));
        // A lost copy still flips the bit, so the resend after it carries the lost part's bit.
        if (!resent)
            event = !event;
        if (kind == QLatin1String("lost"))
            continue;
        // Only the "r9" kind names the unstarted file 9; every other step sends to file 1.
        const quint8 id = kind == QLatin1String("r9") ? 9 : 1;
        // Only the last processed step's error is kept for the comparison.
        error = run(parts, *m_context, request(GettingPartFile, part(id, bytes), resent, event)).errorCode();
    }
    QCOMPARE(error, lastError);
    QCOMPARE(m_context->file(1)->buffer(), buffer);
}

void TestUpdaterProcessors::verifiedFileIgnoresLaterParts()
{
    // File id 6, 3 bytes announced, checksum of "abc".
    ReceivedFile file(6, 3, updaterChecksum("abc"));
    QCOMPARE(file.id(), quint8(6));
    file.appendPart("ab", true);
    // Two of the three bytes: neither verified nor complete.
    QVERIFY(!file.verify());
    QVERIFY(!file.isComplete());
    file.appendPart("c", false);
    QVERIFY(file.verify());
    QVERIFY(file.isComplete());
    // Once verify has succeeded, neither appendPart nor replaceTail changes the buffer.
    file.appendPart("d", true);
    QCOMPARE(file.replaceTail("e", 1), 2);
    QCOMPARE(file.buffer(), QByteArray("abc"));
    QVERIFY(file.verify());
}

void TestUpdaterProcessors::finishWritesTheFileByteForByte()
{
    QByteArray file;
    // i * 7 runs past 127, so the file holds byte values with the high bit set as well.
    for (int i = 0; i < 1000; ++i)
        file.append(char(i * 7));
    StartGettingFileProcessor start;
    GettingPartFileProcessor parts;
    FinishGettingFileProcessor finish;
    run(start, *m_context, request(StartGettingFile, startData(2, file)));
    // 1000 bytes in 30-byte parts: 33 full parts and a last one of 10.
    for (int offset = 0; offset < file.size(); offset += 30)
        run(parts, *m_context, request(GettingPartFile, part(2, file.mid(offset, 30))));
    const UpdaterPacket out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x02')));
    QCOMPARE(int(out.errorCode()), int(NoError));
    QCOMPARE(out.data(), QByteArray::fromHex("02"));
    // Id 2 is written under its name from the file-id table.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("kavrixagent"))), file);
    QVERIFY(m_context->isFileReceived());
    // The store drops the file once it is written.
    QVERIFY(!m_context->hasFile(2, 0, 0));
    // The written file is the only one left in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList {"kavrixagent"});
}

void TestUpdaterProcessors::finishRefusesAShortFile()
{
    const QByteArray file("0123456789");
    FinishGettingFileProcessor finish;
    m_context->startFile(7, quint32(file.size()), updaterChecksum(file));
    // Nine of the ten bytes.
    m_context->appendPart(7, file.left(9), true);
    UpdaterPacket out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x07')));
    QCOMPARE(int(out.errorCode()), int(FileError));
    QCOMPARE(out.data(), QByteArray::fromHex("07"));
    // Nothing is written under id 7's name when the check fails.
    QVERIFY(!QFile::exists(m_dir->filePath(UpdaterPacket::fileName(7))));
    QVERIFY(m_context->hasFile(7, 0, 0)); // a file that failed its check stays in the store
    QVERIFY(!m_context->isFileReceived());

    // Two data bytes make a size error.
    out = run(finish, *m_context, request(FinishGettingFile, QByteArray::fromHex("0707")));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
    // An id never started gets FileError, not a size error.
    out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x08')));
    QCOMPARE(int(out.errorCode()), int(FileError)); // never started
}

void TestUpdaterProcessors::resentFinish()
{
    FinishGettingFileProcessor finish;
    m_context->startFile(1, 3, updaterChecksum("abc"));
    m_context->appendPart(1, "abc", true);
    // The first copy never arrived: the resend writes the file.
    UpdaterPacket out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x01'), true));
    QCOMPARE(int(out.errorCode()), int(NoError));
    // Id 1 is written as np.dat.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("np.dat"))), QByteArray("abc"));
    // Written already: answered as done.
    out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x01'), true));
    QCOMPARE(int(out.errorCode()), int(NoError));
    QCOMPARE(out.data(), QByteArray::fromHex("01"));
    // With no data there is no id to finish, so the size check answers first.
    out = run(finish, *m_context, request(FinishGettingFile, QByteArray(), true));
    QCOMPARE(int(out.errorCode()), int(PacketSizeError));
}

void TestUpdaterProcessors::finishWithoutOutputFolder()
{
    // A context over a folder that does not exist.
    UpdaterContext context(m_dir->filePath(QStringLiteral("missing")));
    context.startFile(1, 3, updaterChecksum("abc"));
    context.appendPart(1, "abc", true);
    QCOMPARE(context.finishFile(1), UpdaterContext::NoOutputFolder);
    // finishFile does not create the folder.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing"))));
    // Id 2 was never started in this context.
    QCOMPARE(context.finishFile(2), UpdaterContext::NoSuchFile);
}

void TestUpdaterProcessors::failedWriteLeavesNoTruncatedFile()
{
    // The disk fills up while the new agent is written: the old one must stay whole.
    const QByteArray old(200, 'o');
    // The old agent is written first under id 2's name.
    QFile previous(m_dir->filePath(QStringLiteral("kavrixagent")));
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write(old);
    previous.close();
    // 4096 bytes, more than the 1000 the limit below allows, so the write cannot finish.
    const QByteArray file(4096, 'n');
    m_context->startFile(2, quint32(file.size()), updaterChecksum(file));
    m_context->appendPart(2, file, true);
    FinishGettingFileProcessor finish;
    UpdaterPacket out;
    {
        // The limit holds for this block only, so the reads below run without it.
        FileSizeLimit limit(1000);
        out = run(finish, *m_context, request(FinishGettingFile, QByteArray(1, '\x02')));
    }
    QCOMPARE(int(out.errorCode()), int(FileError));
    QCOMPARE(readFile(previous.fileName()), old);
    // Hidden files are listed too, so no partial file may be left beside the old one.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"kavrixagent"});
    QVERIFY(!m_context->hasFile(2, 0, 0)); // the entry goes with the failed write
}

void TestUpdaterProcessors::networkSettings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    // name=text, in the order the files are expected; an empty list: no file.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("received");
    QTest::addColumn<bool>("resent");
    // Every case once as a first copy and once as a second attempt, which runs the same way.
    const auto newRow
        = [](const char *name, const QByteArray &data, int error, const QStringList &files, bool received) {
              QTest::newRow(name) << data << error << files << received << false;
              QTest::addRow("%s, resent", name) << data << error << files << received << true;
          };

    // No data means DHCP.
    newRow("DHCP", QByteArray(), int(NoError), QStringList {"dhcp=1"}, true);
    // A single byte still means DHCP; only the value 1 adds reset_settings, while 0 and 2 do not.
    newRow("DHCP, byte 0", QByteArray::fromHex("00"), int(NoError), QStringList {"dhcp=1"}, true);
    newRow("DHCP with reset", QByteArray::fromHex("01"), int(NoError),
        QStringList {"dhcp=1", "reset_settings=1"}, true);
    newRow("DHCP, byte 2", QByteArray::fromHex("02"), int(NoError), QStringList {"dhcp=1"}, true);
    // Static form: four bytes ip, four bytes gateway, one prefix length, then an optional tenth
    // byte where 1 adds reset_settings. The expected files stand in name order: gateway, ip, mask,
    // reset_settings.
    newRow("static, no gateway, /8",
        QByteArray::fromHex("0a00000100000000"
                            "08"),
        int(NoError), QStringList {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=255.0.0.0"}, true);
    newRow("static, /24 with gateway",
        QByteArray::fromHex("c0a80005c0a80001"
                            "18"),
        int(NoError), QStringList {"gateway=192.168.0.1", "ip=192.168.0.5", "mask=255.255.255.0"}, true);
    newRow("gateway outside the subnet",
        QByteArray::fromHex("c0a80005ac100001"
                            "1e"),
        int(NoError), QStringList {"gateway=172.16.0.1", "ip=192.168.0.5", "mask=255.255.255.252"}, true);
    // Prefixes 0 and 32 are both accepted; 33 is refused below.
    newRow("prefix 0",
        QByteArray::fromHex("0a00000100000000"
                            "00"),
        int(NoError), QStringList {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=0.0.0.0"}, true);
    newRow("prefix 32",
        QByteArray::fromHex("0a00000100000000"
                            "20"),
        int(NoError), QStringList {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=255.255.255.255"}, true);
    newRow("static with reset",
        QByteArray::fromHex("0a00000100000000"
                            "08"
                            "01"),
        int(NoError), QStringList {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=255.0.0.0", "reset_settings=1"},
        true);
    newRow("static, tenth byte 0",
        QByteArray::fromHex("0a00000100000000"
                            "08"
                            "00"),
        int(NoError), QStringList {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=255.0.0.0"}, true);
    newRow("prefix 33",
        QByteArray::fromHex("0a00000100000000"
                            "21"),
        int(AddressError), QStringList(), false);
    // An ip whose last byte is 255 or 0 is refused, as in usableHostAddress.
    newRow("ip ends in 255",
        QByteArray::fromHex("0a0000ff00000000"
                            "08"),
        int(AddressError), QStringList(), false);
    newRow("ip ends in 0",
        QByteArray::fromHex("0a00000000000000"
                            "08"),
        int(AddressError), QStringList(), false);
    newRow("loopback",
        QByteArray::fromHex("7f00000100000000"
                            "08"),
        int(AddressError), QStringList(), false);
    newRow("gateway ends in 0",
        QByteArray::fromHex("0a0000010a000000"
                            "08"),
        int(AddressError), QStringList(), false);
    // Five and eleven bytes match neither form, so nothing is written.
    newRow("five bytes", QByteArray::fromHex("0a00000100"), int(PacketSizeError), QStringList(), false);
    newRow("eleven bytes", QByteArray::fromHex("0a00000100000000080100"), int(PacketSizeError), QStringList(),
        false);
}

void TestUpdaterProcessors::networkSettings()
{
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    QFETCH(QStringList, files);
    QFETCH(bool, received);
    QFETCH(bool, resent);
    UpdateNetworkSettingsProcessor processor;
    // The resent column decides whether run calls process or secondAttempt.
    const UpdaterPacket out = run(processor, *m_context, request(NetworkSettingsUpdate, data, resent));
    QCOMPARE(int(out.errorCode()), error);
    QCOMPARE(out.command(), quint8(NetworkSettingsUpdate));
    // Answers carry no data, whatever the request held.
    QVERIFY(out.data().isEmpty());
    QCOMPARE(out.resendingBit(), resent);
    QStringList written;
    // Hidden files are read too, and the names come sorted, in the order of the expected lists.
    const QStringList names = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names)
        written << name + QLatin1Char('=') + QString::fromUtf8(readFile(m_dir->filePath(name)));
    QCOMPARE(written, files); // the exact texts, without a line end
    // Only a request that wrote its files marks the settings as received.
    QCOMPARE(m_context->isSettingsReceived(), received);
}

void TestUpdaterProcessors::networkSettingsWithoutOutputFolder()
{
    UpdateNetworkSettingsProcessor processor;
    for (const QByteArray &data : {QByteArray(), QByteArray::fromHex("0a0000010000000008")}) {
        // A new context for each form, so the first failure cannot touch the second run.
        UpdaterContext context(m_dir->filePath(QStringLiteral("missing")));
        UpdaterPacket out;
        processor.process(request(NetworkSettingsUpdate, data), out, context, false);
        QCOMPARE(int(out.errorCode()), int(WriteError));
        QVERIFY(!context.isSettingsReceived());
    }
    // A settings file that cannot replace what stands under its name.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("mask")));
    UpdaterPacket out;
    processor.process(
        request(NetworkSettingsUpdate, QByteArray::fromHex("0a0000010000000008")), out, *m_context, false);
    QCOMPARE(int(out.errorCode()), int(WriteError));
    QVERIFY(!m_context->isSettingsReceived());
    // The ip file still holds its text although the request as a whole failed.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("ip"))), QByteArray("10.0.0.1"));
}

void TestUpdaterProcessors::usableHostAddress_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("10.0.0.1") << 0x0A000001u << true;
    QTest::newRow("127.0.0.1") << 0x7F000001u << false;
    QTest::newRow("127.0.0.2") << 0x7F000002u << true;
    QTest::newRow("192.168.1.0") << 0xC0A80100u << false;
    QTest::newRow("192.168.1.255") << 0xC0A801FFu << false;
    QTest::newRow("0.0.0.0") << 0u << false;
    QTest::newRow("255.255.255.254") << 0xFFFFFFFEu << true;
}

void TestUpdaterProcessors::usableHostAddress()
{
    QFETCH(quint32, address);
    QFETCH(bool, usable);
    QCOMPARE(UpdateNetworkSettingsProcessor::isUsableHostAddress(address), usable);
}

QTEST_GUILESS_MAIN(TestUpdaterProcessors)
#include "tst_updaterprocessors.moc"
