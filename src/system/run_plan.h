#pragma once

// What this run decided: the places its exposure placed or confirmed, and enough of why anything
// else of the program's own is not among them to say so. After the exposure, a link of the
// program's own that the plan does not hold goes; one whose way met a fault that may pass (an
// unreadable info or directory) stays. Places are kept as hashes of their paths: a few bytes each
// however many a theme holds; two paths that share a hash only keep a link.

#include "system/link_removed.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <vector>

/// What became of an application's entries in this run, for the reason its other links go.
enum class ApplicationFate {
    Linked,     ///< the link plan was applied to its entries
    PassedOver, ///< its info does not let it be linked
    Untrusted,  ///< a user other than root can change its info or the way to it
};

/// The hash a place is kept by: a few bytes however long its path.
std::uint64_t placeHash(const char *path, std::size_t size);
inline std::uint64_t placeHash(const QByteArray &path)
{
    return placeHash(path.constData(), size_t(path.size()));
}

class RunPlan
{
public:
    /// The plan of a run that takes every link of the program's away: it holds nothing.
    static RunPlan unlinkingAll();

    /// The place `linkPath` (absolute, clean) was placed or confirmed, whatever became of it.
    void hold(const char *linkPath, std::size_t size);
    void hold(const QByteArray &linkPath) { hold(linkPath.constData(), size_t(linkPath.size())); }
    /// A fault that may pass met `sourcePath` (absolute, clean): the links leading at or below it
    /// stay, as long as the way to what they lead to is trusted.
    void keepBelow(const QByteArray &sourcePath);
    /// A user other than root can change `sourcePath`, or the way to it: the links into it go as
    /// not trusted.
    void untrustedBelow(const QByteArray &sourcePath);
    /// What became of the entries directory `entriesDir` ("/opt/apps/ID/entries"); a later fate
    /// of the same entries does not undo Linked.
    void application(const QByteArray &entriesDir, ApplicationFate fate);
    /// The entries directory `entriesDir`'s owner grants the autostart permission.
    void autostartGranted(const QByteArray &entriesDir);
    /// Ends the exposure's additions; asked only after it. What is held later (the places settled
    /// once every application is exposed) is asked at once, and sorted in at the next seal.
    void seal();

    /// True when the plan holds the place `linkPath` (absolute, clean).
    bool holds(const char *linkPath, std::size_t size) const;
    bool holds(const QByteArray &linkPath) const
    {
        return holds(linkPath.constData(), size_t(linkPath.size()));
    }
    /// True when a link leading to `leadsTo` (absolute, clean) stays for a fault that may pass.
    bool keeps(const QByteArray &leadsTo) const;
    /// Why a link of the program's own at `linkPath`, leading to `leadsTo` (clean), that the plan
    /// does not hold, goes.
    LinkRemoved whyItGoes(const QByteArray &linkPath, const QByteArray &leadsTo) const;
    /// True when a directory alias of the program's own that the plan does not hold stays: a
    /// fault that may pass kept a tree from being read this run, and an alias names no
    /// application to tell whether it was that one's.
    bool keepsAliases() const { return !m_unlinkingAll && !m_kept.isEmpty(); }
    /// Why such an alias goes.
    LinkRemoved whyAnAliasGoes() const
    {
        return m_unlinkingAll ? LinkRemoved::Unlinked : LinkRemoved::AliasNoLongerPlaced;
    }

private:
    bool m_unlinkingAll = false;
    std::vector<std::uint64_t> m_places; // sorted once sealed
    bool m_sealed = false;
    QSet<std::uint64_t> m_late; // held since the seal: the last places a run settles, few
    QSet<QByteArray> m_kept;    // clean source paths, "" for "/"
    QSet<QByteArray> m_untrusted;
    QHash<QByteArray, ApplicationFate> m_applications; // by entries directory, with its "/"
    QSet<QByteArray> m_autostart;                      // the same
};
