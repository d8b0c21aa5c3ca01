/*
 * Sets up the fixed progress dialog and feeds it text and values.
 */
#include "loader_tool/progresswidget.h"

#include <QPushButton>

ProgressWidget::ProgressWidget()
    : QProgressDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(350, 100);
    setWindowModality(Qt::ApplicationModal);
    setCancelButton(new QPushButton(QStringLiteral("Отмена")));
    setAutoClose(false);
    setAutoReset(false);
    // A range of 0 to 0 is Qt's busy indicator. Auto close and auto reset are off, so reaching 100
    // leaves the dialog shown.
    setRange(0, 0);
}

void ProgressWidget::updateProgress(const QString &text, int value)
{
    if (wasCanceled())
        return;
    // For example, a value of 50 on a busy dialog sets the maximum to 100 and shows 50%.
    if (maximum() == 0 && value > 0)
        setMaximum(100);
    setLabelText(text);
    setValue(value);
}
