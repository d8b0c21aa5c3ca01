// The tool's log lines, message boxes and progress dialog, offscreen.
#include "loader_tool/messagesmanager.h"
#include "loader_tool/progressinterface.h"
#include "loader_tool/progresswidget.h"
#include "toolwidgets.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <thread>

class TestToolMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineBeforeTheLogIsHandedOverIsDropped();
    void lineForms_data();
    void lineForms();
    void linesFromTwoThreadsKeepTheirColours();
    void lineAfterTheLogIsGoneIsDropped();
    void boxes_data();
    void boxes();
    void progressTurnsIntoABarAtTheFirstValueAboveZero();
    void secondDialogRemovesTheFirstAtOnce();
    void cancelClosesTheDialogAndLaterReportsFindNone();

private:
    // A fresh edit per test, made in init; cleanup detaches it from MessagesManager before
    // deleting it.
    QScopedPointer<QTextEdit> m_log;
};

// Runs once before all tests, so every test logs through a manager that is already set up; it also
// checks that repeating init leaves a manager in place.
void TestToolMessages::initTestCase()
{
    MessagesManager::init();
    MessagesManager::init(); // a second call keeps the record
    QVERIFY(MessagesManager::instance()->manager);
}

void TestToolMessages::init()
{
    m_log.reset(new QTextEdit);
}

void TestToolMessages::cleanup()
{
    // Detaching first means each test starts with no log handed over, which
    // lineBeforeTheLogIsHandedOverIsDropped depends on.
    MessagesManager::setTextEdit(nullptr);
    m_log.reset();
}

// With no text edit handed over, a logged line is dropped rather than held back, so only "kept"
// appears, with the "* " prefix every line gets; QTRY_COMPARE waits in the event loop, so the
// check passes whether the line is appended at once or later.
void TestToolMessages::lineBeforeTheLogIsHandedOverIsDropped()
{
    MessagesManager::logMessage(QStringLiteral("lost"), false, Qt::black);
    MessagesManager::setTextEdit(m_log.data());
    MessagesManager::logMessage(QStringLiteral("kept"), false, Qt::black);
    QTRY_COMPARE(m_log->toPlainText(), QStringLiteral("* kept"));
}

// With withTime the line reads "* [dd-MM-yyyy hh:mm:ss] text"; without it, only "* " comes before
// the text. The dot is escaped, so it must match a literal full stop.
void TestToolMessages::lineForms_data()
{
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("with time")
        << true
        << QStringLiteral(
               "^\\* \\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] Начата операция загрузки\\.$");
    QTest::newRow("without time") << false << QStringLiteral("^\\* Начата операция загрузки\\.$");
}

void TestToolMessages::lineForms()
{
    QFETCH(bool, withTime);
    QFETCH(QString, pattern);
    MessagesManager::setTextEdit(m_log.data());
    // The date is taken before logging, and the check below requires the stamp to contain it in
    // day-month-year order exactly when withTime is set.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    MessagesManager::logMessage(QStringLiteral("Начата операция загрузки."), withTime, Qt::darkGreen);
    QTRY_VERIFY(!m_log->toPlainText().isEmpty());
    const QString line = m_log->toPlainText();
    QVERIFY2(QRegularExpression(pattern).match(line).hasMatch(), qPrintable(line));
    QCOMPARE(line.contains(today), withTime);
    // logLines splits the edit into lines with their colours, so this checks that the colour
    // passed to logMessage reaches the text.
    QCOMPARE(logLines(m_log.data()).first().colour, QColor(Qt::darkGreen));
}

// Two threads log 200 lines each at the same time, one red and one black. All 400 must arrive, and
// each line keeps its own colour, so one call's colour never spills onto another call's text.
void TestToolMessages::linesFromTwoThreadsKeepTheirColours()
{
    MessagesManager::setTextEdit(m_log.data());
    constexpr int perThread = 200;
    const auto writer = [](const QString &prefix, Qt::GlobalColor colour) {
        for (int i = 0; i < perThread; ++i)
            MessagesManager::logMessage(prefix + QString::number(i), false, colour);
    };
    std::thread errors(writer, QStringLiteral("error "), Qt::red);
    std::thread progress(writer, QStringLiteral("step "), Qt::black);
    errors.join();
    progress.join();
    // Waits in the event loop until all 2 × 200 = 400 lines have reached the edit.
    QTRY_COMPARE(logLines(m_log.data()).size(), 2 * perThread);
    for (const LogLine &line : logLines(m_log.data())) {
        const QColor expected
            = line.text.startsWith(QStringLiteral("* error ")) ? QColor(Qt::red) : QColor(Qt::black);
        QVERIFY2(line.colour == expected, qPrintable(line.text));
    }
}

// Deleting the edit without calling setTextEdit(nullptr) must be enough for the manager to forget
// it; a line logged afterwards from another thread is then dropped.
void TestToolMessages::lineAfterTheLogIsGoneIsDropped()
{
    MessagesManager::setTextEdit(m_log.data());
    m_log.reset();
    std::thread late([] { MessagesManager::logMessage(QStringLiteral("nobody reads this"), true, Qt::red); });
    late.join();
    QVERIFY(!MessagesManager::instance()->log);
    // Runs anything the late call queued while this test is still the current one.
    QCoreApplication::processEvents();
}

// Each kind of box is shown either from the GUI thread ("here") or from a worker thread. The title
// and icon depend only on the kind: errors get a Warning icon, information gets an Information
// icon.
void TestToolMessages::boxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("here");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::newRow("error, here") << true << true << QStringLiteral("Ошибка") << int(QMessageBox::Warning);
    QTest::newRow("error, queued") << true << false << QStringLiteral("Ошибка") << int(QMessageBox::Warning);
    QTest::newRow("information, here")
        << false << true << QStringLiteral("Сообщение приложения") << int(QMessageBox::Information);
    QTest::newRow("information, queued")
        << false << false << QStringLiteral("Сообщение приложения") << int(QMessageBox::Information);
}

