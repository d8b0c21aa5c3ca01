// The tool's application object speaks Russian in Qt's own widgets too: the standard buttons of a
// message box, offscreen.
#include "loader_tool/toolapplication.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class TestToolTranslation : public QObject
{
    Q_OBJECT

private slots:
    void standardButtonsAreRussian();
};

void TestToolTranslation::standardButtonsAreRussian()
{
    int argc = 1;
    char name[] = "tst_tooltranslation";
    char *argv[] = {name, nullptr};
    ToolApplication application(argc, argv);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ошибка"), QStringLiteral("?"),
        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    box.show();
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));
}

QTEST_APPLESS_MAIN(TestToolTranslation)
#include "tst_tooltranslation.moc"
