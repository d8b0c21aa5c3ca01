#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include "discovery/npconfigholder.h"

// Points the process-wide description holder at a copy of the fixture np.dat in the folder and
// loads its index; false when the archive cannot be copied or holds no description.
inline bool openFixtureArchive(const QString &folder)
{
    if (!QFile::copy(QStringLiteral(KAVRIX_NP_DAT), QDir(folder).filePath(QStringLiteral("np.dat"))))
        return false;
    np::network::NpConfigHolder *holder = np::network::NpConfigHolder::instance();
    holder->setBaseFolder(folder);
    holder->setSubFolder(QString());
    holder->setNpDatPassword(np::network::NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD);
    holder->init();
    return !holder->descriptionFiles().isEmpty();
}
