#pragma once

#include "discovery/npdescriptionfile.h"

#include <QAtomicPointer>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

class QDomNode;

// One device type of np_config.xml.
struct NpDeviceType
{
    int value = 0;
    QString name;
};

namespace np {
namespace network {

// The process-wide holder of the description archive np.dat (the index list.xml and the device
// descriptions) and of configs.dat (np_config.xml with the device types).
//
// Start-up: instance(), setBaseFolder(program folder), setSubFolder(""), the archive passwords
// from the secrets storage, init(). Afterwards any thread may ask descriptionFiles(),
// findDescription() and readDescription(). The index is read once; its records belong to the holder
// and live until it is destroyed. A description is taken out of np.dat (through ZipManager, letting
// the archive go afterwards) and parsed when it is first read; later reads get a copy of the parsed
// document while np.dat stays the same file (path, size and modification time), so loading a map
// of many stations with the same modules reads each description once.
class NpConfigHolder
{
public:
    // Used while the secrets storage holds no password (Secrets::NP_DAT_PASSWORD,
    // Secrets::CONFIGS_DAT_PASSWORD). tests/fixtures/np_dat/CMakeLists.txt reads these two lines
    // to build the test archives.
    static constexpr char BUILT_IN_NP_DAT_PASSWORD[] = "Kx7pN2qa";
    static constexpr char BUILT_IN_CONFIGS_DAT_PASSWORD[] = "Ka5!nR7-";

    static NpConfigHolder *instance();
    // Deletes the instance; the next instance() makes a new, empty holder.
    static void release();

    // Not the instance: a separate holder, e.g. for tests.
    NpConfigHolder();
    virtual ~NpConfigHolder();
    NpConfigHolder(const NpConfigHolder &) = delete;
    NpConfigHolder &operator=(const NpConfigHolder &) = delete;

    // folder = base folder + sub folder (plain concatenation); np.dat is folder + "/np.dat",
    // configs.dat is base folder + "/configs.dat". A new holder has the sub folder "/base/tarvex".
    void setBaseFolder(const QString &base);
    void setSubFolder(const QString &sub);
    QString folder() const;

    void setNpDatPassword(const QString &password);
    void setConfigsDatPassword(const QString &password);

    // Loads the index; true whatever its outcome.
    bool init();
    // Fills the index from np.dat's list.xml, once per holder.
    void loadIdentifiers();
    // A copy of the index in list.xml order; the records stay the holder's.
    QList<NpDescriptionFile *> descriptionFiles() const;
    // The first record serving this id and version, or null.
    NpDescriptionFile *findDescription(int id, int version) const;
    // The description file fileName of np.dat, parsed; a null document when it cannot be read or parsed.
    QDomDocument readDescription(const QString &fileName);

    // Appends the device types of configs.dat's np_config.xml (nothing with an empty base folder).
    void loadConfigs();
    QList<NpDeviceType> deviceTypes() const;

    // True when the record serves at least one of the ids and at least one of the versions.
    static bool descriptionMatches(
        const NpDescriptionFile *record, const QList<int> &ids, const QList<int> &versions);

private:
    class PendingLog;

    QString descriptionArchivePath() const;
    QString configArchivePath() const;
    bool openDescriptionArchive(PendingLog &log);
    void closeDescriptionArchive();
    void openConfigArchive();
    void closeConfigArchive();
    static bool readIdentifiers(NpDescriptionFile *record, const QDomNode &module);
    bool isUniqueDescription(NpDescriptionFile *record, PendingLog &log) const;
    void readIndex(const QByteArray &list, PendingLog &log);
    void readDeviceTypes(const QByteArray &config);

    // The descriptions parsed so far, by file name, and the np.dat they were read from.
    QHash<QString, QDomDocument> m_documents;
    QString m_documentsArchive;
    QList<NpDescriptionFile *> m_files;
    QList<NpDeviceType> m_deviceTypes;
    QString m_baseFolder;
    QString m_subFolder;
    QString m_folder;
    QString m_npDatPassword;
    QString m_configsDatPassword;
    // Held around every use of the archives and of the tables: discovery and MIB generation read
    // descriptions from different threads, and each read registers and removes np.dat.
    mutable QMutex m_mutex;

    static QAtomicPointer<NpConfigHolder> s_instance;
    static QMutex s_instanceMutex;
};

} // namespace network
} // namespace np
