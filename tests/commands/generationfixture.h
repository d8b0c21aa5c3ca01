#pragma once

// A network model for the MIB and alarm-table generators: the map "map" with one NP network and
// its manager, and stations whose blocks carry the parameters of a description of the fixture
// np.dat (tests/fixtures/np_dat), with the ids the description parser gives them and value control
// switched on where the description says so. Built and used in one thread, which stands for the map
// manager's thread. Also an archive of many descriptions for long runs.

#include "discovery/descriptionparser.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/unitparam.h"
#include "tests/discovery/npdatfixture.h"
#include "tests/model/npfixture.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSharedPointer>
#include <QString>

struct GenerationFixture
{
    qel_core::network::Map map{1, QStringLiteral("map"), QString()};
    QSharedPointer<np::network::NpNetwork> network{new np::network::NpNetwork(1, QStringLiteral("NpNetwork"), 0, nullptr)};

    GenerationFixture()
    {
        map.setNetwork(network);
        network->ensureManager();
    }

    QSharedPointer<np::network::TarvexNpDevice> addStation(int address)
    {
        return network->newDevice(address, address, QStringLiteral("station %1").arg(address))
            .dynamicCast<np::network::TarvexNpDevice>();
    }

    // A block of the type and version with the parameters of the description, read from a plain
    // file (a member of the fixture np.dat by default).
    static QSharedPointer<np::network::TarvexNpBlock> addBlock(const QSharedPointer<np::network::TarvexNpDevice>& station,
                                                               int type, int version, const QString& description)
    {
        const QString path = QFileInfo(description).isAbsolute() ? description : NpDatFixture::sourceFile(description);
        QFile file(path);
        QDomDocument document;
        if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
            return QSharedPointer<np::network::TarvexNpBlock>();
        const QDomElement module = document.documentElement();
        QHash<QString, QDomNode> groups;
        parseAliasGroups(module.firstChildElement(QStringLiteral("common")), groups);
        QMultiHash<QString, QDomNode> controls;
        QHash<QString, QDomNode> refreshes;
        QList<NpParameterInfoHolder> holders;
        parseManagementParameters(module.firstChildElement(QStringLiteral("management")),
                                  np::network::TarvexNpBlock::hashOf(type, version), groups, controls, refreshes, holders);
        QList<QSharedPointer<qel_core::network::AParameter>> parameters;
        QList<QPair<QSharedPointer<qel_core::network::TParameter>, bool>> controlled;
        for (const NpParameterInfoHolder& h : qAsConst(holders)) {
            if (h.tInfo.index) {
                auto p = makeTelemetry(h.tInfo.name, h.tInfo.readInfo.header, 1, 1, h.tInfo.index);
                controlled.append({p, h.tInfo.controlled});
                parameters.append(p);
            } else if (h.mInfo.index) {
                auto p = makeSettable(h.mInfo.name, h.mInfo.readInfo.header, h.mInfo.writeInfo.command, h.mInfo.index);
                controlled.append({p, h.mInfo.controlled});
                parameters.append(p);
            } else if (h.uInfo.index) {
                QSharedPointer<qel_core::network::UnitParam> p(new qel_core::network::UnitParam);
                p->setName(h.uInfo.name);
                p->setId(h.uInfo.index);
                parameters.append(p);
            } else {
                auto p = makeOperation(h.oInfo.name, h.oInfo.writeInfo.command);
                p->setId(h.oInfo.index);
                parameters.append(p);
            }
        }
        np::network::TarvexNpIdentifier id;
        id.id = type;
        id.version = version;
        id.name = module.attribute(QStringLiteral("name"));
        const QSharedPointer<np::network::TarvexNpBlock> block =
            np::network::NpDeviceWiring::addBlock(station.data(), id, parameters);
        for (const auto& entry : qAsConst(controlled)) {
            np::network::NpControlSettings settings;
            settings.valueControl = entry.second;
            np::network::NpDeviceWiring::applyControlSettings(entry.first.data(), settings);
        }
        return block;
    }

    void setSegment(const QList<quint8>& segment) { network->setSegment(segment); }
};

namespace GenerationArchive {

// The record a run logs in its thread once it has read one of the generated descriptions.
inline QString describedRecord()
{
    return QStringLiteral("Xml2MibConverter::xml2Modules|\tFound 1 modules");
}

// The type id of the i-th generated description (version 1).
inline int typeOf(int i)
{
    return 0x1000 + i;
}

// Writes np.dat into folder: `count` copies of the fixture's classic main unit description, each
// under a type of its own (typeOf) and carrying a comment of `commentBytes` random letters, which
// every read of it inflates and parses, so that a run over them takes a while in any build. True
// when written.
inline bool write(const QString& folder, int count, int commentBytes)
{
    QFile source(NpDatFixture::sourceFile(QStringLiteral("buks_v2.xml")));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray description = source.readAll();
    QStringList members{QStringLiteral("list.xml")};
    QRandomGenerator generator(7);
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modules>\n";
    for (int i = 0; i < count; ++i) {
        const QString member = QStringLiteral("generated_%1.xml").arg(i);
        const QByteArray type = QByteArray::number(typeOf(i));
        QByteArray copy = description;
        copy.replace("id=\"0x0B\"", "id=\"" + type + "\"");
        QByteArray comment(commentBytes, 'a');
        for (char& c : comment)
            c = char('a' + generator.bounded(26));
        copy.insert(copy.lastIndexOf("</"), "<!--" + comment + "-->\n");
        if (!NpDatFixture::writeFile(folder + QLatin1Char('/') + member, copy))
            return false;
        list += "<module name=\"generated\" file=\"" + member.toUtf8() + "\" id=\"" + type + "\" version=\"1\"/>\n";
        members << member;
    }
    list += "</modules>\n";
    return NpDatFixture::writeFile(folder + QStringLiteral("/list.xml"), list) &&
           NpDatFixture::zip(folder, folder + QStringLiteral("/np.dat"), members,
                             QString::fromLatin1(np::network::NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD));
}

} // namespace GenerationArchive

// Whether the progress values seen during a run (each change once) rise from the run's start on
// and at least `values` of them were seen; the first values may still be those of the run before.
inline bool progressRises(QList<int> seen, int values)
{
    for (int i = seen.size() - 1; i > 0; --i) {
        if (seen.at(i) < seen.at(i - 1)) {
            seen = seen.mid(i);
            break;
        }
    }
    for (int i = 1; i < seen.size(); ++i) {
        if (seen.at(i) <= seen.at(i - 1))
            return false;
    }
    return seen.size() >= values;
}

// The members of a zip archive, unpacked with Info-ZIP: name -> content; empty when unzip fails.
inline QMap<QString, QByteArray> unzipMembers(const QString& archive, const QString& folder)
{
    QMap<QString, QByteArray> members;
    QDir(folder).removeRecursively();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), folder});
    if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return members;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            members.insert(info.fileName(), file.readAll());
    }
    return members;
}
