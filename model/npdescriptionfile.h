#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One entry of the description index: a description file and the module type ids and
// versions it serves.
struct NpDescriptionFile
{
    int group = -1;
    qint64 size = 0;
    QList<int> ids;
    QList<int> versions;
    QString file;
    QString name;
    QByteArray md5;
    QDateTime modifyTime;
};
