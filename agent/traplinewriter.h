#pragma once

#include <QString>
#include <QStringList>

// Writes the machine-readable trap payload: one line of fields separated by "|". A field that
// holds "|", a carriage return or a line feed is put between double quotes; a double quote inside
// a field stays as it is (receivers split the line this way). The line ends with a line feed.
class TrapLineWriter
{
public:
    static QString line(const QStringList& fields);
};
