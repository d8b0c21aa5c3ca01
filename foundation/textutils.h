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
