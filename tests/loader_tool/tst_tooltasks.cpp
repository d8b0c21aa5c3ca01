// The tool's two device tasks against a scripted updater on a socat pty pair: every answer code
// and missed answer, as the tasks' tables say, with the lines, colours and progress they show.
#include "loader_tool/messagesmanager.h"
#include "loader_tool/networksetterprocessor.h"
#include "loader_tool/processesmanager.h"
#include "loader_tool/softloaderprocessor.h"
#include "loader_tool/toolcomports.h"
#include "packagebuilder.h"
#include "portmap.h"
#include "scriptedupdater.h"
#include "socatpair.h"
#include "toolwidgets.h"
#include "updater/nptransportadapter.h"
#include "updater/updaterpacket.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString agentFile = QStringLiteral("kavrixagent"); // file id 2
// The first byte of every start, part and finish request for this file carries this id.
const int agentId = 2;

// Builds deterministic content: byte i is seed + 7 * i, which wraps within char. For example,
// bytes(3, 'a') gives "aho". Different seeds give different files of the same length.
QByteArray bytes(int count, char seed)
{
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data.append(char(seed + i * 7));
    return data;
}

// The data of the StartGettingFile request for a content.
QByteArray startData(int id, const QByteArray &content)
{
    // Nine bytes in all: the id, then the content size as big-endian 32 bits, then updaterChecksum
    // of the content. A 61-byte file gives a size field of 0000003d.
    QByteArray data(1, char(id));
    appendBigEndian32(data, quint32(content.size()));
    appendBigEndian32(data, updaterChecksum(content));
    return data;
}

} // namespace

// Every test shares one socat pair, one scripted updater on its second end and one log widget.
// init records how long the log already is, so each test reads only its own lines. cleanup stops
// any task left over from a failed test, so the next test can create one.
class TestToolTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void networkAnswers_data();
    void networkAnswers();
    void networkSearchGoesOnWithoutLimit();
    void networkThreeSendsWhenNotSearching();

    void softAnswers_data();
    void softAnswers();
    void softPacketSizeErrorResendsThePartTwice();
    void softFileInPartsWithProgress();
    void softFilesGoInIdOrderSearchingForTheFirst();
    void softThreeSendsWhenNotSearching();
    void softPackageRefusedBeforeAnythingIsSent_data();
    void softPackageRefusedBeforeAnythingIsSent();
    void softVersionIsTheLowByteOfTheFirstNumber();
    void secondTaskWhileOneRunsIsRefused();

private:
    TKBaseProcessor *createTask(int type);
    // A software task loading the package.
    TKBaseProcessor *loadSoft(const QString &package, bool search);
    bool waitForTaskEnd(int timeoutMs = 30000);
    QList<LogLine> newLines();
    // Checks one log line: its text after "* " (and the time in brackets when withTime) and colour.
    static bool lineIs(const LogLine &line, const QString &text, const QColor &colour, bool withTime);
    // Answers every request of a package's upload; the requests in the order they came.
    QList<ScriptedUpdater::Frame> serveUpload(int files);

    PortMap m_map;
    SocatPair m_pair;
    ScriptedUpdater m_updater;
    PackageBuilder m_packages;
    QTextEdit m_log;
    // Number of log lines present before the current test began. newLines skips that many.
    int m_mark = 0;
    // Every updateProgress emission of tasks made by createTask, as text and value, in arrival
    // order.
    QList<QPair<QString, int>> m_progress;
};

void TestToolTasks::initTestCase()
{
    // The pair has to be running before either of its ends can be linked or opened.
    QVERIFY(m_pair.start());
    // End 0 is reached by the tool under the name COM5, and the updater talks on end 1.
    QVERIFY(m_map.link(QStringLiteral("COM5"), m_pair.end(0)));
    QVERIFY(m_updater.start(m_pair.end(1)));
    loader_tool::useToolComPorts();
    MessagesManager::init();
    MessagesManager::setTextEdit(&m_log);
    // A queued invokeMethod with QHostAddress arguments needs the type registered by name. Without
    // this, the sendNetworkSettings calls below would not be delivered.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    adapter->setBaudRate(115200);
    // The adapter keeps COM5 for the whole run. Every test therefore talks to the updater at
    // 115200 baud without reopening the port.
    QVERIFY(adapter->capturePort(QStringLiteral("COM5")));
    QCOMPARE(adapter->baudRate(QStringLiteral("COM5")), 115200);
}

