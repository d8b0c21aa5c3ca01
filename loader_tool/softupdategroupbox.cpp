/*
 * A checkable group box with a path field and a "..." button. Clicking the button, or checking the
 * box, asks for a zip archive and writes the chosen path into the field and the settings file. The
 * chooser is a single static shared by all instances, so a test that replaces it affects every
 * group box.
 */
#include "loader_tool/softupdategroupbox.h"

#include "loader_tool/settingsfile.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

SoftUpdateGroupBox::FileChooser s_chooser;

QString chooseFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    // An empty std::function falls back to the standard open-file dialog.
    if (s_chooser)
        return s_chooser(parent, title, folder, filter);
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

} // namespace

SoftUpdateGroupBox::SoftUpdateGroupBox(QWidget *parent)
    : QGroupBox(tr("Обновление ПО"), parent)
    , m_path(new QLineEdit)
{
    m_path->setObjectName(QStringLiteral("pathLineEdit"));
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(QStringLiteral("fileButton"));
    button->setFixedWidth(30);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_path);
    layout->addWidget(button);
    setCheckable(true);
    setChecked(false);

    connect(this, &QGroupBox::toggled, this, &SoftUpdateGroupBox::onToggled, Qt::QueuedConnection);
    connect(
        button, &QPushButton::clicked, this, &SoftUpdateGroupBox::onFileButtonClicked, Qt::QueuedConnection);
}

QString SoftUpdateGroupBox::filePath() const
{
    return m_path->text();
}

void SoftUpdateGroupBox::setFileChooser(FileChooser chooser)
{
    s_chooser = std::move(chooser);
}

void SoftUpdateGroupBox::onFileButtonClicked()
{
    // The start folder comes from "paths/last_file_dir", or is the program's folder when that
    // value is empty.
    QString folder = readSetting(settingsFilePath(), QStringLiteral("paths/last_file_dir"));
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    const QString path = chooseFile(this, tr("Открыть"), folder, QStringLiteral("(*.zip)"));
    // Cancelling leaves both the field and the stored path unchanged.
    if (path.isEmpty())
        return;
    m_path->setText(path);
    writeSetting(settingsFilePath(), QStringLiteral("paths/last_file_path"), path);
}

void SoftUpdateGroupBox::onToggled(bool on)
{
    // Unchecking keeps the path in the field; filePath returns it whatever the check state.
    if (on)
        onFileButtonClicked();
}
