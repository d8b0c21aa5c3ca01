#pragma once

#include "foundation/abstractstopsubject.h"
#include "foundation/icontroller.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Start-up and shut-down frame of a settings controller: binds one settings file to the settings store,
// lets the concrete controller write its defaults and prepare its files, follows outside changes of
// the file and tells stop observers when the settings ask the program to stop.
class AbstractSettingsController : public QObject, public IController, public AbstractStopSubject
{
    Q_OBJECT
public:
    explicit AbstractSettingsController(const QString &settingsName);
    ~AbstractSettingsController() override;

    bool init() override;
    void clear() override;

public slots:
    virtual void onStoragesModified(const QStringList &storages) = 0;

protected:
    virtual void initDefaults() = 0;
    virtual bool initImpl() = 0;
    virtual void clearImpl() = 0;

    // (Re)loads the storage and follows its outside changes; calling it again for the same or another
    // storage does not connect twice.
    void registerStorage(const QString &name);
    // Writes 1 into "days" of "log" when the key is missing; true when it wrote.
    bool checkLogDays();

    QString m_settingsName;
};
