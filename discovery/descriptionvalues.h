#pragma once

#include <QString>

class QDomNamedNodeMap;

// Reading values out of the description archive's XML (the index list.xml, np_config.xml and the
// device descriptions).
//
// Numbers: blanks around a number never matter, whether the field is otherwise taken trimmed or as
// written; a number is a number. Inside the number nothing else is allowed ("1 2", "12abc" and
// "1e3" are no numbers).

// The value of the first attribute, in the map's order, whose name equals name without regard to
// case; the empty text when there is none.
QString attributeValue(const QDomNamedNodeMap &attributes, const QString &name);

// The prefix rule: "0x" or "0X" starts a hexadecimal number, a leading "0" an octal one, anything
// else is decimal (0x1A01 is 6657, 010 is 8, 08 is no number). A leading "-" or "+" is allowed.
// 0 and *ok false when the text is no number or does not fit the result.
qint64 prefixNumber(const QString &text, bool *ok = nullptr);
int prefixInt(const QString &text, bool *ok = nullptr);

// A decimal integer (a leading "0" is no prefix here: 010 is 10); 0 and *ok false when no number.
int decimalInt(const QString &text, bool *ok = nullptr);
