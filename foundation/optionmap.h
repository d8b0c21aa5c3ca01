#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Options as written ("-port") -> their values, the following non-option arguments joined by blanks.
QMap<QString, QString> parseOptionList(const QStringList &arguments);
// The same map with the first character (the dash) of every name removed.
QMap<QString, QString> stripOptionDashes(const QMap<QString, QString> &options);

// Command-line style options by name without the dash, with one process-wide instance.
class OptionMap
{
public:
    static OptionMap *instance();
    static void destroy();

    void parse(const QStringList &arguments);
    bool contains(const QString &name) const;
    QString value(const QString &name) const;
    void remove(const QString &name);

private:
    QMap<QString, QString> m_options;
    static OptionMap *m_instance;
};
