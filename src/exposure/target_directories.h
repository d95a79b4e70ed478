#pragma once

#include "system/directories_beneath.h"

#include <QByteArray>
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
    /// A target directory of a rule, as asked for.
    struct OwnTarget {
        QByteArray realPath;        ///< resolved once
        bool meetsAppsRoot = false; ///< it or a fixed one meets the applications root
    };

    std::map<QByteArray, std::unique_ptr<DirectoriesBeneath>> m_trees;
    std::vector<QByteArray> m_realTargets;            // the fixed ones, resolved once
    bool m_appsRootMeetsATarget = false;              // one of those lies in it or above it
    std::map<QByteArray, OwnTarget> m_realOwnTargets; // the others, as asked for
};
