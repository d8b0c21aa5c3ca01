// The test build of the updater program on one end of a socat pty pair, the Python peer as the
// tool on the other: whole exchanges step by step, the files and settings texts they leave in a
// temporary output folder, and the exit codes.
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include "socatpair.h"
#include "testupdaterprocess.h"
#include "updater/updaterpacket.h"
#include "updaterpeer.h"

namespace {

// A file of the given size whose bytes depend on its id.
QByteArray generatedFile(quint8 id, int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    // Seeding with id + 1 keeps id 0 from starting at state 0, and since the constant is odd,
    // multiplying wraps modulo 2^32 without collisions, so each id from 0 to 255 gets its own
    // start. For example, id 0 starts at 0x9E3779B9 and id 1 at twice that modulo 2^32. The same
    // id and size always give the same bytes, so an uploaded file can be rebuilt and compared.
    quint32 state = 0x9E3779B9u * (id + 1u);
    for (int i = 0; i < size; ++i) {
        // One step of a linear congruential generator modulo 2^32. Only the top byte is kept,
        // because the low bits of such a generator repeat with short periods.
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so a comparison shows that text rather
    // than an empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The updater program, its output folder and the tool in front of it.
class Rig
{
public:
    // The order matters. The folder and the pty pair must exist before the program gets end 0 and
    // the output path. Extra arguments follow the fixed ones. The tool takes end 1 only after the
    // program prints that it captured its port, so the first steps meet a program already holding
    // its end. Any failure returns false at once and leaves the later parts unstarted.
    bool start(const QStringList &extraArguments)
    {
        if (!m_output.isValid() || !m_pair.start())
            return false;
        QStringList arguments {
            QStringLiteral("--port"), m_pair.end(0), QStringLiteral("--output"), m_output.path()};
        if (!m_updater.start(arguments + extraArguments))
            return false;
        return m_updater.waitForOutput(QStringLiteral("Captured COM-port: ")) && m_tool.start(m_pair.end(1));
    }

    // Runs one step of a scenario; an empty result when it went as expected, else what went wrong.
    QString step(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '));
        const QString kind = words.first();
        if (kind == QLatin1String("expect")) {
            // The peer answers "ok frame CMD ERR EV RS DATA". mid(2) drops "ok" and "frame", so
            // the fields line up with the words after "expect". For example, "expect 4 240 * 0 -"
            // against "ok frame 4 240 1 0 -" compares 4, 240, skips 1 on "*", then matches 0 and
            // "-".
            const QByteArray got = m_tool.command("read 6000");
            const QStringList want = words.mid(1);
            const QStringList have = QString::fromLatin1(got).split(QLatin1Char(' ')).mid(2);
            // The field counts must be equal, so an answer with a field too many or too few fails.
            // The prefix check also fails any error answer from the peer, even if its fields
            // happen to align.
            bool same = got.startsWith("ok frame ") && have.size() == want.size();
            for (int i = 0; same && i < want.size(); ++i)
                same = want.at(i) == QLatin1String("*") || want.at(i) == have.at(i);
            return same ? QString() : line + QStringLiteral(" got ") + QString::fromLatin1(got);
        }
        // The generated file is written into m_files under its id and sent from there. It is
        // remembered under the name the program should write, the name outputFiles looks up to
        // print "@upload".
        if (kind == QLatin1String("upload")) {
            const quint8 id = quint8(words.at(1).toUInt());
            const QByteArray file = generatedFile(id, words.at(2).toInt());
            const QString path = m_files.filePath(QString::number(id));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
                return QStringLiteral("cannot write ") + path;
            out.close();
            m_uploaded.insert(UpdaterPacket::fileName(id), file);
            return checkOk(
                line, m_tool.command("upload " + QByteArray::number(id) + ' ' + path.toLocal8Bit() + " 30"));
        }
        if (kind == QLatin1String("start")) {
            // start ID TEXT EV [RS]: StartGettingFile announcing TEXT as the file's content.
            const QByteArray text = words.at(2).toLatin1();
            // The data is the id byte, then the text's length and its checksum as 32-bit
            // big-endian numbers, sent as hex. For example, "start 7 abab 1" gives 07, 00000004,
            // the checksum of "abab", and the command "send 1 0 1 0 <hex>". RS defaults to 0 when
            // the fifth word is absent.
            QByteArray data(1, char(words.at(1).toUInt()));
            appendBigEndian32(data, quint32(text.size()));
            appendBigEndian32(data, updaterChecksum(text));
            return checkOk(line,
                m_tool.command("send 1 0 " + words.at(3).toLatin1() + ' '
                    + words.value(4, QStringLiteral("0")).toLatin1() + ' ' + data.toHex()));
        }
        if (kind == QLatin1String("part")) {
            // part ID EV RS TEXT
            const QByteArray data = QByteArray(1, char(words.at(1).toUInt())) + words.at(4).toLatin1();
            return checkOk(line,
                m_tool.command("send 2 0 " + words.at(2).toLatin1() + ' ' + words.at(3).toLatin1() + ' '
                    + data.toHex()));
        }
        // A directory under a name the program wants to write makes that write fail. outputFiles
        // lists files only, so the directory itself never appears.
        if (kind == QLatin1String("mkdir"))
            return QDir(m_output.path()).mkdir(words.at(1)) ? QString() : line;
        // Every other step (send, damaged, silence, raw, ...) goes to the peer word for word. Any
        // answer starting with "ok" counts as success.
        return checkOk(line, m_tool.command(line.toLatin1()));
    }

    // The files in the output folder as name=content; uploaded files as name=@upload when they
    // hold exactly what was uploaded.
    QStringList outputFiles() const
    {
        QStringList files;
        // Hidden files are listed too, and the list is sorted by name, which exchanges() matches
        // by sorting the expected list.
        const QStringList names = QDir(m_output.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names) {
            const QByteArray content = readFile(m_output.filePath(name));
            files << name + QLatin1Char('=')
                    + (m_uploaded.value(name) == content ? QStringLiteral("@upload")
                                                         : QString::fromLatin1(content));
        }
        return files;
    }

    TestUpdaterProcess &updater() { return m_updater; }

private:
    // An empty result means success. Otherwise the step and the peer's answer are joined to form
    // the failure message.
    static QString checkOk(const QString &line, const QByteArray &answer)
    {
        return answer.startsWith("ok") ? QString()
                                       : line + QStringLiteral(" got ") + QString::fromLatin1(answer);
    }

    // The folder passed as --output, whose contents outputFiles reports.
    QTemporaryDir m_output;
    // Holds the generated upload sources apart from the output folder, so they never count as
    // program output.
    QTemporaryDir m_files;
    SocatPair m_pair;
    TestUpdaterProcess m_updater;
    // Members are destroyed in reverse order of declaration, so the peer and the program go before
    // the pty pair and the folders.
    UpdaterPeer m_tool;
    // Name the program should write mapped to the bytes uploaded under it.
    QMap<QString, QByteArray> m_uploaded;
};

const QString settings10 = QStringLiteral("0a0000010000000008"); // 10.0.0.1, no gateway, /8
// The files expected from settings10, in name order. No dhcp file is written when static settings
// are sent.
const QStringList settings10Files = {"gateway=0.0.0.0", "ip=10.0.0.1", "mask=255.0.0.0"};
// A file of 42 bytes: a part of 30, then 12.
const QString thirtyA(30, QLatin1Char('A'));
const QString twelveB(12, QLatin1Char('B'));

} // namespace

// Each private slot is a test. The _data slots feed rows to the slot of the same name, which runs
// once per row.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT
private slots:
    void exchanges_data();
    void exchanges();
    void startWindowEnds();
    void silenceBetweenPacketsEnds();
    void droppedRepeatsDoNotKeepTheProgramAlive();
    void refusalIsAnsweredWhenTheToolResends();
    void portProblems_data();
    void portProblems();
};

void TestUpdaterProgram::exchanges_data()
{
    // A scenario: tool steps (updater_peer.py commands; "expect CMD ERR EV RS DATA" reads the next
    // answer, "*" matching anything; "upload ID SIZE", "start ID TEXT EV [RS]", "part ID EV RS TEXT",
    // "mkdir NAME" in the output folder), then the exit status, the output folder and lines of
    // the program's output.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("static settings only")
        << QStringList {"send 4 0 1 0 " + settings10, "expect 4 240 1 0 -"} << 1 << settings10Files
        << QStringList {"Have got the command NetworkSettingsUpdate.", "Gotten final state! Result code =  1",
               "Exiting... 5", "KAVRIX+ updater is finished. Exit code =  1", "KAVRIX+ updater finished at "};
    QTest::newRow("two files and static settings")
        << QStringList {"upload 2 1000", "upload 21 95", "send 4 0 1 0 c0a80005c0a8000118",
               "expect 4 240 * 0 -"}
        << 2
        << QStringList {"file21=@upload", "gateway=192.168.0.1", "ip=192.168.0.5", "kavrixagent=@upload",
               "mask=255.255.255.0"}
        << QStringList {
               "File is successfully gotten. File type:  21", "Gotten final state! Result code =  2"};
    QTest::newRow("a file and DHCP") << QStringList {"upload 1 100", "send 4 0 0 0 -", "expect 4 240 * 0 -"}
                                     << 2 << QStringList {"dhcp=1", "np.dat=@upload"}
                                     << QStringList {"Network settings is successfully gotten."};
    QTest::newRow("DHCP with reset") << QStringList {"send 4 0 1 0 01", "expect 4 240 1 0 -"} << 1
                                     << QStringList {"dhcp=1", "reset_settings=1"} << QStringList();
    // Both parts carry "ab", but their EV differs (0 then 1), so the second counts as new data and
    // the file becomes "abab". In this row, the EV of the expected answers alternates 1, 0, 1, 0,
    // 1 from one answer to the next.
    QTest::newRow("two identical parts are both taken")
        << QStringList {"start 7 abab 1", "expect 1 240 1 0 0702", "part 7 0 0 ab", "expect 2 240 0 0 07",
               "part 7 1 0 ab", "expect 2 240 1 0 07", "send 3 0 0 0 07", "expect 3 240 0 0 07",
               "send 4 0 1 0 -", "expect 4 240 1 0 -"}
        << 2 << QStringList {"dhcp=1", "kavrix_updater.sh=abab"} << QStringList();

    // Refusals and failures: the final state -1, and the result code of what was written before.
    QTest::newRow("unknown command at the start")
        << QStringList {"send 9 0 1 0 -", "expect 0 245 1 0 -"} << 0 << QStringList()
        << QStringList {"Can not find next state for: current state =  0 , command =  9", "Exiting... -1",
               "Gotten final state! Result code =  0"};
    QTest::newRow("finish right after start")
        << QStringList {"start 1 abc 1", "expect 1 240 1 0 0102", "send 3 0 0 0 01", "expect 0 245 0 0 -"}
        << 0 << QStringList() << QStringList {"Exiting... -1"};
    // "hello" is announced as 5 bytes but only "hell" is sent, so the finish is answered 241. The
    // file uploaded earlier stays in the output folder.
    QTest::newRow("a file one byte short after a written file")
        << QStringList {"upload 2 300", "start 3 hello 1", "expect 1 240 * 0 0302", "part 3 0 0 hell",
               "expect 2 240 * 0 03", "send 3 0 1 0 03", "expect 3 241 * 0 03"}
        << 0 << QStringList {"kavrixagent=@upload"}
        << QStringList {"start crc = ", "end crc   = ", "File CRC error.", "Exiting... -1"};
    QTest::newRow("loopback address")
        << QStringList {"send 4 0 1 0 7f0000010000000008", "expect 4 243 1 0 -"} << 0 << QStringList()
        << QStringList {"An error occured when checking IP and gateway."};
    // These settings are 5 bytes, against the 9 bytes of settings10.
    QTest::newRow("settings of five bytes after a file")
        << QStringList {"upload 1 50", "send 4 0 1 0 0a00000100", "expect 4 244 * 0 -"} << 0
        << QStringList {"np.dat=@upload"} << QStringList {"Invalid packet size."};
    // Here settings10 is followed by one more byte, 01, and the reset_settings write is blocked by
    // a directory. The three settings files are still expected, with exit status 1.
    QTest::newRow("settings written, reset_settings not")
        << QStringList {"mkdir reset_settings", "send 4 0 1 0 " + settings10 + "01", "expect 4 246 1 0 -"}
        << 1 << settings10Files << QStringList {"An error occured when writing reset_settings file."};
    QTest::newRow("a file and settings written, reset_settings not")
        << QStringList {"upload 2 64", "mkdir reset_settings", "send 4 0 1 0 " + settings10 + "01",
               "expect 4 246 * 0 -"}
        << 2 << (QStringList {"kavrixagent=@upload"} + settings10Files) << QStringList {"Exiting... -1"};
    // Both requests are sent before either answer is read. The answers come in order, with EV 1
    // and then 0.
    QTest::newRow("requests after the final answer are refused")
        << QStringList {"send 9 0 1 0 -", "send 4 0 0 0 -", "expect 0 245 1 0 -", "expect 0 245 0 0 -"} << 0
        << QStringList() << QStringList();

    // Repeats.
    QTest::newRow("a first request with command 0 and no data is a repeat")
        << QStringList {"send 0 0 1 0 -", "silence 700", "send 4 0 0 0 -", "expect 4 240 1 0 -"} << 1
        << QStringList {"dhcp=1"} << QStringList {"Gotten previous packet (it is skipped): "};
    QTest::newRow("a repeat without the resending bit is dropped")
        << QStringList {"start 5 abc 1", "expect 1 240 1 0 0502", "part 5 0 0 abc", "expect 2 240 0 0 05",
               "send 3 0 1 0 05", "expect 3 240 1 0 05", "send 3 0 0 0 05", "silence 700", "send 4 0 1 0 -",
               "expect 4 240 0 0 -"}
        << 2 << QStringList {"dhcp=1", "ntpdate.sh=abc"} << QStringList();

    // A lost answer is recovered by the resend, which changes nothing else.
    QTest::newRow("lost answer to NetworkSettingsUpdate")
        << QStringList {"send 4 0 1 0 " + settings10, "expect 4 240 1 0 -", "send 4 0 1 1 " + settings10,
               "expect 4 240 0 1 -"}
        << 1 << settings10Files << QStringList {"Gotten resent previous packet (its answer is sent again): "};
    QTest::newRow("lost answer to StartGettingFile")
        << QStringList {"start 4 abcdef 1", "expect 1 240 1 0 0402", "start 4 abcdef 1 1",
               "expect 1 240 0 1 0402", "part 4 0 0 abcdef", "expect 2 240 1 0 04", "send 3 0 1 0 04",
               "expect 3 240 0 0 04", "send 4 0 0 0 -", "expect 4 240 1 0 -"}
        << 2 << QStringList {"dhcp=1", "kavrixagent.sh=abcdef"} << QStringList();
    QTest::newRow("lost answer to FinishGettingFile")
        << QStringList {"start 4 abc 1", "expect 1 240 1 0 0402", "part 4 0 0 abc", "expect 2 240 0 0 04",
               "send 3 0 1 0 04", "expect 3 240 1 0 04", "send 3 0 1 1 04", "expect 3 240 0 1 04",
               "start 5 xyz 0", "expect 1 240 1 0 0502", "part 5 1 0 xyz", "expect 2 240 0 0 05",
               "send 3 0 0 0 05", "expect 3 240 1 0 05", "send 4 0 1 0 -", "expect 4 240 0 0 -"}
        << 2 << QStringList {"dhcp=1", "kavrixagent.sh=abc", "ntpdate.sh=xyz"} << QStringList();
    QTest::newRow("lost answer to a refusal")
        << QStringList {"send 9 0 1 0 -", "expect 0 245 1 0 -", "send 9 0 1 1 -", "expect 0 245 0 1 -"} << 0
        << QStringList() << QStringList();

    // A resent part replaces the previous part only when it repeats it.
    QTest::newRow("first copy of a part lost")
        << QStringList {"start 1 AAAABBBB 1", "expect 1 240 1 0 0102", "part 1 0 0 AAAA",
               "expect 2 240 0 0 01", "part 1 1 1 BBBB", "expect 2 240 1 1 01", "send 3 0 0 0 01",
               "expect 3 240 0 0 01", "send 4 0 1 0 -", "expect 4 240 1 0 -"}
        << 2 << QStringList {"dhcp=1", "np.dat=AAAABBBB"} << QStringList();
    // BBBB comes twice, the second copy with RS set. It replaces the first copy instead of being
    // appended, so the file is AAAABBBB, not AAAABBBBBBBB.
    QTest::newRow("answer to a part lost") << QStringList {"start 1 AAAABBBB 1", "expect 1 240 1 0 0102",
        "part 1 0 0 AAAA", "expect 2 240 0 0 01", "part 1 1 0 BBBB", "expect 2 240 1 0 01", "part 1 1 1 BBBB",
        "expect 2 240 0 1 01", "send 3 0 0 0 01", "expect 3 240 1 0 01", "send 4 0 1 0 -",
        "expect 4 240 0 0 -"} << 2 << QStringList {"dhcp=1", "np.dat=AAAABBBB"}
                                           << QStringList();

    // What comes before a part must leave room in the announced size; the part itself may pass it,
    // and a resend replaces it.
    QTest::newRow("a resent part replaces a second part that passed the size")
        << QStringList {"start 6 " + thirtyA + twelveB + " 1", "expect 1 240 1 0 0602",
               "part 6 0 0 " + thirtyA, "expect 2 240 0 0 06", "part 6 1 0 " + thirtyA, "expect 2 240 1 0 06",
               "part 6 1 1 " + twelveB, "expect 2 240 0 1 06", "send 3 0 0 0 06", "expect 3 240 1 0 06",
               "send 4 0 1 0 -", "expect 4 240 0 0 -"}
        << 2 << QStringList {"dhcp=1", "kavrix_updater=" + thirtyA + twelveB} << QStringList();
    // After 30 + 12 = 42 bytes, nothing before the part "C" leaves room in the announced 42, so it
    // is answered 244 and nothing is kept.
    QTest::newRow("a part after a full file")
        << QStringList {"start 6 " + thirtyA + twelveB + " 1", "expect 1 240 1 0 0602",
               "part 6 0 0 " + thirtyA, "expect 2 240 0 0 06", "part 6 1 0 " + twelveB, "expect 2 240 1 0 06",
               "part 6 0 0 C", "expect 2 244 0 0 06"}
        << 0 << QStringList()
        << QStringList {"Part past the announced size of file  6", "Invalid packet size. (getting part file)",
               "Exiting... -1"};

    // Damaged frames are dropped without an answer; the resend goes through.
    QTest::newRow("damaged settings frame") << QStringList {"damaged 4 0 1 0 " + settings10 + " 5",
        "silence 1000", "send 4 0 1 1 " + settings10, "expect 4 240 1 1 -"}
                                            << 1 << settings10Files << QStringList();
    // The resent first part is taken with RS 1, and the file still ends up as AAAABBBB.
    QTest::newRow("damaged first part") << QStringList {"start 1 AAAABBBB 1", "expect 1 240 1 0 0102",
        "damaged 2 0 0 0 0141414141 7", "silence 1000", "part 1 0 1 AAAA", "expect 2 240 0 1 01",
        "part 1 1 0 BBBB", "expect 2 240 1 0 01", "send 3 0 0 0 01", "expect 3 240 0 0 01", "send 4 0 1 0 -",
        "expect 4 240 1 0 -"} << 2 << QStringList {"dhcp=1", "np.dat=AAAABBBB"}
                                        << QStringList();
    // Stray bytes before the first frame do not stop the next request from being answered as the
    // first, with EV 1.
    QTest::newRow("fragment at power-up")
        << QStringList {"raw 30450a0000", "send 4 0 1 0 -", "expect 4 240 1 0 -"} << 1
        << QStringList {"dhcp=1"} << QStringList();
    QTest::newRow("a control frame") << QStringList {"raw 30c1be", "send 4 0 1 0 -", "expect 4 240 1 0 -"}
                                     << 1 << QStringList {"dhcp=1"} << QStringList();
}

void TestUpdaterProgram::exchanges()
{
    QFETCH(QStringList, steps);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, files);
    QFETCH(QStringList, lines);
    // A fresh Rig for each row gives each scenario its own pty pair, program and output folder.
    Rig rig;
    // The window after a refusal as short as after a final answer: its length has a test of its own.
    QVERIFY(rig.start(
        {QStringLiteral("--start-window"), QStringLiteral("10000"), QStringLiteral("--packets-window"),
            QStringLiteral("10000"), QStringLiteral("--refusal-window"), QStringLiteral("3000")}));
    // The first failing step ends the row, and its message carries the program's output so far.
    for (const QString &step : qAsConst(steps)) {
        const QString fault = rig.step(step);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("\n") + rig.updater().output()));
    }
    // Every scenario must end the program by itself: after the last expected answer or after the
    // refusal window.
    QVERIFY(rig.updater().waitForFinished(30000));
    const QString output = rig.updater().output();
    QVERIFY2(rig.updater().exitStatus() == exitStatus, qPrintable(output));
    // Rows may list files in any order (one appends settings10Files after kavrixagent), so the
    // list is sorted to match outputFiles.
    files.sort();
    QCOMPARE(rig.outputFiles(), files);
    // The expected lines only need to occur somewhere in the output, in any order.
    for (const QString &line : qAsConst(lines))
        QVERIFY2(output.contains(line), qPrintable(line + QStringLiteral(" missing in\n") + output));
}

