#pragma once

#include "exposure/app_record.h"

#include <QString>
#include <array>

/// When a rule of the link plan applies.
enum class LinkCondition {
    Always,
    AutostartPermitted, ///< the record's permissions grant autostart
    PluginsPresent,     ///< the entries directory holds a "plugins" directory
};

/// One row of the link plan: a sub-tree of the entries directory and where it is mirrored.
struct LinkRule {
    const char *sourceSubPath;
    /// The target directory; null for the multiarch input-method directory, which depends on
    /// the host triplet.
    const char *targetDir;
    LinkCondition condition;
};

/// The fifteen rules, in the order they are applied.
const std::array<LinkRule, 15> &linkPlan();

/// True for an identifier that names one directory under the applications root: not empty,
/// not "." or "..", without "/" or NUL.
bool isAcceptedAppIdentifier(const QString &identifier);

/// Applies the link plan to one application: mirrors each sub-tree whose condition holds.
void exposeApplication(const AppRecord &record);
