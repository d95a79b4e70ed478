#pragma once

// Mirroring a source tree into a target directory by symbolic links, and what the exposure phase
// shares between the applications it mirrors.

#include "exposure/source_roots.h"
#include "system/directories_beneath.h"
#include "system/effects.h"
#include "system/removable_directories.h"
#include "system/run_report.h"
#include "system/withdrawal.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <vector>

/// The target directories a run has opened, one tree per fixed directory, kept open for the
/// entries of the applications that follow.
class TargetDirectories
{
public:
    /// The tree below `root` (absolute, clean), opened on first use.
    DirectoriesBeneath &beneath(const QByteArray &root);
    /// True when `realPath` (links resolved) and `targetDir` or one of the link plan's fixed
    /// target directories lie one within the other.
    bool overlapsATarget(const QByteArray &realPath, const QByteArray &targetDir);

private:
    std::map<QByteArray, std::unique_ptr<DirectoriesBeneath>> m_trees;
    std::vector<QByteArray> m_realTargets;             // the fixed ones, resolved once
    std::map<QByteArray, QByteArray> m_realOwnTargets; // the others, as asked for
};

/// What the mirrorings of one run share: how places are acted on, the directories opened, and
/// the catalogue's order, so that an application leaves alone the link of a later one.
struct MirrorContext {
    PlaceEffects &effects;
    TargetDirectories targets;
    /// For each linkable application's entries directory (with its "/"), its last position in
    /// the catalogue.
    QHash<QByteArray, int> lastPosition;
    /// The entries directories (with their "/") whose owner (the record of the directory they lie
    /// in, naming them) grants the autostart permission.
    QSet<QByteArray> autostartPermitted;
    /// The position of the application being exposed.
    int position = 0;
    /// The source trees' top directories, checked on the way from the applications root.
    SourceRoots sources = {};
    /// The source trees that others can change, whose links go once the exposure is over.
    std::vector<Withdrawal> withdrawals = {};
    /// Whether an empty directory of this program's may go, for the run; none: asked afresh.
    RemovableDirectories *removable = nullptr;
};

/// Makes every file of the tree `sourceDir` (regular files and links to regular files, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path. A correct link is left untouched; a link
/// of this program's or a dangling one is replaced; anything else in the way stays, and the
/// failure is logged as "link failed". Below `targetDir` no link is followed. `sourceDir` must be
/// absolute and clean for links to be recognised next time. Only what no user other than root can
/// change is linked (the file, and the directories and links on the way from the applications
/// root); for what others can change, one line, and this program's links for it are removed (for
/// a directory, from the target side once the exposure is over: see MirrorContext::withdrawals).
/// With a `report`, each place is counted and told there; `context`, when given, says how places
/// are acted on (else directly) and keeps the directories open for later calls.
void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report = nullptr,
                MirrorContext *context = nullptr);

/// The outcome of mirrorEntry.
struct LinkResult {
    LinkOutcome outcome;
    int error = 0;           ///< the errno, for LinkOutcome::Failed
    QByteArray blocker = {}; ///< the symbolic link in the way, when that is why it failed
};

/// Places the link for one entry: `entryPath` (P) at `linkPath` (T), both UTF-8, beneath T's
/// own directory, logging a failure. `entryPathClean` says P is in clean form, so a link holding
/// exactly P is right.
LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report = nullptr);
