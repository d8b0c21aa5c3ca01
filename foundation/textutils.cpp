/*
 * Turns Cyrillic text into Latin letters through a lookup table built from per-letter string
 * pairs, then filters the result into plain text or joins it into identifier-style names. The
 * table from makeTransliterationTable is passed to each conversion, and characters it lacks pass
 * through transliteration unchanged before any filtering. A separate check finds control
 * characters and line or paragraph separators.
 */
#include "foundation/textutils.h"

#include <algorithm>

namespace {

// UTF-8 text of one small and one capital letter, each with its Latin spelling.
struct Letter
{
    const char *small;
    const char *smallLatin;
    const char *capital;
    const char *capitalLatin;
};

const Letter letters[] = {
    {"а", "a", "А", "A"},
    {"б", "b", "Б", "B"},
    {"в", "v", "В", "V"},
    {"г", "g", "Г", "G"},
    {"д", "d", "Д", "D"},
    {"е", "e", "Е", "E"},
    {"ё", "jo", "Ё", "JO"},
    {"ж", "zh", "Ж", "ZH"},
    {"з", "z", "З", "Z"},
    {"и", "i", "И", "I"},
    {"й", "jj", "Й", "JJ"},
    {"к", "k", "К", "K"},
    {"л", "l", "Л", "L"},
    {"м", "m", "М", "M"},
    {"н", "n", "Н", "N"},
    {"о", "o", "О", "O"},
    {"п", "p", "П", "P"},
    {"р", "r", "Р", "R"},
    {"с", "s", "С", "S"},
    {"т", "t", "Т", "T"},
    {"у", "u", "У", "U"},
    {"ф", "f", "Ф", "F"},
    {"х", "kh", "Х", "KH"},
    {"ц", "c", "Ц", "C"},
    {"ч", "ch", "Ч", "CH"},
    {"ш", "sh", "Ш", "SH"},
    {"щ", "shh", "Щ", "SHH"},
    {"ъ", "''", "Ъ", "''"},
    {"ы", "y", "Ы", "Y"},
    {"ь", "'", "Ь", "'"},
    {"э", "eh", "Э", "EH"},
    {"ю", "ju", "Ю", "JU"},
    {"я", "ja", "Я", "JA"},
};

bool isLatinLetterOrDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

} // namespace

TransliterationTable makeTransliterationTable()
{
    TransliterationTable table;
    for (const Letter &letter : letters) {
        // Keys are one-character strings, so transliterate looks up each QChar alone; the hard and
        // soft signs give apostrophes in both cases.
        table.insert(QString::fromUtf8(letter.small), QString::fromUtf8(letter.smallLatin));
        table.insert(QString::fromUtf8(letter.capital), QString::fromUtf8(letter.capitalLatin));
    }
    return table;
}

QString transliterate(const TransliterationTable &table, const QString &text)
{
    QString result;
    // The reservation is a lower bound, since one letter may become up to three characters.
    result.reserve(text.size());
    for (const QChar c : text) {
        const QString latin = table.value(QString(c));
        // A missing entry gives an empty string, so the character itself is kept.
        if (latin.isEmpty())
            result += c;
        else
            result += latin;
    }
    return result;
}

QString toLatinText(const TransliterationTable &table, const QString &text)
{
    static const QString punctuation = QStringLiteral(" ;=,{}.()[]-'");
    QString result;
    for (const QChar c : transliterate(table, text)) {
        // Everything else is dropped after transliteration, so "Щука!" gives "SHHuka".
        if (isLatinLetterOrDigit(c) || punctuation.contains(c))
            result += c;
    }
    return result;
}

namespace {

// Latin letters, digits and dashes kept; a run of spaces becomes the separator once and the next
// kept character is upper case.
QString joinWords(const TransliterationTable &table, const QString &text, const QString &separator)
{
    QString result;
    // wordStart starts false, so a leading space also emits the separator: toDashedName on "
    // привет мир" gives "-Privet-Mir", and toCamelCaseName on "привет мир" gives "privetMir".
    bool wordStart = false;
    for (const QChar c : transliterate(table, text)) {
        if (isLatinLetterOrDigit(c) || c == QLatin1Char('-')) {
            result += wordStart ? c.toUpper() : c;
            wordStart = false;
        } else if (c == QLatin1Char(' ')) {
            if (!wordStart)
                result += separator;
            wordStart = true;
        }
    }
    return result;
}

} // namespace

QString toCamelCaseName(const TransliterationTable &table, const QString &text)
{
    return joinWords(table, text, QString());
}

QString toDashedName(const TransliterationTable &table, const QString &text)
{
    return joinWords(table, text, QStringLiteral("-"));
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        // Tab and newline fall under Other_Control, so they are found too; empty text gives false.
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
}
