#include "system/run_plan.h"

#include "system/directories.h"
#include "system/layout.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace
{

std::uint64_t hashOf(const char *path, std::size_t size)
{
    return std::hash<std::string_view>()(std::string_view(path, size));
}

/// True when `path` or a directory above it is in `set` ("" standing for "/").
bool atOrBelowOneOf(const QSet<QByteArray> &set, const QByteArray &path)
{
    if (set.isEmpty())
        return false;
    for (PathIndex slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
        if (set.contains(QByteArray::fromRawData(path.constData(), slash)))
            return true;
    return set.contains(path);
}

/// The source path as the sets keep it: clean, "" for "/".
QByteArray keyOf(const QByteArray &sourcePath)
{
    const QByteArray clean = cleanPath(sourcePath);
    return clean == "/" ? QByteArray("") : clean;
}

/// "/opt/apps/ID/entries" for a path below such a directory; empty for any other.
QByteArray entriesDirectoryBelow(const QByteArray &path)
{
    static const QByteArray root = withTrailingSlash(kApplicationsRoot);
    static const QByteArray entries("/entries");
    if (!path.startsWith(root))
        return {};
    const PathIndex slash = path.indexOf('/', root.size());
    if (slash <= root.size() || path.mid(slash, entries.size()) != entries ||
        (path.size() > slash + entries.size() && path.at(slash + entries.size()) != '/'))
        return {};
    return path.left(slash + entries.size());
}

} // namespace

RunPlan RunPlan::unlinkingAll()
{
    RunPlan plan;
    plan.m_unlinkingAll = true;
    return plan;
}

void RunPlan::hold(const char *linkPath, std::size_t size)
{
    m_places.push_back(hashOf(linkPath, size));
}

void RunPlan::keepBelow(const QByteArray &sourcePath)
{
    m_kept.insert(keyOf(sourcePath));
}

void RunPlan::untrustedBelow(const QByteArray &sourcePath)
{
    m_untrusted.insert(keyOf(sourcePath));
}

void RunPlan::application(const QByteArray &entriesDir, ApplicationFate fate)
{
    auto known = m_applications.find(entriesDir);
    if (known == m_applications.end())
        m_applications.insert(entriesDir, fate);
    else if (fate == ApplicationFate::Linked)
        *known = fate;
}

void RunPlan::autostartGranted(const QByteArray &entriesDir)
{
    m_autostart.insert(entriesDir);
}

void RunPlan::seal()
{
    std::sort(m_places.begin(), m_places.end());
    m_places.erase(std::unique(m_places.begin(), m_places.end()), m_places.end());
}

bool RunPlan::holds(const char *linkPath, std::size_t size) const
{
    return std::binary_search(m_places.begin(), m_places.end(), hashOf(linkPath, size));
}

bool RunPlan::keeps(const QByteArray &leadsTo) const
{
    return !m_unlinkingAll && atOrBelowOneOf(m_kept, leadsTo);
}

LinkRemoved RunPlan::whyItGoes(const QByteArray &linkPath, const QByteArray &leadsTo) const
{
    if (m_unlinkingAll)
        return LinkRemoved::Unlinked;
    const QByteArray entries = entriesDirectoryBelow(leadsTo);
    const auto fate = m_applications.constFind(entries);
    if (entries.isEmpty() || fate == m_applications.constEnd())
        return atOrBelowOneOf(m_untrusted, leadsTo) ? LinkRemoved::Untrusted
                                                    : LinkRemoved::ApplicationGone;
    switch (*fate) {
    case ApplicationFate::PassedOver:
        return LinkRemoved::ApplicationPassedOver;
    case ApplicationFate::Untrusted:
        return LinkRemoved::Untrusted;
    case ApplicationFate::Linked:
        break;
    }
    if (liesBelow(linkPath, kAutostartDir) && !m_autostart.contains(entries))
        return LinkRemoved::AutostartNotGranted;
    if (atOrBelowOneOf(m_untrusted, leadsTo))
        return LinkRemoved::Untrusted;
    return LinkRemoved::NoLongerAFile;
}
