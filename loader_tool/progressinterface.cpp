/*
 * Keeps a pointer to the single open progress dialog and clears it when that dialog is destroyed,
 * whether by showProgress, by closeProgress or by the dialog's own cancel button.
 */
#include "loader_tool/progressinterface.h"

#include "loader_tool/progresswidget.h"

ProgressInterface *ProgressInterface::instance()
{
    static ProgressInterface *const progress = new ProgressInterface;
    return progress;
}

ProgressWidget *ProgressInterface::showProgress(const QString &title)
{
    delete m_widget;
    m_widget = new ProgressWidget;
    m_widget->setWindowTitle(title);
    connect(m_widget, &QObject::destroyed, this, &ProgressInterface::progressWidgetDestroyed);
    // Cancel deletes the dialog from the event loop, and progressWidgetDestroyed then clears the
    // pointer.
    connect(m_widget, &QProgressDialog::canceled, m_widget, &QObject::deleteLater);
    m_widget->show();
    return m_widget;
}

void ProgressInterface::closeProgress()
{
    if (m_widget)
        QMetaObject::invokeMethod(m_widget, "deleteLater", Qt::QueuedConnection);
}

ProgressWidget *ProgressInterface::progressWidget() const
{
    return m_widget;
}

void ProgressInterface::progressWidgetDestroyed()
{
    // A dialog closed earlier may end after the next one opened: only the current one is forgotten.
    if (sender() == m_widget)
        m_widget = nullptr;
}