void TestToolTasks::cleanupTestCase()
{
    NpTransportAdapter::instance()->releasePort();
    // Detaches the widget, so nothing logged after the tests reaches m_log once the test object is
    // destroyed.
    MessagesManager::setTextEdit(nullptr);
}

void TestToolTasks::init()
{
    m_updater.drain();
    // Delivers log messages still queued from the previous test, so they fall before the mark
    // taken next.
    QCoreApplication::processEvents();
    m_mark = logLines(&m_log).size();
    m_progress.clear();
}

void TestToolTasks::cleanup()
{
    if (TKBaseProcessor *task = ProcessesManager::instance()->currentProcessor()) {
        // A queued call runs userStopped in the task's own thread. The wait then makes sure the
        // manager has no current task before the next test starts.
        QMetaObject::invokeMethod(task, "userStopped", Qt::QueuedConnection);
        QVERIFY(waitForTaskEnd());
    }
}

TKBaseProcessor *TestToolTasks::createTask(int type)
{
    // Returns null when the manager refuses, as it does while another task runs.
    TKBaseProcessor *task = ProcessesManager::instance()->createProcessor(type);
    if (task) {
        connect(
            task, &TKBaseProcessor::updateProgress, this,
            [this](const QString &text, int value) {
                // Because the connection is queued, this runs on the test's thread and only once
                // events are processed. That is why progress is checked with QTRY_COMPARE.
                m_progress.append({text, value});
            },
            Qt::QueuedConnection);
    }
    return task;
}

TKBaseProcessor *TestToolTasks::loadSoft(const QString &package, bool search)
{
    // Type 1 is the software task ("Загрузка ПО"), and type 2 is the network task.
    TKBaseProcessor *task = createTask(1);
    if (task)
        QMetaObject::invokeMethod(
            task, "loadSoft", Qt::QueuedConnection, Q_ARG(QString, package), Q_ARG(bool, search));
    return task;
}

bool TestToolTasks::waitForTaskEnd(int timeoutMs)
{
    // Returns false on timeout. qWaitFor keeps processing events while it polls, so queued signals
    // still arrive.
    return QTest::qWaitFor([] { return !ProcessesManager::instance()->currentProcessor(); }, timeoutMs);
}

QList<LogLine> TestToolTasks::newLines()
{
    // Flushes queued log messages into the widget before reading it.
    QCoreApplication::processEvents();
    return logLines(&m_log).mid(m_mark);
}

bool TestToolTasks::lineIs(const LogLine &line, const QString &text, const QColor &colour, bool withTime)
{
    // Matches a bracketed stamp of two digits, two digits and four digits, joined by dashes, then
    // a space and hh:mm:ss.
    const QString timePart
        = withTime ? QStringLiteral("\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] ") : QString();
    const QRegularExpression pattern(
        QStringLiteral("^\\* ") + timePart + QRegularExpression::escape(text) + QLatin1Char('$'));
    if (pattern.match(line.text).hasMatch() && line.colour == colour)
        return true;
    qWarning() << "line" << line.text << line.colour << "expected" << text << colour << withTime;
    return false;
}

QList<ScriptedUpdater::Frame> TestToolTasks::serveUpload(int files)
{
    QList<ScriptedUpdater::Frame> requests;
    // Accepts every request until the given number of finish requests has been seen. A read that
    // times out after 10 s stops early, so the caller sees a shorter list.
    while (files > 0) {
        const ScriptedUpdater::Frame request = m_updater.read(10000);
        if (!request.isValid())
            break;
        requests << request;
        m_updater.accept(request);
        if (request.command == FinishGettingFile)
            --files;
    }
    return requests;
}

// ---------------------------------------------------------------------------
// Network settings task

