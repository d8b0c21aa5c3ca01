/*
 * Turns an argument list into a map from option name to value, held by one instance that is made
 * on first use. parse stores a fresh map each time, so options from an earlier parse are dropped.
 */
#include "foundation/optionmap.h"

OptionMap *OptionMap::m_instance = nullptr;

QMap<QString, QString> parseOptionList(const QStringList &arguments)
{
    QMap<QString, QString> options;
    if (arguments.isEmpty())
        return options;
    const QString &last = arguments.last();
    const QLatin1Char dash('-');
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The last argument never collects a value; when it is dashed it is stored with an empty
        // one. E.g. "-port 80 81 -v" gives "-port" -> "80 81" and "-v" -> "".
        if (argument == last) {
            if (argument.startsWith(dash))
                options.insert(argument, QString());
            continue;
        }
        if (!argument.startsWith(dash))
            continue;
        QStringList value;
        for (int j = i + 1; j < arguments.size() && !arguments.at(j).startsWith(dash); ++j)
            value << arguments.at(j);
        // A repeated option keeps only the value of its last occurrence, because insert replaces
        // the earlier one.
        options.insert(argument, value.join(QLatin1Char(' ')));
    }
    return options;
}

QMap<QString, QString> stripOptionDashes(const QMap<QString, QString> &options)
{
    QMap<QString, QString> stripped;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        stripped.insert(it.key().mid(1), it.value());
    return stripped;
}

OptionMap *OptionMap::instance()
{
    if (!m_instance)
        m_instance = new OptionMap();
    return m_instance;
}

void OptionMap::destroy()
{
    // Nulling the pointer makes the next instance() build a new, empty map.
    delete m_instance;
    m_instance = nullptr;
}

void OptionMap::parse(const QStringList &arguments)
{
    m_options = stripOptionDashes(parseOptionList(arguments));
}

bool OptionMap::contains(const QString &name) const
{
    return m_options.contains(name);
}

QString OptionMap::value(const QString &name) const
{
    // Gives an empty string both for an absent name and for a bare option; contains tells the two
    // apart.
    return m_options.value(name);
}

void OptionMap::remove(const QString &name)
{
    m_options.remove(name);
}
