/*
 * Runs the shared start-up and shut-down of a settings controller against the process-wide
 * settings store: init loads the file, then lets the subclass add defaults and prepare; clear lets
 * it clean up before the store is dropped.
 */
#include "foundation/abstractsettingscontroller.h"

#include "foundation/settingsglobal.h"

#include <QDebug>

AbstractSettingsController::AbstractSettingsController(const QString &settingsName)
    : QObject(nullptr)
    , m_settingsName(settingsName)
{
    // Stopping here means every later call has a storage name.
    if (settingsName.isEmpty())
        qFatal("SettingsController: Settings name is not specified");
}

AbstractSettingsController::~AbstractSettingsController() = default;

bool AbstractSettingsController::init()
{
    // Without the store nothing is loaded and no subclass hook runs.
    if (!SettingsGlobal::instance()) {
        qCritical() << "AbstractSettingsController::init"
                    << " Can not get instance of SettingsGlobal";
        return false;
    }
    // The storage must be loaded before initDefaults checks which keys it lacks, and initImpl runs
    // last, after the defaults exist.
    registerStorage(m_settingsName);
    initDefaults();
    return initImpl();
}

void AbstractSettingsController::clear()
{
    clearImpl();
    // Unloading needs the store, so it comes before release.
    SettingsGlobal::instance()->unload(m_settingsName);
    SettingsGlobal::release();
}

void AbstractSettingsController::registerStorage(const QString &name)
{
    SettingsGlobal *store = SettingsGlobal::instance();
    // A storage that is already loaded is dropped first, so load reads the file afresh.
    if (store->isLoaded(name))
        store->unload(name);
    store->load(name);
    // Unique: init registers the stored copy and then the working copy, and a factory reset runs init
    // again; a second connection would notify the stop observers twice.
    connect(store, &SettingsGlobal::storagesModified, this, &AbstractSettingsController::onStoragesModified,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

bool AbstractSettingsController::checkLogDays()
{
    SettingsGlobal *store = SettingsGlobal::instance();
    // An existing value, whatever it is, is left alone.
    if (store->contains(QStringLiteral("days"), QStringLiteral("log"), m_settingsName))
        return false;
    return store->storeValue(1, QStringLiteral("days"), QStringLiteral("log"), m_settingsName);
}