void TestToolTasks::networkAnswers_data()
{
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QByteArray>("requestData");
    QTest::addColumn<int>("answerCommand");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line"); // empty: the answer is ignored

    const QString ok = QStringLiteral("Сетевые настройки успешно установлены");
    // Expected request bytes for the two static rows, compared byte for byte as hex.
    const QByteArray withReset = QByteArray::fromHex("c0a8010ac0a8010118"
                                                     "01");
    const QByteArray plain = QByteArray::fromHex("0a00000500000000"
                                                 "08");
    // Static rows share one address set with reset on, and vary only in the answer and the
    // expected line.
    const auto staticRow = [&](const char *name, int command, int code, const QString &line) {
        QTest::newRow(name) << false << "192.168.1.10"
                            << "255.255.255.0"
                            << "192.168.1.1" << true << withReset << command << code << line;
    };
    // DHCP rows carry no addresses and no reset, and expect no request data.
    const auto dhcpRow = [&](const char *name, int command, int code, const QString &line) {
        QTest::newRow(name) << true << QString() << QString() << QString() << false << QByteArray() << command
                            << code << line;
    };
    staticRow("static, 240", 4, 240, ok);
    QTest::newRow("static without reset, no gateway, 240") << false << "10.0.0.5"
                                                           << "255.0.0.0"
                                                           << "0.0.0.0" << false << plain << 4 << 240 << ok;
    dhcpRow("dhcp, 240", 4, 240, ok);
    QTest::newRow("dhcp with reset, 240")
        << true << QString() << QString() << QString() << true << QByteArray(1, char(1)) << 4 << 240 << ok;
    // The same code can end a static change with an error while a DHCP change ignores it, as 243
    // does here.
    staticRow("static, 243", 4, 243, QStringLiteral("Ошибка вылидации сетевых настроек на устройстве."));
    dhcpRow("dhcp, 243 ignored", 4, 243, QString());
    staticRow(
        "static, 244", 4, 244, QStringLiteral("Ошибка установки сетевых настроек. Невалидная длина пакета."));
    dhcpRow(
        "dhcp, 244", 4, 244, QStringLiteral("Ошибка установки сетевых настроек. Невалидная длина пакета."));
    staticRow("static, 245", 4, 245, QStringLiteral("Ошибка установки сетевых настроек. Устройство занято."));
    dhcpRow("dhcp, 245", 4, 245, QStringLiteral("Ошибка установки сетевых настроек. Устройство занято."));
    staticRow("static, 246", 4, 246, QStringLiteral("Ошибка записи сетевых настроек в устройство."));
    dhcpRow("dhcp, 246", 4, 246, QStringLiteral("Ошибка записи сетевых настроек в устройство."));
    dhcpRow("dhcp, 241 ignored", 4, 241, QString());
    dhcpRow("dhcp, 242 ignored", 4, 242, QString());
    // An answer with command 3 does not answer the network request, so it is ignored.
    dhcpRow("dhcp, another command ignored", 3, 240, QString());
}

void TestToolTasks::networkAnswers()
{
    QFETCH(bool, dhcp);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(bool, reset);
    QFETCH(QByteArray, requestData);
    QFETCH(int, answerCommand);
    QFETCH(int, code);
    QFETCH(QString, line);

    TKBaseProcessor *task = createTask(2);
    QVERIFY(task);
    QCOMPARE(task->name(), QStringLiteral("Установка сетевых настроек"));
    if (dhcp) {
        // The last argument false is the non-searching mode, in which sends are limited to three.
        QMetaObject::invokeMethod(
            task, "sendDhcpNetworkSettings", Qt::QueuedConnection, Q_ARG(bool, reset), Q_ARG(bool, false));
    } else {
        QMetaObject::invokeMethod(task, "sendNetworkSettings", Qt::QueuedConnection,
            Q_ARG(QHostAddress, QHostAddress(ip)), Q_ARG(QHostAddress, QHostAddress(netmask)),
            Q_ARG(QHostAddress, QHostAddress(gateway)), Q_ARG(bool, reset), Q_ARG(bool, false));
    }
    const ScriptedUpdater::Frame request = m_updater.read(5000);
    QCOMPARE(request.command, 4);
    QCOMPARE(request.resending, 0);
    // Comparing hex strings makes a mismatch print readable bytes.
    QCOMPARE(request.data.toHex(), requestData.toHex());

    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QVERIFY(m_updater.answer(answerCommand, code, QByteArray()));
    const bool ignored = line.isEmpty();
    if (ignored) {
        // The task goes on waiting; the next answer it takes ends it.
        QVERIFY(!waitForTaskEnd(300));
        QVERIFY(m_updater.answer(4, 240, QByteArray()));
        line = QStringLiteral("Сетевые настройки успешно установлены");
    }
    QVERIFY(waitForTaskEnd());
    // 3400 rather than 3500 leaves room for timer slack.
    if (!dhcp && code == 240)
        QVERIFY(sinceAnswer.elapsed() >= 3400); // a static change shows success after 3.5 s

    const QList<LogLine> lines = newLines();
    // Exactly two lines: the start line and one outcome line.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lineIs(lines.at(0),
        dhcp ? QStringLiteral("Установка сетевых настроек. Старт установки опции DHCP.")
             : QStringLiteral("Установка сетевых настроек."),
        Qt::black, false));
    // Every error line here begins with "Ошибка", so only success lines begin with "Сетевые".
    const bool success = line.startsWith(QStringLiteral("Сетевые"));
    QVERIFY(lineIs(lines.at(1), line, success ? QColor(Qt::darkGreen) : QColor(Qt::red), false));
    // The first progress emission is the task's name at 50.
    QTRY_COMPARE(m_progress.value(0), qMakePair(QStringLiteral("Установка сетевых настроек"), 50));
}

