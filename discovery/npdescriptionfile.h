#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One entry of the description index list.xml: a description file in np.dat and the module type
// ids and versions it serves.
struct NpDescriptionFile
{
    int group = -1; // -1: no group
    qint64 size = 0;
    QList<int> ids; // distinct, in list order
    QList<int> versions; // distinct, in list order
    QString file; // the member name in np.dat
    QString name; // the module name
    QByteArray md5;
    QDateTime modifyTime;
};
