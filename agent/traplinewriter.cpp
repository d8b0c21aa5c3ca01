/*
 * Joins the fields with '|', quotes only the fields that hold the separator or a line break, and
 * ends the line with a line feed.
 */
#include "agent/traplinewriter.h"

namespace {
const QChar SEPARATOR = QLatin1Char('|');
const QChar QUOTE = QLatin1Char('"');

bool needsQuotes(const QString& field)
{
    return field.contains(SEPARATOR) || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
}
} // namespace

QString TrapLineWriter::line(const QStringList& fields)
{
    QString out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += SEPARATOR;
        const QString& field = fields.at(i);
        // E.g. the fields "a" and "b|c" give a|"b|c" followed by a line feed.
        if (needsQuotes(field))
            out += QUOTE + field + QUOTE;
        else
            out += field;
    }
    // An empty list still yields a line that is only the line feed.
    out += QLatin1Char('\n');
    return out;
}
