#include "exposure/app_catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

AppCatalogue loadAppCatalogue()
{
    AppCatalogue catalogue;
    // QDir's default sort, by name ignoring case, gives the catalogue its order.
    const QDir root(QString::fromLatin1(kApplicationsRoot));
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile info(root.absoluteFilePath(name) + QStringLiteral("/info"));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        catalogue.append(QJsonDocument::fromJson(info.readAll()).object());
    }
    return catalogue;
}