void TestToolTasks::networkSearchGoesOnWithoutLimit()
{
    TKBaseProcessor *task = createTask(2);
    QVERIFY(task);
    QMetaObject::invokeMethod(
        task, "sendDhcpNetworkSettings", Qt::QueuedConnection, Q_ARG(bool, false), Q_ARG(bool, true));
    QList<ScriptedUpdater::Frame> requests;
    QElapsedTimer clock;
    QList<qint64> times;
    clock.start();
    // Past the three sends of the resend limit: the search has none. The copies after the first
    // carry the resending bit: the device may have carried out an earlier one.
    for (int i = 0; i < 5; ++i) {
        requests << m_updater.read(5000);
        times << clock.elapsed();
        QCOMPARE(requests.last().command, 4);
        QCOMPARE(requests.last().resending, i == 0 ? 0 : 1);
        if (i > 0) {
            QVERIFY(requests.at(i).event != requests.at(i - 1).event); // a new packet each time
            QVERIFY(times.at(i) - times.at(i - 1) >= 800);
        }
    }
    QTRY_COMPARE(m_progress.value(0), qMakePair(QStringLiteral("Подождите. Идет поиск устройства."), 0));
    // Accepting the latest copy ends the search with the success line.
    QVERIFY(m_updater.accept(requests.last()));
    QVERIFY(waitForTaskEnd());
    const QList<LogLine> lines = newLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(
        lineIs(lines.at(1), QStringLiteral("Сетевые настройки успешно установлены"), Qt::darkGreen, false));
}

void TestToolTasks::networkThreeSendsWhenNotSearching()
{
    TKBaseProcessor *task = createTask(2);
    QVERIFY(task);
    QMetaObject::invokeMethod(task, "sendNetworkSettings", Qt::QueuedConnection,
        Q_ARG(QHostAddress, QHostAddress(QStringLiteral("10.0.0.5"))),
        Q_ARG(QHostAddress, QHostAddress(QStringLiteral("255.0.0.0"))),
        Q_ARG(QHostAddress, QHostAddress(QStringLiteral("0.0.0.0"))), Q_ARG(bool, false), Q_ARG(bool, false));
    QElapsedTimer clock;
    clock.start();
    QList<ScriptedUpdater::Frame> requests;
    QList<qint64> times;
    // Each copy keeps the first one's event, and every copy after the first sets the resending
    // bit.
    for (int i = 0; i < 3; ++i) {
        requests << m_updater.read(10000);
        times << clock.elapsed();
        QCOMPARE(requests.last().command, 4);
        QCOMPARE(requests.last().resending, i == 0 ? 0 : 1);
        QCOMPARE(requests.last().event, requests.first().event); // a resend keeps the bit
        // 1 s apart: well inside the 3000 ms the updater answers after its final answer.
        if (i > 0)
            QVERIFY(times.at(i) - times.at(i - 1) >= 800);
    }
    // Fifteen seconds covers three one-second sends and the final wait.
    QVERIFY(waitForTaskEnd(15000));
    // No fourth copy may follow.
    QVERIFY(m_updater.silence(500));
    const QList<LogLine> lines = newLines();
    QCOMPARE(lines.size(), 2);
    // Unlike the other network outcomes, this error line carries the time stamp.
    QVERIFY(lineIs(lines.at(1), QStringLiteral("Ошибка установки сетевых настроек. Устройство не отвечает."),
        Qt::red, true));
}

