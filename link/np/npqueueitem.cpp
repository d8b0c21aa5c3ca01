/*
 * Stamps a new item with the current time in ms since the epoch.
 */
#include "link/np/npqueueitem.h"

NpQueueItem::NpQueueItem()
    : sendTime(QDateTime::currentMSecsSinceEpoch())
{
}