void TestUpdaterProgram::startWindowEnds()
{
    Rig rig;
    // With no tool steps, the program must end when the 300 window runs out, exit with status 0
    // and write nothing.
    QVERIFY(rig.start({QStringLiteral("--start-window"), QStringLiteral("300")}));
    QVERIFY(rig.updater().waitForFinished(30000));
    const QString output = rig.updater().output();
    QVERIFY2(rig.updater().exitStatus() == 0, qPrintable(output));
    // The start window given on the command line is printed as the updater-timeout, while the
    // packets window, not given here, is printed as 20000.
    for (const char *line : {"Parameter values:", "   updater-timeout: 300", "   packets-timeout: 20000",
             "; baud rate:  115200", "Exit programm by timeout (no changes).",
             "KAVRIX+ updater is finished. Exit code =  0", "KAVRIX+ updater finished at "})
        QVERIFY2(output.contains(QLatin1String(line)),
            qPrintable(QLatin1String(line) + QStringLiteral(" in\n") + output));
    QVERIFY(rig.outputFiles().isEmpty());
}

void TestUpdaterProgram::silenceBetweenPacketsEnds()
{
    Rig rig;
    // After one upload nothing more is sent, so the 800 packets window ends the program. The
    // uploaded file stays in the output folder.
    QVERIFY(rig.start({QStringLiteral("--packets-window"), QStringLiteral("800")}));
    QVERIFY(rig.step(QStringLiteral("upload 2 200")).isEmpty());
    QVERIFY(rig.updater().waitForFinished(30000));
    const QString output = rig.updater().output();
    // The exit status is read as an unsigned byte, so -7 shows as 256 - 7 = 249.
    QVERIFY2(rig.updater().exitStatus() == 249, qPrintable(output)); // -7
    QVERIFY(output.contains(QStringLiteral("Exit programm by timeout between packets.")));
    QCOMPARE(rig.outputFiles(), QStringList {"kavrixagent=@upload"});
}

