#pragma once

#include <QMetaType>
#include <QString>

// How an NP value is written or an operation started: the command bytes (operation) or the
// command template (settable parameter) and the sending flags.
class NpWriteInfo
{
public:
    QString command;
    quint8 sure = 0;
    quint8 awaitAnswer = 0;
    quint8 orCurrent = 0;
};

Q_DECLARE_METATYPE(NpWriteInfo)
