#pragma once

#include <QProgressDialog>

// The progress dialog of a running task: frameless, application-modal, 350 x 100 pixels, with its
// own "Отмена" button. It shows a busy indicator until the first value above 0 turns it into a
// percentage bar for good.
class ProgressWidget : public QProgressDialog
{
    Q_OBJECT
public:
    ProgressWidget();

public slots:
    // Ignored once cancelled.
    void updateProgress(const QString &text, int value);
};
