#pragma once

#include "effects/effects.h"
#include "effects/tellers.h"

#include <QHash>
#include <QSet>

/// The effects of a dry run: nothing is changed. What a real run would change is recorded over
/// the system as it is, and every read answers from the system as the run would have left it by
/// then, so that each later decision of the preview is the run's own; the report tells it.
class PreviewEffects : public Effects, public PlaceEffects
{
public:
    /// `check`: the lines begin with the check's status.
    explicit PreviewEffects(bool check) : m_teller(check) {}

    PlaceEffects &places() override { return *this; }
    Teller &teller() override { return m_teller; }
    std::unique_ptr<RunLock> takeTurn(RunReport &) override { return nullptr; }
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
    int makeLink(const LinkPlace &place, const QByteArray &content) override;
    Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                            const PlacePredicate &ours) override;
    Removal removeLink(const LinkPlace &place, const PlacePredicate &ours) override;
    Removal settleStagingName(const LinkPlace &place, const PlacePredicate &ours) override;
    int removeEmptyDirectory(const LinkPlace &place) override;

private:
    /// What the run would have made of a path by now.
    struct Change {
        enum Kind { Removed, Link, Directory } kind;
        QByteArray content; ///< for a link
    };

    int follow(const QByteArray &path, QByteArray &end) const;
    int predictedWriteError(const LinkPlace &place, bool creating) const;
    void recordDirectoriesOf(const LinkPlace &place);
    void record(const QByteArray &path, const Change &change);
    int recordRemoval(const LinkPlace &place);

    PreviewLines m_teller;
    QHash<QByteArray, Change> m_changes; // by absolute path
    QHash<QByteArray, QSet<QByteArray>>
        m_gained;       // names a link or directory is recorded at, by directory
    int m_nearest = -1; // the deepest existing directory on the way to the last one not yet made
};
