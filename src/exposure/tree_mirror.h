#pragma once

#include "system/directories_beneath.h"
#include "system/run_report.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

/// The target directories a run has opened, one tree per fixed directory, kept open for the
/// entries of the applications that follow.
class TargetDirectories
{
public:
    /// The tree below `root` (absolute, clean), opened on first use.
    DirectoriesBeneath &beneath(const QByteArray &root);

private:
    std::map<QByteArray, std::unique_ptr<DirectoriesBeneath>> m_trees;
};

/// Makes every file of the tree `sourceDir` (regular files and links to regular files, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path. A correct link is left untouched; a link
/// of this program's or a dangling one is replaced; anything else in the way stays, and the
/// failure is logged as "link failed". Below `targetDir` no link is followed. `sourceDir` must be
/// absolute and clean for links to be recognised next time. With a `report`, each place is
/// counted and told there; a dry run's report makes it decide only, changing nothing.
/// `targets`, when given, keeps the directories open for later calls.
void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report = nullptr,
                TargetDirectories *targets = nullptr);

/// The outcome of mirrorEntry.
struct LinkResult {
    LinkOutcome outcome;
    int error = 0;           ///< the errno, for LinkOutcome::Failed
    QByteArray blocker = {}; ///< the symbolic link in the way, when that is why it failed
};

/// Places the link for one entry: `entryPath` (P) at `linkPath` (T), both UTF-8, beneath T's
/// own directory, logging a failure. `entryPathClean` says P is in clean form, so a link holding
/// exactly P is right. With a dry run's `report`, decides what a run would do and changes nothing.
LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report = nullptr);
