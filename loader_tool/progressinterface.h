#pragma once

#include <QObject>
#include <QString>

class ProgressWidget;

// Owns the one progress dialog of the tool (GUI thread).
class ProgressInterface : public QObject
{
    Q_OBJECT
public:
    // Created on first use, in the GUI thread; never deleted.
    static ProgressInterface *instance();

    // Opens a new dialog with that title; an open one is deleted at once.
    ProgressWidget *showProgress(const QString &title);
    // Deletes the open dialog from the event loop.
    void closeProgress();
    // The open dialog, or null.
    ProgressWidget *progressWidget() const;

public slots:
    void progressWidgetDestroyed();

private:
    ProgressInterface() = default;

    ProgressWidget *m_widget = nullptr;
};
