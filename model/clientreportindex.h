#pragma once

// Positions of the values in client reports, shared by the producers (devices, network, map)
// and the consumers (map manager, trap records, reconfiguration). Each relay appends its own
// values at the end: the device its values, the network its id, the map its name and the time.
namespace qel_core {
namespace network {
namespace report {

// OnlineChangeDeviceReason: [device id, online, network id, map name, time]
constexpr int OnlineDeviceId = 0;
constexpr int OnlineState = 1;
constexpr int OnlineNetworkId = 2;
constexpr int OnlineMapName = 3;
constexpr int OnlineTime = 4;
constexpr int OnlineDeviceValueCount = 2;

// AvaryOnParameterReason / AvaryOffParameterReason:
// [severity, display text, raw value, title, block hash, device id, block id, block version,
//  parameter id, display name, network id, map name, time]
constexpr int AlarmSeverity = 0;
constexpr int AlarmDisplayText = 1;
constexpr int AlarmRawValue = 2;
constexpr int AlarmTitle = 3;
constexpr int AlarmBlockHash = 4;
constexpr int AlarmDeviceId = 5;
constexpr int AlarmBlockId = 6;
constexpr int AlarmBlockVersion = 7;
constexpr int AlarmParameterId = 8;
constexpr int AlarmDisplayName = 9;
constexpr int AlarmNetworkId = 10;
constexpr int AlarmMapName = 11;
constexpr int AlarmTime = 12;
constexpr int AlarmDeviceValueCount = 10;

// Severity of a re-announced alarm (refresh during a guarantee update).
constexpr int AlarmRefreshSeverity = 255;

// MessageReason: [text, ...]; from the network's own checks the texts alone reach the
// network's listeners, otherwise the network id, map name and time follow the texts.
constexpr int MessageText = 0;

// Appended by the relays, counted from the end of the list as the map's listeners see it.
constexpr int FromEndNetworkId = 3;
constexpr int FromEndMapName = 2;
constexpr int FromEndTime = 1;

} // namespace report
} // namespace network
} // namespace qel_core
