#pragma once

#include <QString>

// Passwords and communities, kept apart from settings.xml in their own storage file (mode 0600) in the
// memory folder, with a stored copy in the flash folder. A reader gives the built-in value, which is
// used while the file holds no (or an empty) value for the key:
//
//   const QString community = Secrets::value(Secrets::SNMP_READ_COMMUNITY, QStringLiteral("public"));
//
// The file is never copied to the output folder, never put into the settings dump, and its values are
// never logged. Values live in the branch "secrets", e.g. <root><secrets><snmp-read-community>...
class Secrets
{
public:
    static const QString FILE_NAME; // "secrets.xml"
    static const QString BRANCH; // "secrets"
    static const QString SNMP_READ_COMMUNITY; // "snmp-read-community"
    static const QString SNMP_WRITE_COMMUNITY; // "snmp-write-community"
    static const QString NP_DAT_PASSWORD; // "np-dat-password"
    static const QString CONFIGS_DAT_PASSWORD; // "configs-dat-password"

    // The stored value of key, or builtIn when the storage is not set up or holds no value for it.
    // Callable from any thread.
    static QString value(const QString &key, const QString &builtIn);

    // The storage name of the secrets file; set by the board's settings controller during its init.
    static QString storageName();
    static void setStorageName(const QString &name);
};
