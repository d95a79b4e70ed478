/*
 * Picks out of an `info` object the values linking depends on; a missing or wrongly typed one
 * reads as empty or false, not as an error.
 */
#include "exposure/app_record.h"

#include <QJsonValue>

QString appIdentifier(const AppRecord &record)
{
    return record.value(QStringLiteral("appid")).toString();
}

AppRecord partReadForLinking(const AppRecord &record)
{
    AppRecord part;
    const QString appid = QStringLiteral("appid");
    const QString permissions = QStringLiteral("permissions");
    const QString autostart = QStringLiteral("autostart");
    if (record.contains(appid))
        part.insert(appid, record.value(appid));
    // With `permissions` set to 5, toObject() gives an empty object and the lookup is undefined,
    // so the key is left out.
    const QJsonValue granted = record.value(permissions).toObject().value(autostart);
    if (!granted.isUndefined())
        part.insert(permissions, QJsonObject{{autostart, granted}});
    return part;
}

bool autostartPermitted(const AppRecord &record)
{
    const QJsonObject permissions = record.value(QStringLiteral("permissions")).toObject();
    // Nothing is converted: the text "true" or the number 1 gives false.
    return permissions.value(QStringLiteral("autostart")).toBool(false);
}
