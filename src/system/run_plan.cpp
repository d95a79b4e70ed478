/*
 * Collects what a run decides about link places and source trees, then answers whether a link is
 * held, whether it stays for a passing fault, and why it goes otherwise. The additions fill a
 * vector of hashes and several path-keyed containers. seal() must come between them and holds(),
 * whose binary search needs the vector sorted. whyItGoes() does not ask holds() or keeps() itself,
 * so its answer has meaning only for a link that both have turned down.
 */
#include "system/run_plan.h"

#include "system/directories.h"
#include "system/layout.h"
#include "system/ownership.h"

#include <algorithm>
#include <functional>
#include <string_view>

std::uint64_t placeHash(const char *path, std::size_t size)
{
    return std::hash<std::string_view>()(std::string_view(path, size));
}

namespace
{

/// True when `path` or a directory above it is in `set` ("" standing for "/").
bool atOrBelowOneOf(const QSet<QByteArray> &set, const QByteArray &path)
{
    if (set.isEmpty())
        return false;
    // For "/a/b" this looks up "", then "/a", and the last line looks up "/a/b" itself; "/a/bc"
    // never matches "/a/b", as cuts fall only at slashes. The raw-data key borrows the path's
    // bytes, so it may serve for a lookup but must not be stored.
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

} // namespace

RunPlan RunPlan::unlinkingAll()
{
    RunPlan plan;
    plan.m_unlinkingAll = true;
    return plan;
}

void RunPlan::hold(const char *linkPath, std::size_t size)
{
    // Appending to the vector once it is sealed would break its order, so later hashes go to the
    // set, which holds() asks as well.
    if (!m_sealed)
        m_places.push_back(placeHash(linkPath, size));
    else
        m_late.insert(placeHash(linkPath, size));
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
    const QByteArray key = withTrailingSlash(entriesDir);
    auto known = m_applications.find(key);
    // Without Linked the first fate stays: PassedOver followed by Untrusted remains PassedOver.
    if (known == m_applications.end())
        m_applications.insert(key, fate);
    else if (fate == ApplicationFate::Linked)
        *known = fate;
}

void RunPlan::autostartGranted(const QByteArray &entriesDir)
{
    m_autostart.insert(withTrailingSlash(entriesDir));
}

void RunPlan::seal()
{
    // Sealed again, the places are sorted already: only the few held since are sorted, and
    // merged in.
    const auto sorted = std::ptrdiff_t(m_sealed ? m_places.size() : 0);
    // With 3, 7, 9 sealed and 5, 7 late, the tail from index 3 is sorted and merged to 3, 5, 7, 7,
    // 9, and unique() then drops the second 7, which it can do only because equal hashes are
    // adjacent.
    m_places.insert(m_places.end(), m_late.cbegin(), m_late.cend());
    m_late.clear();
    std::sort(m_places.begin() + sorted, m_places.end());
    std::inplace_merge(m_places.begin(), m_places.begin() + sorted, m_places.end());
    m_places.erase(std::unique(m_places.begin(), m_places.end()), m_places.end());
    m_sealed = true;
}

bool RunPlan::holds(const char *linkPath, std::size_t size) const
{
    const std::uint64_t hash = placeHash(linkPath, size);
    return std::binary_search(m_places.begin(), m_places.end(), hash) || m_late.contains(hash);
}

bool RunPlan::keeps(const QByteArray &leadsTo) const
{
    return !m_unlinkingAll && atOrBelowOneOf(m_kept, leadsTo);
}

LinkRemoved RunPlan::whyItGoes(const QByteArray &linkPath, const QByteArray &leadsTo) const
{
    if (m_unlinkingAll)
        return LinkRemoved::Unlinked;
    const QByteArray entries = entriesDirectoryOf(leadsTo, linkPath); // with its "/"
    const auto fate = m_applications.constFind(entries);
    // With no fate recorded for the entries, only the untrusted paths can tell a distrusted source
    // from an application that is gone.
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
    // Asked before the untrusted paths, so an autostart link that fails both tests is reported as
    // lacking the permission.
    if (liesBelow(linkPath, kAutostartDir) && !m_autostart.contains(entries))
        return LinkRemoved::AutostartNotGranted;
    if (atOrBelowOneOf(m_untrusted, leadsTo))
        return LinkRemoved::Untrusted;
    return LinkRemoved::NoLongerAFile;
}
