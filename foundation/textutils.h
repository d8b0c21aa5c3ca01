#pragma once

#include <QMap>
#include <QString>

// Cyrillic letter -> Latin text, used to make MIB names and ASCII descriptions from Russian texts.
using TransliterationTable = QMap<QString, QString>;

TransliterationTable makeTransliterationTable();
QString transliterate(const TransliterationTable &table, const QString &text);
QString toLatinText(const TransliterationTable &table, const QString &text);
QString toCamelCaseName(const TransliterationTable &table, const QString &text);
QString toDashedName(const TransliterationTable &table, const QString &text);

// Whether the text holds a control character (C0, DEL or C1) or a line or paragraph separator: any
// of them would end or break a line of the file or command line the text goes into.
bool hasControlCharacter(const QString &text);