// ---------------------------------------------------------------------------
// Software loading task (one 61-byte file, kavrixagent, unless said otherwise)

void TestToolTasks::softAnswers_data()
{
    // Commands 1, 2 and 3 are the start, part and finish requests of a file.
    QTest::addColumn<int>("at"); // the request whose first copy gets the scripted answer
    QTest::addColumn<int>("answerCommand");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("answerData"); // "-": the usual data of the answer
    QTest::addColumn<QString>("line"); // empty: the answer is ignored and the upload goes on
    QTest::addColumn<bool>("withTime");

    // softAnswers replaces "-" with 0202 for a start request and with the file id byte for the
    // others.
    const QByteArray usual("-");
    const QString busy = QStringLiteral("Ошибка загрузки файла: kavrixagent. Устройство занято.");
    QTest::newRow("start, 245") << 1 << 1 << 245 << usual << busy << true;
    QTest::newRow("part, 245") << 2 << 2 << 245 << usual << busy << true;
    QTest::newRow("finish, 245") << 3 << 3 << 245 << usual << busy << true;
    QTest::newRow("finish, 241") << 3 << 3 << 241 << usual
                                 << QStringLiteral("Ошибка контрольной суммы загруженного файла: kavrixagent")
                                 << true;
    QTest::newRow("finish, 242") << 3 << 3 << 242 << usual
                                 << QStringLiteral("Ошибка валидации загруженного файла: kavrixagent")
                                 << true;
    // The package's version is 2. A start answer whose second byte differs gives the mismatch
    // line, and one without a second byte gives the no-version line.
    QTest::newRow("start, version mismatch")
        << 1 << 1 << 240 << QByteArray::fromHex("0203")
        << QStringLiteral("Данная версия прошивки не подходит для этого устройства.") << true;
    QTest::newRow("start, no version")
        << 1 << 1 << 240 << QByteArray::fromHex("02")
        << QStringLiteral("Не удалось получить версию ПО обновления устройства.") << true;
    // A part answer without data has no file id to match.
    QTest::newRow("part, no data") << 2 << 2 << 240 << QByteArray()
                                   << QStringLiteral("Получен ответ для неизвестного типа файла") << true;
    // In these rows the scripted answer is ignored, so the upload goes on to a normal finish.
    QTest::newRow("start, 241 ignored") << 1 << 1 << 241 << usual << QString() << false;
    QTest::newRow("part, 242 ignored") << 2 << 2 << 242 << usual << QString() << false;
    QTest::newRow("start, 243 ignored") << 1 << 1 << 243 << usual << QString() << false;
    QTest::newRow("finish, 243 ignored") << 3 << 3 << 243 << usual << QString() << false;
    QTest::newRow("part, 246 ignored") << 2 << 2 << 246 << usual << QString() << false;
    QTest::newRow("start, another command ignored")
        << 1 << 3 << 240 << QByteArray::fromHex("02") << QString() << false;
}

