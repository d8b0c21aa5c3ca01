#pragma once

#include <QString>
#include <QVariant>

// One value of a stored change: it replaces every value of the key in the branch.
struct SettingsChange
{
    QVariant value;
    QString key;
    QString branch;
};
