/*
 * Out-of-line constructor and destructor of the abstract log-saver base.
 */
#include "foundation/abstractlogsaver.h"

AbstractLogSaver::AbstractLogSaver(QObject *parent)
    : QObject(parent)
{ }

AbstractLogSaver::~AbstractLogSaver() = default;