void TestToolTasks::softAnswers()
{
    QFETCH(int, at);
    QFETCH(int, answerCommand);
    QFETCH(int, code);
    QFETCH(QByteArray, answerData);
    QFETCH(QString, line);
    QFETCH(bool, withTime);

    const QString package
        = m_packages.build({{QStringLiteral("version.txt"), "2.1.0"}, {agentFile, bytes(61, 'a')}});
    QVERIFY(!package.isEmpty());
    TKBaseProcessor *task = loadSoft(package, false);
    QVERIFY(task);
    QCOMPARE(task->name(), QStringLiteral("Загрузка ПО"));

    bool scripted = false;
    const bool ignored = line.isEmpty();
    for (;;) {
        // While the upload goes on, reads wait 10 s. After an error answer only 1 s, since no
        // request is expected. A timed-out read ends the loop.
        const ScriptedUpdater::Frame request = m_updater.read(ignored || !scripted ? 10000 : 1000);
        if (!request.isValid())
            break;
        // Only the first request with the chosen command is answered from the table. Every other
        // request is accepted.
        if (request.command == at && !scripted) {
            scripted = true;
            QByteArray data = answerData;
            if (data == "-")
                data = request.command == 1 ? QByteArray::fromHex("0202") : QByteArray(1, char(agentId));
            QVERIFY(m_updater.answer(answerCommand, code, data));
            // Error rows do not accept the request, so the loop just reads until the task has gone
            // quiet.
            if (!ignored)
                continue;
            // The ignored answer must leave the task waiting. The same request is then accepted
            // normally.
            QVERIFY(!waitForTaskEnd(300)); // still waiting for its answer
        }
        QVERIFY(m_updater.accept(request));
        if (request.command == FinishGettingFile)
            break;
    }
    // Fails if the chosen request never came.
    QVERIFY(scripted);
    QVERIFY(waitForTaskEnd());
    QVERIFY(m_updater.silence(300)); // nothing more was sent

    const QList<LogLine> lines = newLines();
    if (ignored) {
        // An ignored answer adds no line of its own: only the start and finish lines of the file
        // appear.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lineIs(lines.at(0), QStringLiteral("Старт загрузки файла: kavrixagent"), Qt::black, true));
        QVERIFY(lineIs(
            lines.at(1), QStringLiteral("Закончена загрузка файла: kavrixagent"), Qt::darkGreen, true));
    } else {
        QVERIFY(!lines.isEmpty());
        // The error must be the last line, in red, and carries the time only when the row says so.
        QVERIFY(lineIs(lines.last(), line, Qt::red, withTime));
    }
}

void TestToolTasks::softPacketSizeErrorResendsThePartTwice()
{
    const QString package
        = m_packages.build({{QStringLiteral("version.txt"), "2"}, {agentFile, bytes(61, 'b')}});
    QVERIFY(loadSoft(package, false));
    const ScriptedUpdater::Frame start = m_updater.read(10000);
    QCOMPARE(start.command, 1);
    QVERIFY(m_updater.accept(start));
    QList<ScriptedUpdater::Frame> parts;
    // The 61-byte file's first part holds 30 bytes. It is refused three times, and each copy
    // carries the same bytes, with the resending bit from the second copy on.
    for (int i = 0; i < 3; ++i) {
        parts << m_updater.read(10000);
        QCOMPARE(parts.last().command, 2);
        QCOMPARE(parts.last().data, QByteArray(1, char(agentId)) + bytes(61, 'b').left(30));
        QCOMPARE(parts.last().resending, i == 0 ? 0 : 1);
        QVERIFY(m_updater.answer(2, 244, QByteArray(1, char(agentId))));
    }
    QVERIFY(waitForTaskEnd());
    QVERIFY(m_updater.silence(300));
    const QList<LogLine> lines = newLines();
    QCOMPARE(lines.size(), 4); // the start line and one line per refusal, none after the third
    const QString refused = QStringLiteral("Ошибка загрузки файла: kavrixagent. Невалидный размер пакета.");
    // Refusal lines carry no time stamp.
    for (int i = 1; i < 4; ++i)
        QVERIFY(lineIs(lines.at(i), refused, Qt::red, false));
}

void TestToolTasks::softFileInPartsWithProgress()
{
    const QByteArray content = bytes(61, 'c');
    const QString package
        = m_packages.build({{QStringLiteral("version.txt"), "2.1.0"}, {agentFile, content}});
    // Searching is on, so progress opens with the searching text.
    QVERIFY(loadSoft(package, true));
    const QList<ScriptedUpdater::Frame> requests = serveUpload(1);
    QVERIFY(waitForTaskEnd());
    // One start, three parts and one finish.
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests.at(0).command, 1);
    QCOMPARE(requests.at(0).data, startData(agentId, content));
    const QList<int> partSizes {30, 30, 1};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests.at(1 + i).command, 2);
        // Minus one for the leading file id. A 61-byte file splits into parts of 30, 30 and 1
        // bytes.
        QCOMPARE(requests.at(1 + i).data.size() - 1, partSizes.at(i));
    }
    QCOMPARE(requests.at(4).command, 3);
    QCOMPARE(requests.at(4).data, QByteArray(1, char(agentId)));

    // All five progress records must arrive before the whole list is compared.
    QTRY_COMPARE(m_progress.size(), 5);
    const QList<QPair<QString, int>> expected {
        {QStringLiteral("Подождите. Идет поиск устройства."), 0},
        {QStringLiteral("Загрузка файла: kavrixagent"), 0},
        {QStringLiteral("Загрузка файла: kavrixagent"), 33},
        {QStringLiteral("Загрузка файла: kavrixagent"), 66},
        {QStringLiteral("Проверка CRC файла: kavrixagent"), 100},
    };
    QCOMPARE(m_progress, expected);
}

