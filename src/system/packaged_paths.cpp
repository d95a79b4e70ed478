// What dpkg says its packages ship, asked only when a directory is about to be removed.
//
// One "dpkg-query -W -f '${db:Status-Status}\n${db-fsys:Files}'" lists every path of every
// package dpkg knows, each package's after its state (a few megabytes of text, a tenth of a second
// on a desktop); it runs at most once per run, and only in a run that has an empty directory of its
// own to remove, or an unmarked link of its shape to remove or replace. The listing is read one
// line at a time as it comes, so that memory never holds it whole; only the paths below the target
// directories, and the directories above them, are kept, as hashes. When dpkg-query fails,
// nothing is removed: a directory whose owner cannot be told stays.

#include "system/packaged_paths.h"

#include "system/directories.h"
#include "system/shell_command.h"
#include "system/shell_quote.h"

#include <QProcess>
#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>

namespace
{

size_t hashOf(std::string_view path)
{
    return std::hash<std::string_view>()(path);
}

} // namespace

PackagedPaths::PackagedPaths(QList<QByteArray> roots, QList<QByteArray> alone)
    : m_roots(std::move(roots)), m_alone(std::move(alone))
{
}

bool PackagedPaths::contains(const QByteArray &path)
{
    if (!m_loaded)
        load();
    if (m_unknown)
        return true;
    return std::binary_search(m_hashes.begin(), m_hashes.end(),
                              hashOf(std::string_view(path.constData(), size_t(path.size()))));
}

void PackagedPaths::load()
{
    m_loaded = true;
    // One path per line, each after a blank; a line without one is the state of the package
    // whose paths follow.
    bool shipped = true;
    const auto line = [&](const QByteArray &record) {
        const std::string_view text(record.constData(), size_t(record.size()));
        const size_t start = std::min(text.find_first_not_of(' '), text.size());
        const std::string_view path = text.substr(start);
        if (start == 0) {
            shipped = path != "config-files" && path != "not-installed";
            return;
        }
        if (!shipped)
            return;
        const bool below = std::any_of(m_roots.begin(), m_roots.end(), [&](const QByteArray &root) {
            const std::string_view prefix(root.constData(), size_t(root.size()));
            return path.substr(0, prefix.size()) == prefix &&
                   (path.size() == prefix.size() || path[prefix.size()] == '/');
        });
        if (below || std::any_of(m_alone.begin(), m_alone.end(), [&](const QByteArray &alone) {
                return path == std::string_view(alone.constData(), size_t(alone.size()));
            }))
            m_hashes.push_back(hashOf(path));
    };
    // A line of more than PATH_MAX bytes, its blank included, holds no path the kernel takes
    // (PATH_MAX counts a path's closing NUL): none is asked about, so it is skipped unheld. A
    // last line without its break counts: the status tells whether dpkg-query finished it.
    const CommandExit query = runShellCommandReading(
        QStringLiteral("dpkg-query -W -f '${db:Status-Status}\\n${db-fsys:Files}'"), line,
        RecordCut{'\n', PATH_MAX, true});
    if (query.status != 0)
        m_hashes = {};
    if (query.status == 127) // no dpkg: no package ships anything
        return;
    if (query.status != 0) {
        m_unknown = true;
        const bool finished =
            query.end != CommandEnd::TimedOut && query.end != CommandEnd::NotStarted;
        m_unknownWhy = !finished ? QStringLiteral("dpkg-query did not finish")
                                 : QStringLiteral("dpkg-query ended with %1").arg(query.status);
        return;
    }
    std::sort(m_hashes.begin(), m_hashes.end());
}

QString PackagedPaths::packageOf(const QByteArray &path)
{
    QProcess query;
    startShellCommand(query, QStringLiteral("dpkg-query -S ") +
                                 shellQuoted(QString::fromUtf8(path)) +
                                 QStringLiteral(" 2>/dev/null"));
    query.closeWriteChannel();
    if (!query.waitForFinished(kShellCommandTimeoutMs))
        return {};
    // "PACKAGE[, PACKAGE...]: PATH", after a line for each diversion of it, if any.
    for (const QByteArray &line : query.readAllStandardOutput().split('\n')) {
        if (line.startsWith("diversion by "))
            continue;
        const PathIndex colon = line.indexOf(": ");
        return colon > 0 ? QString::fromUtf8(line.left(colon)) : QString();
    }
    return {};
}
