#pragma once

// A small network model for the command and MIB tests: the map "map" with one NP network and its
// manager, and two stations without a port, whose requests go to a recording manager at once.
// Station 7 holds block (5, 1) with one parameter of every kind and basic data type; station 9 is
// blocked and holds block (6, 2). Built and used in one thread, which stands for the map
// manager's thread.

#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "tests/model/npfixture.h"

#include <QSharedPointer>
#include <QString>

struct StationFixture
{
    static const int Address = 7;
    static const int BlockedAddress = 9;
    static const int BlockType = 5;
    static const int BlockVersion = 1;
    static const int BlockedType = 6;
    static const int BlockedVersion = 2;

    // The parameter ids of block (5, 1), in description order.
    enum Id {
        Signed = 1,    // telemetry, INT32, thresholds -60 and -36, Cyrillic display name
        Unsigned,      // telemetry, UINT32, no display name
        Float,         // telemetry, FLOAT, thresholds 0 and 70.5
        Octets,        // telemetry, OCTETS, Cyrillic text
        IpAddress,     // telemetry, IPADDR
        Enumerated,    // telemetry, UINT32 with value aliases, normal value 0
        Settable,      // settable, INT32, bounds -10 to 10
        SettableFloat, // settable, FLOAT, written in steps of 0.5
        Operation,     // operation
        Untyped,       // telemetry whose type was never set
        Empty          // telemetry, INT32, no value yet
    };

    QString blockName = QStringLiteral("Блок питания");
    QString signedName = QStringLiteral("Напряжение");

    qel_core::network::Map map {1, QStringLiteral("map"), QString()};
    QSharedPointer<np::network::NpNetwork> network {
        new np::network::NpNetwork(1, QStringLiteral("NpNetwork"), 0, nullptr)};
    QSharedPointer<np::network::TarvexNpDevice> station;
    QSharedPointer<np::network::TarvexNpDevice> blockedStation;
    QSharedPointer<np::network::TarvexNpBlock> block;
    RecordingManager manager;

    QSharedPointer<np::network::NpTParameter> signedParameter = telemetry("voltage", Signed, qel_core::network::INT32);
    QSharedPointer<np::network::NpTParameter> unsignedParameter = telemetry("counter", Unsigned, qel_core::network::UINT32);
    QSharedPointer<np::network::NpTParameter> floatParameter = telemetry("temperature", Float, qel_core::network::FLOAT);
    QSharedPointer<np::network::NpTParameter> octetsParameter = telemetry("label", Octets, qel_core::network::OCTETS);
    QSharedPointer<np::network::NpTParameter> addressParameter = telemetry("peer", IpAddress, qel_core::network::IPADDR);
    QSharedPointer<np::network::NpTParameter> enumeratedParameter =
        telemetry("state", Enumerated, qel_core::network::UINT32);
    QSharedPointer<np::network::NpMParameter> settableParameter =
        makeSettable(QStringLiteral("level"), QByteArray(1, char(0x17)), QStringLiteral("0x30,#VALUE"), Settable);
    QSharedPointer<np::network::NpMParameter> settableFloatParameter =
        makeSettable(QStringLiteral("gain"), QByteArray(1, char(0x18)), QStringLiteral("0x31,#VALUE"), SettableFloat);
    QSharedPointer<np::network::NpOParameter> operationParameter =
        makeOperation(QStringLiteral("reset"), QStringLiteral("0x40,0x01"));
    QSharedPointer<np::network::NpTParameter> untypedParameter = telemetry("raw", Untyped, qel_core::network::OPAQUE);
    QSharedPointer<np::network::NpTParameter> emptyParameter = telemetry("idle", Empty, qel_core::network::INT32);