void TestUpdaterProgram::droppedRepeatsDoNotKeepTheProgramAlive()
{
    Rig rig;
    QVERIFY(rig.start({QStringLiteral("--packets-window"), QStringLiteral("1500")}));
    QVERIFY(rig.step(QStringLiteral("start 5 abc 1")).isEmpty());
    QVERIFY(rig.step(QStringLiteral("expect 1 240 1 0 0502")).isEmpty());
    // A tool that repeats the request without the resending bit every 400 ms for up to 8 s: each
    // copy is dropped, and the time between packets runs on from the request taken.
    bool ended = false;
    // Worked numbers: 20 rounds of 400 reach 8000, far past the 1500 window. If a dropped copy
    // restarted the window, the program would outlive the loop and ended would stay false. Step
    // results are ignored, because once the program has ended, sends may fail, and the loop only
    // watches for the end. waitForFinished(1) just polls.
    for (int i = 0; i < 20 && !ended; ++i) {
        rig.step(QStringLiteral("start 5 abc 0"));
        rig.step(QStringLiteral("silence 400"));
        ended = rig.updater().waitForFinished(1);
    }
    const QString output = rig.updater().output();
    QVERIFY2(ended, qPrintable(output));
    QVERIFY2(rig.updater().exitStatus() == 249, qPrintable(output)); // -7
    QVERIFY(output.contains(QStringLiteral("Gotten previous packet (it is skipped): ")));
    QVERIFY(output.contains(QStringLiteral("Exit programm by timeout between packets.")));
}

