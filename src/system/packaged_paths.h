#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

/// The paths that installed Debian packages ship, as dpkg-query lists them: a directory of this
/// program's that a package has since taken over is the package's too, and stays; so is a link
/// of the program's shape that a package ships. A package of which only its configuration files
/// are left ships nothing.
class PackagedPaths
{
public:
    /// Only paths at or below `roots` (absolute, clean), and the paths `alone` themselves, are
    /// asked about.
    explicit PackagedPaths(QList<QByteArray> roots, QList<QByteArray> alone = {});

    /// True when a package lists `path`, or when that cannot be told (dpkg-query failed); asked
    /// for the first time, it runs dpkg-query once.
    bool contains(const QByteArray &path);
    /// Why dpkg-query could not tell, once it was asked; empty when it could.
    const QString &unknownWhy() const { return m_unknownWhy; }
    /// The package that ships `path`, as "dpkg-query -S" names it; empty when none or unknown.
    static QString packageOf(const QByteArray &path);

private:
    void load();

    QList<QByteArray> m_roots;
    QList<QByteArray> m_alone;
    bool m_loaded = false;
    bool m_unknown = false;
    QString m_unknownWhy;
    std::vector<size_t> m_hashes; // sorted; a collision can only keep a directory
};