    StationFixture()
    {
        map.setNetwork(network);
        station = addStation(Address);
        blockedStation = addStation(BlockedAddress);

        signedParameter->setDisplayName(signedName);
        signedParameter->setValue(-48);
        unsignedParameter->setValue(4000000000u);
        floatParameter->setValue(21.5);
        octetsParameter->setValue(QStringLiteral("Узел связи"));
        addressParameter->setValue(QStringLiteral("10.1.2.3"));
        enumeratedParameter->addAlias(0, Alias(QStringLiteral("Норма")));
        enumeratedParameter->addAlias(1, Alias(QStringLiteral("Авария")));
        enumeratedParameter->setValue(1);
        settableParameter->setType(qel_core::network::INT32);
        settableParameter->setMin(-10);
        settableParameter->setMax(10);
        settableParameter->setValue(3);
        settableFloatParameter->setType(qel_core::network::FLOAT);
        settableFloatParameter->setProperty("multiplyer", 0.5);
        settableFloatParameter->setValue(84);
        operationParameter->setId(Operation);
        untypedParameter->setValue(QStringLiteral("opaque text"));

        block = addBlock(station, BlockType, BlockVersion, blockName,
                         {signedParameter, unsignedParameter, floatParameter, octetsParameter, addressParameter,
                          enumeratedParameter, settableParameter, settableFloatParameter, operationParameter,
                          untypedParameter, emptyParameter});
        control(signedParameter, -60, -36, QVariant());
        control(floatParameter, 0.0, 70.5, QVariant());
        control(enumeratedParameter, QVariant(), QVariant(), 0);
        control(settableParameter, QVariant(), QVariant(), QVariant());

        addBlock(blockedStation, BlockedType, BlockedVersion, QStringLiteral("Модуль"),
                 {telemetry("hidden", 1, qel_core::network::INT32)});
        blockedStation->setBlocked(true);

        // The processors need a manager; the stations stay wired to the recording one only.
        network->ensureManager();
    }

    // The parameter of block (5, 1) with the id.
    QSharedPointer<qel_core::network::AParameter> parameter(int id) const { return block->parameter(id); }

    // The OID text of the object of column `column` ("2" current value, "3.1" lower threshold, ...)
    // of parameter `id`, under the dynamic base.
    static QString parameterOid(int id, const QString& column, int address = Address, int type = BlockType,
                                int version = BlockVersion)
    {
        return QStringLiteral("1.3.6.1.4.1.52814.8.4.1.%1.%2.2.%3.%4.%5.0")
            .arg(type)
            .arg(version)
            .arg(id)
            .arg(column)
            .arg(address);
    }

    static QString blockOid(int address = Address, int type = BlockType, int version = BlockVersion)
    {
        return QStringLiteral("1.3.6.1.4.1.52814.8.4.1.%1.%2.1.%3.0").arg(type).arg(version).arg(address);
    }

private:
    static QSharedPointer<np::network::NpTParameter> telemetry(const char* name, int id, int type)
    {
        QSharedPointer<np::network::NpTParameter> p =
            makeTelemetry(QString::fromLatin1(name), QByteArray(1, char(0x10 + id)), 1, 1, id);
        p->setType(type);
        return p;
    }

    QSharedPointer<np::network::TarvexNpDevice> addStation(int address)
    {
        QSharedPointer<np::network::TarvexNpDevice> device =
            unmanagedStation(*network, address, address, QStringLiteral("station %1").arg(address));
        manager.attach(device.data());
        // Every request leaves at once.
        device->setPollingInterval(0);
        return device;
    }

    static QSharedPointer<np::network::TarvexNpBlock> addBlock(
        const QSharedPointer<np::network::TarvexNpDevice>& device, int type, int version, const QString& name,
        const QList<QSharedPointer<qel_core::network::AParameter>>& parameters)
    {
        np::network::TarvexNpIdentifier id;
        id.id = type;
        id.version = version;
        id.name = name;
        return np::network::NpDeviceWiring::addBlock(device.data(), id, parameters);
    }

    static void control(const QSharedPointer<qel_core::network::TParameter>& p, const QVariant& min,
                        const QVariant& max, const QVariant& normal)
    {
        np::network::NpControlSettings settings;
        settings.valueControl = true;
        settings.minControl = min;
        settings.maxControl = max;
        settings.normal = normal;
        np::network::NpDeviceWiring::applyControlSettings(p.data(), settings);
    }
};
