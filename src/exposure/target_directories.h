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
    std::map<QByteArray, std::unique_ptr<DirectoriesBeneath>> m_trees;
    std::vector<QByteArray> m_realTargets;             // the fixed ones, resolved once
    std::map<QByteArray, QByteArray> m_realOwnTargets; // the others, as asked for
};
