/*
 * Carries out each change at once and records none: a later read sees it because the system
 * already has it. One object serves as both the run and its places, so what places() returns is
 * valid only while that object lives.
 */
#pragma once

#include "effects/effects.h"
#include "effects/tellers.h"

/// The one line logged per real run, between linking and the cache refresh.
inline const char kBannerLine[] =
    "entrylinker: application entries linked, refreshing system caches";

/// The effects of a real run: every read is of the system, every change is made.
class SystemEffects : public Effects, public PlaceEffects
{
public:
    PlaceEffects &places() override { return *this; }
    Teller &teller() override { return m_teller; }
    // Null when not root; a lock that could not be had is reported and still returned.
    std::unique_ptr<RunLock> takeTurn(RunReport &report) override;
    // Refreshes the caches even when `linked` is false, after the summary.
    void end(RunReport &report, bool linked) override;

    bool list(int fd, const QByteArray &path, ListedEntries &entries) override;
    UniqueFd openSubdirectory(int dirFd, const char *name, const QByteArray &path) override;
    DirectoriesBeneath::Opened openDirectory(DirectoriesBeneath &tree, const QByteArray &path,
                                             PathIndex length) override;
    PlaceLook look(const LinkPlace &place) override;
    bool dangling(const LinkPlace &place) override;
    bool leadsToTheSameFile(const LinkPlace &place, const QByteArray &entryPath) override;
    bool leadsToADirectory(const LinkPlace &place) override;
    bool marked(const LinkPlace &place) override;
    // Marks the link after making it: a run killed in between leaves it unmarked.
    int makeLink(const LinkPlace &place, const QByteArray &content) override;
    Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                            const PlacePredicate &ours) override;
    Removal removeLink(const LinkPlace &place, const PlacePredicate &ours) override;
    Removal settleStagingName(const LinkPlace &place, const PlacePredicate &ours) override;
    int removeEmptyDirectory(const LinkPlace &place) override;

private:
    OperatorLog m_teller;
};