void TestToolTasks::softFilesGoInIdOrderSearchingForTheFirst()
{
    const QMap<QString, QByteArray> files {{QStringLiteral("libz.so.1"), bytes(70, 'z')},
        {QStringLiteral("ntpdate.sh"), bytes(5, 'n')}, {agentFile, bytes(31, 'a')},
        {QStringLiteral("version.txt"), "2.1.0"}};
    QVERIFY(loadSoft(m_packages.build(files), true));
    // The first start goes out every second until the device answers.
    QElapsedTimer clock;
    clock.start();
    ScriptedUpdater::Frame first = m_updater.read(5000);
    QCOMPARE(first.resending, 0);
    // Two more copies of the first start follow, each at least 800 ms after the previous read.
    for (int i = 0; i < 2; ++i) {
        const qint64 before = clock.elapsed();
        first = m_updater.read(5000);
        QCOMPARE(first.command, 1);
        QCOMPARE(first.resending, 1); // the device may have carried out an earlier copy
        QVERIFY(clock.elapsed() - before >= 800);
    }
    // Only the third copy is accepted. Its parts and finish, and the two later files, are then
    // served by serveUpload.
    QVERIFY(m_updater.accept(first));
    const QList<ScriptedUpdater::Frame> requests = serveUpload(3);
    QVERIFY(waitForTaskEnd());
    QList<int> startedIds;
    for (const ScriptedUpdater::Frame &request : requests) {
        if (request.command == 1)
            startedIds << int(request.data.at(0));
    }
    // The first start was read above, so only the later files' starts appear in the list.
    QCOMPARE(startedIds, QList<int>({5, 17}));
    QCOMPARE(int(requests.first().data.at(0)), agentId); // the first file's parts follow its start

    const QList<LogLine> lines = newLines();
    // A start line and a finish line per file, in id order.
    QCOMPARE(lines.size(), 6);
    const QStringList names {agentFile, QStringLiteral("ntpdate.sh"), QStringLiteral("libz.so.1")};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(
            lineIs(lines.at(2 * i), QStringLiteral("Старт загрузки файла: ") + names.at(i), Qt::black, true));
        QVERIFY(lineIs(lines.at(2 * i + 1), QStringLiteral("Закончена загрузка файла: ") + names.at(i),
            Qt::darkGreen, true));
    }
}

void TestToolTasks::softThreeSendsWhenNotSearching()
{
    // Searching ends with the first answer: the second file's start is sent three times, 3 s apart.
    const QString package = m_packages.build({{QStringLiteral("version.txt"), "2"},
        {agentFile, bytes(10, 'a')}, {QStringLiteral("ntpdate.sh"), bytes(10, 'n')}});
    QVERIFY(loadSoft(package, true));
    // The 10-byte first file needs one start, one part and one finish.
    QCOMPARE(serveUpload(1).size(), 3);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> times;
    for (int i = 0; i < 3; ++i) {
        const ScriptedUpdater::Frame start = m_updater.read(10000);
        times << clock.elapsed();
        QCOMPARE(start.command, 1);
        // Id 5 is ntpdate.sh, the second file.
        QCOMPARE(int(start.data.at(0)), 5);
        QCOMPARE(start.resending, i == 0 ? 0 : 1);
        if (i > 0)
            QVERIFY(times.at(i) - times.at(i - 1) >= 2800);
    }
    // Fifteen seconds covers the three copies and the wait after the last.
    QVERIFY(waitForTaskEnd(15000));
    const QList<LogLine> lines = newLines();
    QVERIFY(
        lineIs(lines.last(), QStringLiteral("Ошибка загрузки ПО. Устройство не отвечает."), Qt::red, true));
}

