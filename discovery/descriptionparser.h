#pragma once

#include "discovery/npparameterinfo.h"

#include <QByteArray>
#include <QDomNode>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

// The device-description parser: free functions without state of their own. They write no log
// records; a missing element or attribute gives the records' defaults, a text that is no number
// gives 0 (or leaves out the alias or header byte concerned).
//
// Use: parseAliasGroups on the description's <common> element (when there is one), then
// parseManagementParameters on its <management> element with the same aliasGroups. The three tables
// belong to the caller, which links its parameters with them afterwards.

// Adds the <aliasgroup> children of <common> under their name (a later group of one name replaces an
// earlier one). True when aliasGroups is not empty afterwards; a null node gives false.
bool parseAliasGroups(const QDomNode &common, QHash<QString, QDomNode> &aliasGroups);

// Appends one holder per accepted <param>, <unit> and <operation> child of <management>, in
// document order; the index counts those three element names only, dropped elements included.
// controlReferences: parameter name -> its <control>'s <min>/<max> elements (one entry each) and
// <normal> element (replacing the most recent entry of that name). refreshReferences: unit name ->
// its <refreshes> element. The option "drop_undescripted" drops elements without a description.
// True when result is not empty afterwards; a null node gives false and changes nothing.
bool parseManagementParameters(const QDomNode &management, const QByteArray &blockHash,
    QHash<QString, QDomNode> &aliasGroups, QMultiHash<QString, QDomNode> &controlReferences,
    QHash<QString, QDomNode> &refreshReferences, QList<NpParameterInfoHolder> &result,
    const QStringList &options = QStringList());
