#pragma once

#include "foundation/message.h"

#include <QObject>

// Base of every log saver: receives the log system's records in its own thread.
class AbstractLogSaver : public QObject
{
    Q_OBJECT
public:
    explicit AbstractLogSaver(QObject *parent = nullptr);
    ~AbstractLogSaver() override;

public slots:
    virtual void appendMessage(const Message &message) = 0;
};
