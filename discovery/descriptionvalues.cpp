/*
 * Shared readers for the description archive's XML: a case-insensitive attribute lookup and three
 * integer conversions. Each conversion trims the text first, and gives 0 with *ok false when the
 * text is no number. prefixInt reuses the 64-bit prefixNumber and rejects values outside int.
 */
#include "discovery/descriptionvalues.h"

#include <QDomNamedNodeMap>
#include <QDomNode>

#include <limits>

QString attributeValue(const QDomNamedNodeMap &attributes, const QString &name)
{
    for (int i = 0; i < attributes.length(); ++i) {
        const QDomNode attribute = attributes.item(i);
        if (attribute.nodeName().compare(name, Qt::CaseInsensitive) == 0)
            return attribute.nodeValue();
    }
    return QString();
}

qint64 prefixNumber(const QString &text, bool *ok)
{
    bool converted = false;
    // Base 0 lets Qt choose the base from the prefix, and trimming first is what makes surrounding
    // blanks harmless.
    const qint64 value = text.trimmed().toLongLong(&converted, 0);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

int prefixInt(const QString &text, bool *ok)
{
    bool converted = false;
    const qint64 value = prefixNumber(text, &converted);
    // 0x80000000 converts to 2147483648, which is above int's maximum, so prefixInt gives 0 with
    // *ok false.
    const bool fits
        = converted && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    if (ok)
        *ok = fits;
    return fits ? int(value) : 0;
}

int decimalInt(const QString &text, bool *ok)
{
    bool converted = false;
    const int value = text.trimmed().toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}