void TestToolTasks::softPackageRefusedBeforeAnythingIsSent_data()
{
    // Each row gives a package's file names and contents. An empty map means no package file is
    // built at all.
    QTest::addColumn<QVariantMap>("files");
    const QByteArray agent = bytes(40, 'a');
    const auto row = [](const char *name, const QVariantMap &files) { QTest::newRow(name) << files; };
    // Both 256 and 0.9 give a first number with a low byte of 0, unlike 258 below, whose low byte
    // is 2.
    row("version 256", {{QStringLiteral("version.txt"), QByteArray("256")}, {agentFile, agent}});
    row("version 0", {{QStringLiteral("version.txt"), QByteArray("0.9")}, {agentFile, agent}});
    row("version abc", {{QStringLiteral("version.txt"), QByteArray("abc")}, {agentFile, agent}});
    row("version empty", {{QStringLiteral("version.txt"), QByteArray()}, {agentFile, agent}});
    row("no version.txt", {{agentFile, agent}});
    row("no known file",
        {{QStringLiteral("version.txt"), QByteArray("2")}, {QStringLiteral("readme"), agent}});
    // A file without content can never be finished: the protocol needs at least one part.
    row("an empty file",
        {{QStringLiteral("version.txt"), QByteArray("2")}, {agentFile, agent},
            {QStringLiteral("ntpdate.sh"), QByteArray()}});
    row("no package", {});
}

void TestToolTasks::softPackageRefusedBeforeAnythingIsSent()
{
    QFETCH(QVariantMap, files);
    // A missing path stands for "no package", the row with an empty map.
    QString package = QStringLiteral("/nonexistent/package.zip");
    if (!files.isEmpty()) {
        QMap<QString, QByteArray> contents;
        // The rows hold byte arrays inside QVariants, converted back here for the builder.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            contents.insert(it.key(), it.value().toByteArray());
        package = m_packages.build(contents);
    }
    QVERIFY(loadSoft(package, true));
    QVERIFY(waitForTaskEnd());
    // Nothing may reach the updater when a package is refused.
    QVERIFY(m_updater.silence(500));
    const QList<LogLine> lines = newLines();
    // Exactly one red line, without a time stamp.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lineIs(lines.first(), QStringLiteral("Ошибка обработки архива с ПО."), Qt::red, false));
}

void TestToolTasks::softVersionIsTheLowByteOfTheFirstNumber()
{
    // 258 is version 2 and matches the updater's version byte.
    const QByteArray content = bytes(12, 'v');
    const QString package
        = m_packages.build({{QStringLiteral("version.txt"), "258.4"}, {agentFile, content}});
    QVERIFY(loadSoft(package, false));
    const QList<ScriptedUpdater::Frame> requests = serveUpload(1);
    QVERIFY(waitForTaskEnd());
    // Twelve bytes fit in one part: start, part and finish.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.first().data, startData(agentId, content));
    QVERIFY(lineIs(
        newLines().last(), QStringLiteral("Закончена загрузка файла: kavrixagent"), Qt::darkGreen, true));
}

void TestToolTasks::secondTaskWhileOneRunsIsRefused()
{
    // Records the text and icon of each message box that is shown, and closes it.
    MessageBoxCloser closer;
    TKBaseProcessor *task = createTask(2);
    QVERIFY(task);
    // While the network task exists, the manager refuses both other types and returns null.
    QVERIFY(!ProcessesManager::instance()->createProcessor(1));
    QVERIFY(!ProcessesManager::instance()->createProcessor(0));
    // The check expects one recorded box after both refusals.
    QTRY_COMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().text,
        QStringLiteral("Приложение уже занято процессом: 'Установка сетевых настроек'"));
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Information);
    QCOMPARE(ProcessesManager::instance()->currentProcessor(), task);
    // The task and the manager each run on their own named thread, not on the test's thread.
    QCOMPARE(task->thread()->objectName(), QStringLiteral("thread_TKBaseProcessor"));
    QCOMPARE(ProcessesManager::instance()->thread()->objectName(), QStringLiteral("thread_ProcessesManager"));
}

QTEST_MAIN(TestToolTasks)
#include "tst_tooltasks.moc"