void TestToolMessages::boxes()
{
    QFETCH(bool, error);
    QFETCH(bool, here);
    QFETCH(QString, title);
    QFETCH(int, icon);
    // Records the title, text and icon of each box that opens and closes it, so the modal call in
    // the "here" rows can return.
    MessageBoxCloser closer;
    const QString text = QStringLiteral("Невалидный IP");
    const auto show = [&] {
        if (error)
            MessagesManager::errorMessage(text, here);
        else
            MessagesManager::infoMessage(text, here);
    };
    if (here) {
        show(); // returns once the box was closed
        QCOMPARE(closer.boxes.size(), 1);
    } else {
        std::thread worker(show); // a task thread queues it to the GUI thread
        worker.join();
        // The worker has already returned while no box exists yet, so a queued request does not
        // block its caller; the box appears only once the GUI thread runs its event loop.
        QVERIFY(closer.boxes.isEmpty());
        QTRY_COMPARE(closer.boxes.size(), 1);
    }
    QCOMPARE(closer.boxes.first().title, title);
    QCOMPARE(closer.boxes.first().text, text);
    QCOMPARE(int(closer.boxes.first().icon), icon);
}

void TestToolMessages::progressTurnsIntoABarAtTheFirstValueAboveZero()
{
    // showProgress returns the dialog it made, and progressWidget keeps pointing at it until
    // closeProgress is called.
    ProgressWidget *dialog
        = ProgressInterface::instance()->showProgress(QStringLiteral("Запись сетевых настроек"));
    QCOMPARE(ProgressInterface::instance()->progressWidget(), dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Запись сетевых настроек"));
    QCOMPARE(dialog->size(), QSize(350, 100));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->findChild<QPushButton *>());
    QCOMPARE(dialog->findChild<QPushButton *>()->text(), QStringLiteral("Отмена"));

    // A value of 0 before any bar keeps the dialog busy (maximum 0). The first value above zero,
    // 50, switches the range to 0..100. A later 0 leaves the maximum at 100, while the label still
    // updates.
    dialog->updateProgress(QStringLiteral("Подождите. Идет поиск устройства."), 0);
    QCOMPARE(dialog->maximum(), 0); // busy indicator
    QCOMPARE(dialog->labelText(), QStringLiteral("Подождите. Идет поиск устройства."));
    dialog->updateProgress(QStringLiteral("Загрузка файла: kavrixagent"), 50);
    QCOMPARE(dialog->maximum(), 100);
    QCOMPARE(dialog->value(), 50);
    dialog->updateProgress(QStringLiteral("Загрузка файла: ntpdate.sh"), 0);
    QCOMPARE(dialog->maximum(), 100); // a bar for good
    QCOMPARE(dialog->labelText(), QStringLiteral("Загрузка файла: ntpdate.sh"));

    // The dialog may be deleted later, from the event loop, so the QPointer is polled until it
    // clears.
    QPointer<ProgressWidget> guard(dialog);
    ProgressInterface::instance()->closeProgress();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!ProgressInterface::instance()->progressWidget());
}

// A second showProgress deletes the first dialog at once: the guard is already null with no event
// processing. Exactly one ProgressWidget then remains among the top-level widgets.
void TestToolMessages::secondDialogRemovesTheFirstAtOnce()
{
    QPointer<ProgressWidget> first
        = ProgressInterface::instance()->showProgress(QStringLiteral("Запись данных в устройство"));
    ProgressWidget *second
        = ProgressInterface::instance()->showProgress(QStringLiteral("Запись сетевых настроек"));
    QVERIFY(first.isNull());
    QCOMPARE(ProgressInterface::instance()->progressWidget(), second);
    const QWidgetList widgets = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(widgets.begin(), widgets.end(),
                 [](QWidget *w) { return qobject_cast<ProgressWidget *>(w) != nullptr; }),
        1);
    ProgressInterface::instance()->closeProgress();
    QTRY_VERIFY(!ProgressInterface::instance()->progressWidget());
}

void TestToolMessages::cancelClosesTheDialogAndLaterReportsFindNone()
{
    QPointer<ProgressWidget> dialog
        = ProgressInterface::instance()->showProgress(QStringLiteral("Запись данных в устройство"));
    // A task in its own thread reports through a queued connection, as the loader connects it.
    QObject task;
    // A queued connection from a plain QObject stands in for a task thread's report; the dialog is
    // the connection's context object.
    QObject::connect(
        &task, &QObject::objectNameChanged, dialog.data(),
        [&dialog](const QString &text) { dialog->updateProgress(text, 50); }, Qt::QueuedConnection);
    QSignalSpy canceled(dialog.data(), &QProgressDialog::canceled);
    // Clicking the dialog's only push button, Отмена, emits canceled exactly once.
    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(canceled.count(), 1);
    // After cancel, the dialog still exists but ignores new text.
    dialog->updateProgress(QStringLiteral("ignored"), 50); // cancelled, not yet gone
    QVERIFY(dialog->labelText() != QStringLiteral("ignored"));
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!ProgressInterface::instance()->progressWidget());
    // Deleting the dialog removed the connection it was the context of, so this report reaches no
    // slot and the lambda never touches the null pointer.
    task.setObjectName(QStringLiteral("Загрузка файла: kavrixagent"));
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestToolMessages)
#include "tst_toolmessages.moc"
