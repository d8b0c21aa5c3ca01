#pragma once

#include "foundation/abstractsettingscontroller.h"
#include "foundation/iarmsettings.h"

#include <QList>

class IMapStore;

// The settings controller of the board: the keys of the agent's settings file with their defaults, the
// working copies in the memory folder, the warm-start and map-marker files, the small board files, the
// copies back to flash and out to the operator, the settings dump and the reset to factory settings.
// Folders are given to the constructor; the board uses the defaults below.
class ArmSettingsController : public AbstractSettingsController, public IArmSettings
{
    Q_OBJECT
public:
    static const QString BOARD_OUTPUT_FOLDER; // "/home/ftp"
    static const QString BOARD_MEMORY_FOLDER; // "/home/kavrixagent"
    static const QString BOARD_DUMP_FOLDER; // "/mnt/mtd1/kavrixagent"

    ArmSettingsController(const QString &settingsName, const QString &outputFolder,
        const QString &flashFolder, const QString &memoryFolder = BOARD_MEMORY_FOLDER,
        const QString &dumpFolder = BOARD_DUMP_FOLDER);
    ~ArmSettingsController() override;

    // The map manager, reached by saveMapToFlash; set by the agent core before the map is used.
    void setMapStore(IMapStore *store);

    bool trapAddress(int index, QString &text);
    quint16 snmpPort();
    // The SNMP port stored in the settings storage: 161 when it is missing, not a positive number,
    // or its low 16 bits are 0; otherwise those low 16 bits.
    static quint16 snmpPort(const QString &settingsName);
    // Both store the value at once; false when the file cannot hold it (it keeps the former value).
    bool setSnmpPort(int port);
    bool setNetworkSegment(const QString &text);
    void networkSegmentStations(QList<quint8> &stations);
    QString secretsName() const;

    // ISettings
    QString settingsName() const override;
    QDateTime createMapMarkerFile() override;
    bool mapMarkerExists() override;
    bool removeMapMarker() override;
    bool readIp(QString &text) override;
    bool writeIp(const QString &text) override;
    void trapAddresses(QStringList &addresses) override;
    bool saveConfigurationToFlash() override;

    // IArmSettings
    bool isColdStart() const override;
    QString outputFolder() const override;
    QString flashFolder() const override;
    QString memoryFolder() const override;
    void lightDumpSettings() override;
    QDateTime createFirstWarmFile() override;
    void resetToFactorySettings() override;
    bool saveMapToFlash() override;
    bool readNtpServers(QString &text) override;
    bool writeNtpServers(const QString &text) override;
    void copyMapToOutput() override;
    void copySettingsToOutput() override;
    bool readNetmask(QString &text) override;
    bool writeNetmask(const QString &text) override;
    bool readGateway(QString &text) override;
    bool writeGateway(const QString &text) override;

public slots:
    void onStoragesModified(const QStringList &storages) override;

protected:
    void initDefaults() override;
    bool initImpl() override;
    void clearImpl() override;

private:
    void removeSaveLeftovers() const;
    bool initConfigFiles();
    bool copyFlash2MemorySettings();
    void initSecrets();
    bool warmStartFileExists();
    void removeWarmStartFile();
    void removeAllSettingsFiles();
    void removeAllMapFiles();
    void removeSecretsFiles();
    bool copySecretsTo(const QString &target, const QString &source);
    // Writes the board file of the memory folder; false, logged under who with the reason, when it
    // could not be written (it then keeps its former content).
    bool writeBoardFile(const QString &name, const QString &text, const QString &who);
    // Copies the working copy over the stored one when they differ; false, logged under who, when
    // the stored copy could not be written (it then stays as it was).
    static bool copyToFlash(const QString &working, const QString &stored, const QString &who);
    QString memoryPath(const QString &name) const;
    QString flashPath(const QString &name) const;
    QString boardFilePath(const QString &name) const;
    QDateTime writeTimeFile(const QString &name, const QString &who);

    QString m_outputFolder;
    QString m_flashFolder;
    QString m_memoryFolder;
    QString m_dumpFolder;
    bool m_coldStart = false;
    bool m_leftoversRemoved = false;
    IMapStore *m_mapStore = nullptr;
};
