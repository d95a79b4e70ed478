#pragma once

#include <QJsonObject>
#include <QString>

/// One application's `info` file: its top-level JSON object, held whole; empty when the file's
/// content is not a JSON object.
using AppRecord = QJsonObject;

/// The record's `appid` when it is a JSON string; the empty text for anything else.
QString appIdentifier(const AppRecord &record);

/// True only when `permissions` is an object whose `autostart` is the JSON literal true.
bool autostartPermitted(const AppRecord &record);

/// The record cut down to what linking reads, `appid` and `permissions`.`autostart` as they
/// stand, so that appIdentifier and autostartPermitted answer as for the whole record.
AppRecord partReadForLinking(const AppRecord &record);
