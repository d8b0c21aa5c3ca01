// One screenshot of the tool's window on a real X server (Xvfb), kept for people to look at.
#include "loader_tool/mainwindow.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/settingsfile.h"
#include "portmap.h"
#include "ptypair.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

class TestToolScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void windowScreenshot();
};

void TestToolScreenshot::windowScreenshot()
{
    // Fails unless the platform plugin is xcb, so the image comes from an X server's real
    // rendering and not from another platform plugin.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Without a font covering Cyrillic, the Russian log lines below would not be drawn as readable
    // text.
    QVERIFY(!QFontDatabase().families(QFontDatabase::Cyrillic).isEmpty());
    PortMap map;
    PtyPair pty;
    // The port map must accept the name COM3 for the pty's slave path. The map and the pty both
    // live until the test returns.
    QVERIFY(map.link(QStringLiteral("COM3"), pty.slavePath()));
    QTemporaryDir dir;
    // Points the settings file into the temporary directory, which QTemporaryDir removes when dir
    // goes out of scope.
    overrideSettingsFilePath(dir.filePath(QStringLiteral("settings.ini")));

    MainWindow window;
    window.show();
    // Grabbing before the window is exposed could give an empty or unpainted image.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Three lines in black, dark green and red, so the screenshot shows each log colour.
    MessagesManager::logMessage(QStringLiteral("Начата операция загрузки."), true, Qt::black);
    MessagesManager::logMessage(
        QStringLiteral("Сетевые настройки успешно установлены"), false, Qt::darkGreen);
    MessagesManager::logMessage(QStringLiteral("Ошибка. Невалидный IP."), false, Qt::red);
    auto *log = window.findChild<QTextEdit *>(QStringLiteral("logTextEdit"));
    // Polls until the last message has reached the widget, because a logged line may arrive later
    // than the call that logged it.
    QTRY_VERIFY(log->toPlainText().endsWith(QStringLiteral("Невалидный IP.")));
    QCoreApplication::processEvents(); // the repaint of the log

    // Grabs the window's area from the screen, so the image holds what the X server actually drew.
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    QVERIFY(image.save(QStringLiteral(KAVRIX_SCREENSHOT_PATH)));
    qInfo("screenshot: %s", KAVRIX_SCREENSHOT_PATH);
    // A size mismatch means the grab did not cover exactly the window.
    QCOMPARE(image.size(), window.size());
    QVERIFY(image.width() >= 600 && image.height() >= 400);

    // Not blank: text and frames make many colours, and the commonest colour is not everything.
    QHash<QRgb, int> counts;
    // Counts how many pixels have each exact colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int commonest = 0;
    for (int count : qAsConst(counts))
        commonest = qMax(commonest, count);
    QVERIFY2(counts.size() >= 16, qPrintable(QString::number(counts.size())));
    // For an 800 by 600 window this allows at most 455999 of the 480000 pixels in one colour.
    QVERIFY(commonest < image.width() * image.height() * 95 / 100);
}

QTEST_MAIN(TestToolScreenshot)
#include "tst_toolscreenshot.moc"
