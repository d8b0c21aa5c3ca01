#pragma once

#include "commands/commandinterface.h"

#include <QSharedPointer>
#include <QString>

class ISettings;
class ITrapSources;

// Reads and chooses the trap source id of one kind of trap (the payload form of its traps). The id
// is stored in the settings, where the strategy reads it at every trap; only an id for which the
// strategy has a sender is taken.
class TrapCurrentSourceProcessor : public CommandInterface
{
    Q_OBJECT
public:
    TrapCurrentSourceProcessor(ISettings* settings, const QString& key, ProcessorCommand command,
                               QObject* parent = nullptr);
    ~TrapCurrentSourceProcessor() override;

    void setStrategy(const QSharedPointer<ITrapSources>& strategy);

    // The stored id; 0 without settings, when missing or not a number.
    int currentSource() const;
    // Stores and saves the id; false without settings or strategy, when the strategy has no sender
    // for it, or when the settings file cannot hold it (the stored id stays).
    bool setCurrentSource(int id);

    CommandResult get(const QVariant& request, QVariant& result) override;
    // A value that is no number counts as 0; the same id as stored is answered 0 without a write.
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    ISettings* m_settings;
    QSharedPointer<ITrapSources> m_strategy;
    QString m_key;
    ProcessorCommand m_command;
};
