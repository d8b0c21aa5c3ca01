#pragma once

#include <QGroupBox>

#include <functional>

class QLineEdit;

// The optional software package: checking the group opens the file dialog at once; the chosen
// path is kept in the path field and written to "paths/last_file_path".
class SoftUpdateGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    // Asks the user for a file: (parent, window title, start folder, filter) -> path, empty when
    // cancelled.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;

    explicit SoftUpdateGroupBox(QWidget *parent = nullptr);

    QString filePath() const;

    // Tests answer the dialog themselves; a null chooser restores the open-file dialog.
    static void setFileChooser(FileChooser chooser);

public slots:
    void onFileButtonClicked();
    void onToggled(bool on);

private:
    QLineEdit *m_path;
};
