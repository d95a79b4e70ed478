#include "exposure/app_record.h"

#include <QJsonValue>

QString appIdentifier(const AppRecord &record)
{
    return record.value(QStringLiteral("appid")).toString();
}

bool autostartPermitted(const AppRecord &record)
{
    const QJsonObject permissions = record.value(QStringLiteral("permissions")).toObject();
    return permissions.value(QStringLiteral("autostart")).toBool(false);
}
