#pragma once

#include "system/effects.h"
#include "system/run_report.h"

#include <QHash>
#include <QSet>

/// The effects of a dry run: nothing is changed; what a real run would change is recorded over
/// the system as it is, so that every later decision of the preview sees it as the run would, and
/// the report tells it.
class PreviewEffects : public Effects, public PlaceEffects
{
public:
    /// A preview telling `report` what it would sweep and refresh.
    explicit PreviewEffects(RunReport &report) : m_report(report) {}

    PlaceEffects &places() override { return *this; }
    CommandEnd sweep(const QString &directory) override;
    void refresh() override;

    DirectoriesBeneath::Opened openDirectory(DirectoriesBeneath &tree, const QByteArray &path,
                                             PathIndex length) override;
    PlaceLook look(const LinkPlace &place) override;
    bool dangling(const LinkPlace &place) override;
    int makeLink(const LinkPlace &place, const QByteArray &content) override;
    Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                            const PlacePredicate &ours) override;
    int removeLink(const LinkPlace &place, const PlacePredicate &ours) override;
    int settleStagingName(const LinkPlace &place, const PlacePredicate &ours) override;
    int removeEmptyDirectory(const LinkPlace &place) override;
    bool removedByNow(const QByteArray &path) override;
    bool gainsEntries(const QByteArray &path) override;

private:
    /// What the run would have made of a path by now.
    struct Change {
        enum Kind { Removed, Link, Directory } kind;
        QByteArray content; ///< for a link
    };

    int predictedWriteError(const LinkPlace &place, bool creating) const;
    void removeIfItsDirectoryAllows(int dirFd, const QByteArray &path);
    void recordDirectoriesOf(const LinkPlace &place);
    void record(const QByteArray &path, const Change &change);
    int recordRemoval(const LinkPlace &place);

    RunReport &m_report;
    QHash<QByteArray, Change> m_changes; // by absolute path
    QSet<QByteArray> m_filled;           // the directories that a link or directory is recorded in
    int m_nearest = -1; // the deepest existing directory on the way to the last one not yet made
};
