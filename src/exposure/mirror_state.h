#pragma once

// What the mirrorings of one run share, and the state of one mirroring as it goes from entry to
// entry: the rooms of the exposure (the walk, the source's trust, the life of one place, the stale
// links, the catalogue's order) all work on these two.

#include "effects/effects.h"
#include "exposure/source_trust.h"
#include "exposure/target_directories.h"
#include "system/link_removed.h"
#include "system/removable_directories.h"
#include "system/run_plan.h"
#include "system/run_report.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <vector>

/// What the mirrorings of one run share: how places are read and acted on, where it is told, the
/// directories opened, and the catalogue's order, so that an application leaves alone the link of
/// a later one.
struct MirrorContext {
    /// A context for one run (or one test) that acts through `placeEffects`, removes directories
    /// by the rule of `directories` and tells `runReport`; no catalogue order, no autostart
    /// permission yet.
    MirrorContext(PlaceEffects &placeEffects, RemovableDirectories &directories,
                  RunReport &runReport, RunPlan &runPlan)
        : effects(placeEffects), removable(directories), report(runReport), plan(runPlan)
    {
    }

    PlaceEffects &effects;
    RemovableDirectories &removable;
    RunReport &report;
    /// Every place this run placed or confirmed, and why the rest of its links go.
    RunPlan &plan;
    TargetDirectories targets = {};
    /// For each linkable application's entries directory (with its "/"), its last position in
    /// the catalogue.
    QHash<QByteArray, int> lastPosition = {};
    /// The entries directories (with their "/") whose owner (the record of the directory they lie
    /// in, naming them) grants the autostart permission: decided once per run.
    QSet<QByteArray> autostartPermitted = {};
    /// The position of the application being exposed.
    int position = 0;
    /// A place decided once the exposure is over: one an application left to a later one's link
    /// (it takes the place after all, unless that application placed or confirmed it itself), or
    /// a directory alias's where a directory stands.
    struct LeftPlace {
        QByteArray sourceBase; ///< the source with its "/"
        QByteArray targetBase; ///< the target, clean, with its "/"
        QByteArray relative;   ///< the place below the target; the entry's below the source
        bool pathsClean;
        QByteArray aliasContent; ///< a directory alias's own content; empty for a file
        QByteArray aliasTarget;  ///< the directory it names, below the source
        QByteArray realBase;     ///< where the source really is, with its "/"
    };
    std::vector<LeftPlace> leftToLater = {};
    /// The aliases placed or confirmed so far: the position of each one's application, by the
    /// hash of its place. One that gives way to another application's directory is unfolded
    /// there once the exposure is over.
    QHash<std::uint64_t, int> aliasesPlaced = {};
    /// Each linkable application's entries directory (with its "/") by its position.
    std::vector<QByteArray> entriesAt = {};
    /// The aliases whose place is a directory, to be unfolded (or placed, if it goes) once the
    /// exposure is over.
    std::vector<LeftPlace> aliasesAtDirectories = {};
    /// The paths linked one by one so far for aliases unfolded: a run links at most a bounded
    /// number so, whatever the applications' aliases name.
    int unfoldedPaths = 0;
    /// The source trees' top directories, checked on the way from the applications root.
    SourceTrust sourceTrust = {};
};

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`: its clean
/// form is that path, and the kernel reads it so (no trailing "/", no ".." after a name);
/// `entryPathClean` says that path is in clean form, so that content equal to it does.
bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean);

/// True when the source `sourceBase` (with its "/") is in clean form: names below it are never
/// "." or "..", so an entry's path below it is clean exactly then.
bool isCleanSourceBase(const QByteArray &sourceBase);

/// One mirroring of a source tree: the source and target paths of the entry at hand, grown and
/// cut back per entry.
struct Mirror {
    /// A mirroring from `source` (P's, with its "/") to `target` (T's, clean, with its "/"),
    /// beneath the directory `target` names; `pathsClean` says P is clean.
    Mirror(QByteArray source, QByteArray target, bool pathsClean, MirrorContext &shared);

    /// Sets the paths to the entry `relative` below the source.
    void setEntry(const QByteArray &relative);
    /// The place below the target of the entry `relative` below the source, and back.
    QByteArray placeOf(const QByteArray &relative) const;
    QByteArray entryOf(const QByteArray &place) const;
    /// The entry's place in the open directory `dirFd` (-1: one that is not there yet), likely to
    /// hold the entry's path.
    LinkPlace place(int dirFd) const;
    /// True when `content`, read from the link at the entry's place, leads to exactly the entry:
    /// for a directory alias, is its own content.
    bool holdsTheEntry(const QByteArray &content) const;
    /// What the link at the entry's place holds: the entry's path, or a directory alias's own
    /// relative content, which resolves to what the program mirrored in the target tree.
    const QByteArray &linkContent() const { return aliasContent ? *aliasContent : entryPath; }

    QByteArray entryPath; ///< P: the source as given, "/", the entry's path below it
    QByteArray linkPath;  ///< T: the clean target, "/", the same path
    PathIndex entryBase;  ///< where the entry's path starts in entryPath
    PathIndex linkBase;   ///< and in linkPath
    bool entryPathsClean; ///< P is clean exactly when the source is
    QByteArray realBase;  ///< where the source really is, with its "/"
    PathIndex slash;      ///< where T's last "/" is, set with the paths
    /// The content of the directory alias at hand, placed as it is; null for a file.
    const QByteArray *aliasContent = nullptr;
    /// The directory it names, below the source.
    const QByteArray *aliasTarget = nullptr;
    /// The alias's place was judged once the exposure was over: a directory there stays.
    bool aliasPlaceJudged = false;
    /// For an alias unfolded at its place: the directory it names (below the source) and its
    /// place (below the target), so that an entry below the one is placed below the other.
    /// Empty for every other mirroring, whose entries lie at the same path below both.
    QByteArray unfoldedFrom;
    QByteArray unfoldedAt;
    DirectoriesBeneath &targets;
    MirrorContext &context;
};
