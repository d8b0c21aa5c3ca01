#pragma once

#include <QApplication>
#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

// One line of the tool's log as shown: its text and colour.
struct LogLine
{
    QString text;
    QColor colour;
};

// The lines of the log; none while it is empty.
inline QList<LogLine> logLines(const QTextEdit *log)
{
    QList<LogLine> lines;
    if (log->document()->isEmpty())
        return lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        QColor colour;
        if (block.begin() != block.end())
            colour = block.begin().fragment().charFormat().foreground().color();
        lines << LogLine {block.text(), colour};
    }
    return lines;
}

// Closes every message box that comes up (modal or not) from the event loop, and keeps what it said.
class MessageBoxCloser : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { closeBoxes(); });
        m_timer.start(20);
    }

    QList<Box> boxes;

private:
    void closeBoxes()
    {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            boxes << Box {box->windowTitle(), box->text(), box->icon()};
            box->done(QMessageBox::Ok);
        }
    }

    QTimer m_timer;
};
