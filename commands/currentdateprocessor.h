#pragma once

#include "commands/abstractresetstarttimesubject.h"
#include "commands/boardprocessor.h"

// Command 52: the board's clock. A get answers "date +%Y-%m-%d %H:%M"; a set of a text
// "yyyy-MM-dd hh:mm" runs "date -s" with it and, once the clock is set, writes the warm-start file
// and tells the reset-start-time observers. A text of another form, a failing date and one that
// does not end within its time-out are answered 2.
class CurrentDateProcessor : public BoardProcessor, public AbstractResetStartTimeSubject
{
    Q_OBJECT
public:
    explicit CurrentDateProcessor(ISettings* settings, const ProcessRunner& runner = ProcessRunner(),
                                  QObject* parent = nullptr);
    ~CurrentDateProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
