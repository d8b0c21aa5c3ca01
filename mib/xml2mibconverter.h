#pragma once

#include "foundation/textutils.h"
#include "mib/mibmodule.h"

#include <QDateTime>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QMultiHash>
#include <QPair>
#include <QString>
#include <QStringList>

// Turns device descriptions into SMIv2 MIB modules: xml2Modules reads one description into module
// records (one per type id and version), convert writes every record as a module file, zipped into
// the output folder. The module describes the dynamic table's objects of one type and version: the
// OBJECT IDENTIFIER tree alone, or, written for a station, also the value objects of that station.
//
// A plain class without state of its own, used on the thread of the processor that creates it.
// Every path is built from the folder it is given; the current directory is never touched.
class Xml2MibConverter
{
public:
    // (type id, version) -> NP address of every station that carries a block of that type.
    typedef QPair<int, int> ModuleKey;
    typedef QMultiHash<ModuleKey, quint8> StationMap;

    Xml2MibConverter();
    virtual ~Xml2MibConverter() = default;

    // Appends the module records of one description; false (the list unchanged) when the document
    // is no readable description.
    bool xml2Modules(const QDomNode &document, MibModuleList &modules) const;
    // Writes every module once per station of its type (stations), or once without station when no
    // station carries it, as prefix + ["a" + address + "_"] + "id" + id + "_v" + version + ".mib",
    // zipped to that name + ".zip". Stops at the first failure; true when every file was written.
    bool convert(const MibModuleList &modules, const QString &folder, const QString &prefix,
        const StationMap &stations) const;

    bool parseModule(const QDomElement &module, MibModuleList &list) const;
    // Unsigned numbers with the automatic base ("0x" hexadecimal, leading "0" octal), as decimal
    // texts; a part that is no number gives "0".
    void parseNumbers(const QString &text, QStringList &numbers) const;
    bool parseManagement(const QDomElement &management, MibModuleList &list, const QDomElement &common) const;
    QList<quint8> getAddress(const MibModule &module, const StationMap &stations) const;
    bool writeModule(const MibModule &module, const QString &folder, const QString &prefix, quint8 address) const;

    // The module text for the station address (0: no station), time stamped with time (UTC).
    QString moduleText(const MibModule &module, quint8 address, const QDateTime &time) const;
    static QString fileName(const MibModule &module, const QString &prefix, quint8 address);

private:
    const TransliterationTable m_table;
};
