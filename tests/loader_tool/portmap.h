#pragma once

#include "loader_tool/comportmap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// A port-map folder for the tool's serial layer: while it lives, "COMn" names the device it was
// linked to. The tests of one program share one map: the variable is set once.
class PortMap
{
public:
    PortMap() { qputenv(ComPortMap::folderVariable, m_folder.path().toLocal8Bit()); }
    ~PortMap() { qunsetenv(ComPortMap::folderVariable); }

    bool link(const QString &portName, const QString &device)
    {
        const QString entry = m_folder.filePath(portName);
        QFile::remove(entry);
        return QFile::link(device, entry);
    }
    void unlink(const QString &portName) { QFile::remove(m_folder.filePath(portName)); }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
