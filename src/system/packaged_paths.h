#pragma once

#include <QByteArray>
#include <QList>
#include <vector>

/// The paths that installed Debian packages ship, as dpkg-query lists them: a directory of this
/// program's that a package has since taken over is the package's too, and stays.
class PackagedPaths
{
public:
    /// Only paths at or below `roots` (absolute, clean), and the paths `alone` themselves, are
    /// asked about.
    explicit PackagedPaths(QList<QByteArray> roots, QList<QByteArray> alone = {});

    /// True when a package lists `path`, or when that cannot be told (dpkg-query failed); asked
    /// for the first time, it runs dpkg-query once.
    bool contains(const QByteArray &path);

private:
    void load();

    QList<QByteArray> m_roots;
    QList<QByteArray> m_alone;
    bool m_loaded = false;
    bool m_unknown = false;
    std::vector<size_t> m_hashes; // sorted; a collision can only keep a directory
};
