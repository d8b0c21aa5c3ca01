#pragma once

// Named texts shared by every component. Each program picks its set at build time:
// the agent (default), KAVRIX_VARIANT_UPDATER for kavrix_updater, KAVRIX_VARIANT_TOOL for
// kavrix_client. Set the definition on the program target, e.g.
//   target_compile_definitions(kavrix_updater PRIVATE KAVRIX_VARIANT_UPDATER)
// The values have internal linkage: every translation unit holds its own copy, initialised
// before any later static object of that unit, so no start-up order question arises and two
// variants never clash at link time.

#include <QString>

#if defined(KAVRIX_VARIANT_UPDATER) && defined(KAVRIX_VARIANT_TOOL)
#error "Choose one of KAVRIX_VARIANT_UPDATER and KAVRIX_VARIANT_TOOL"
#endif

#if !defined(KAVRIX_VARIANT_UPDATER) && !defined(KAVRIX_VARIANT_TOOL)
#define KAVRIX_VARIANT_AGENT 1
#endif

#if defined(KAVRIX_VARIANT_AGENT)
static const QString SETTINGS_FILE_NAME = QStringLiteral("settings.xml");
#endif

static const QString APPLICATION_NAME = QStringLiteral("KAVRIX+");
static const QString ORGANIZATION_NAME = QStringLiteral("Tarvex");
static const QString ORGANIZATION_DOMAIN = QStringLiteral("tarvex.ru");
static const QString DEFAULT_CONNECTION_TYPE = QStringLiteral("COM");
#if defined(KAVRIX_VARIANT_TOOL)
static const QString DEFAULT_SERIAL_PORT = QStringLiteral("COM30");
#else
static const QString DEFAULT_SERIAL_PORT = QStringLiteral("/dev/ttyS2");
#endif
static const QString DEFAULT_NP_PORT = QStringLiteral("");
static const QString NETWORK_NAME = QStringLiteral("NpNetwork");

#if !defined(KAVRIX_VARIANT_TOOL)
static const QString SNMP_ENTERPRISES_OID = QStringLiteral("1.3.6.1.4.1");
static const QString ENTERPRISE_NUMBER = QStringLiteral("52814");
static const QString ENTERPRISE_OID = SNMP_ENTERPRISES_OID + QStringLiteral(".") + ENTERPRISE_NUMBER;
static const QString PRODUCT_ID = QStringLiteral("8");
static const QString PRODUCT_OID = ENTERPRISE_OID + QStringLiteral(".") + PRODUCT_ID;
static const QString PARAMETER_TRAP_OID = PRODUCT_OID + QStringLiteral(".1.3.1.2.1.0");
static const QString PARAMETER_TRAP_FIELDS
    = QStringLiteral("time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax");
static const QString STATION_TRAP_OID = PRODUCT_OID + QStringLiteral(".1.3.1.2.2.0");
static const QString STATION_TRAP_FIELDS = QStringLiteral("time|sid|online");
static const QString NETWORK_CONTENT_OID = PRODUCT_OID + QStringLiteral(".3.1.0");
#endif

static const QString DEFAULT_USB_IDS = QStringLiteral("FFFF:0001");
static const QString NP_ADDRESS_KEY = QStringLiteral("np-address");
static const QString NP_TYPE_KEY = QStringLiteral("np-type");
static const QString NP_PORT_KEY = QStringLiteral("np-port");
static const QString NETWORK_SEGMENT_KEY = QStringLiteral("network-segment");
static const QString ROUTING_TABLE_KEY = QStringLiteral("routing-table");
static const QString DEVICE_CONFIGURATION_BRANCH = QStringLiteral("configuration/device-configuration");
static const QString CONTROL_MANAGEMENT_BRANCH = QStringLiteral("configuration/control-management");
static const QString NETWORK_CONFIGURATION_BRANCH = QStringLiteral("configuration/network-configuration");
static const QString DATE_TIME_FORMAT = QStringLiteral("dd.MM.yyyy hh:mm:ss");

#if defined(KAVRIX_VARIANT_AGENT)
static const QString DYNAMIC_OID = PRODUCT_OID + QStringLiteral(".4");
static const QString MAP_FILE_NAME = QStringLiteral("map.map");
static const QString UNDEFINED_PID = QStringLiteral("undefinedPID");
#endif