void TestUpdaterProgram::refusalIsAnsweredWhenTheToolResends()
{
    // The tool awaits the answer to FinishGettingFile 10 s before it resends; a lost refusal is
    // still answered then, so the tool reports the refusal rather than silence.
    Rig rig;
    // Default windows: the refusal must still be standing when the resend comes 10000 later.
    QVERIFY(rig.start({}));
    for (const char *step : {"start 3 hello 1", "expect 1 240 1 0 0302", "part 3 0 0 hell",
             "expect 2 240 0 0 03", "send 3 0 1 0 03", "expect 3 241 1 0 03", "silence 10000",
             "send 3 0 1 1 03", "expect 3 241 0 1 03"}) {
        const QString fault = rig.step(QLatin1String(step));
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("\n") + rig.updater().output()));
    }
    QVERIFY(rig.updater().waitForFinished(30000));
    const QString output = rig.updater().output();
    // The file was refused and nothing else was sent, so the status is 0 and the output folder
    // stays empty.
    QVERIFY2(rig.updater().exitStatus() == 0, qPrintable(output));
    QVERIFY(output.contains(QStringLiteral("Gotten resent previous packet (its answer is sent again): ")));
    QVERIFY(rig.outputFiles().isEmpty());
}

void TestUpdaterProgram::portProblems_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("line");
    // A path that does not exist and an empty port name each end the program with their own status
    // and message.
    QTest::newRow("missing") << "/nonexistent/ttyS2" << 253 << "Can not capture COM-port.";
    QTest::newRow("empty") << "" << 254 << "Specified COM-port is empty.";
}

void TestUpdaterProgram::portProblems()
{
    QFETCH(QString, port);
    QFETCH(int, exitStatus);
    QFETCH(QString, line);
    // No pty pair or tool is needed here, so the process is started directly rather than through
    // Rig.
    QTemporaryDir output;
    TestUpdaterProcess updater;
    QVERIFY(updater.start({QStringLiteral("--port"), port, QStringLiteral("--output"), output.path()}));
    // Ended at the first tick, long before any window.
    QVERIFY(updater.waitForFinished(10000));
    QVERIFY2(updater.exitStatus() == exitStatus, qPrintable(updater.output()));
    QVERIFY(updater.output().contains(line));
    // The absence of a timeout message shows that the program ended on the port error and not when
    // a window ran out.
    QVERIFY(!updater.output().contains(QStringLiteral("Exit programm by timeout")));
}

// Builds a test main with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
