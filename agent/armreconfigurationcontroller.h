#pragma once

#include "agent/abstractreconfigurationcontroller.h"

// The board's reconfiguration controller: on a cold start it rebuilds every station of the
// segment that has no blocks, on a warm start the whole segment when the last reconfiguration is
// old enough; a successful reconfiguration is recorded and the map saved (command 7 with 714).
class ArmReconfigurationController : public AbstractReconfigurationController
{
    Q_OBJECT
public:
    explicit ArmReconfigurationController(Clock clock = systemClock());
    ~ArmReconfigurationController() override;

protected:
    void processStartupInitialization() override;
    void processReconfigurationResult(QString error) override;
};
