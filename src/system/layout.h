#pragma once

#include "system/host_triplet.h"

#include <QString>
#include <QStringList>
#include <array>

// The system's layout: where applications live, where their entries are linked, and which
// directories are swept of dangling links. Both lists are here so they can be read side by side.

/// Where every application has its own directory.
inline const char kApplicationsRoot[] = "/opt/apps";

/// The lock that real runs take turns on, and their note of unfinished places; only root may
/// open it.
inline const char kRunLockPath[] = "/run/entrylinker.lock";

/// Beside the lock: how often the last real run's cache tools complained, for a dry run to tell.
inline const char kRefreshComplaintsPath[] = "/run/entrylinker.complaints";

/// Where autostart entries are linked when an application's permissions grant it.
inline const char kAutostartDir[] = "/etc/xdg/autostart";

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
//
// The sweep list below differs from these targets on purpose: it sweeps only mime/packages of
// /usr/share/mime and only polkit-1/actions of /usr/share/polkit-1, and never /usr/share/GConf;
// it also has an order of its own.
inline constexpr std::array<LinkRule, 15> kLinkPlan{{
    {"autostart", kAutostartDir, LinkCondition::AutostartPermitted},
    {"applications", "/usr/share/applications", LinkCondition::Always},
    {"icons", "/usr/share/icons", LinkCondition::Always},
    {"mime", "/usr/share/mime", LinkCondition::Always},
    {"glib-2.0", "/usr/share/glib-2.0", LinkCondition::Always},
    {"services", "/usr/share/dbus-1/services", LinkCondition::Always},
    {"GConf", "/usr/share/GConf", LinkCondition::Always},
    {"help", "/usr/share/help", LinkCondition::Always},
    {"locale", "/usr/share/locale", LinkCondition::Always},
    {"fcitx", "/usr/share/fcitx", LinkCondition::Always},
    {"polkit", "/usr/share/polkit-1", LinkCondition::Always},
    {"fonts/conf", "/etc/fonts/conf.d", LinkCondition::Always},
    {"fonts/files", "/usr/share/fonts", LinkCondition::Always},
    {"plugins/fcitx", nullptr, LinkCondition::PluginsPresent},
    {"plugins/browser", "/usr/lib/mozilla/plugins", LinkCondition::PluginsPresent},
}};

/// One entry of the sweep list: a sub-path of /usr/share, a fixed path, or (both null) the
/// multiarch input-method directory.
struct SweepEntry {
    const char *shareSubPath;
    const char *fixedPath;
};

/// The fourteen swept directories, in sweep order.
inline constexpr std::array<SweepEntry, 14> kSweepList{{
    {"applications", nullptr},
    {"icons", nullptr},
    {"mime/packages", nullptr},
    {"glib-2.0", nullptr},
    {"dbus-1/services", nullptr},
    {nullptr, kAutostartDir},
    {"fcitx", nullptr},
    {"help", nullptr},
    {"locale", nullptr},
    {nullptr, nullptr},
    {nullptr, "/usr/lib/mozilla/plugins"},
    {"polkit-1/actions", nullptr},
    {"fonts", nullptr},
    {nullptr, "/etc/fonts/conf.d"},
}};

/// The sweep list's directories as texts, with `triplet` for the multiarch one; then those of
/// `plugins` (every plug-in directory there is, as pluginDirectoriesThereAre gives them) that are
/// not that one, where an earlier run may have linked under another triplet.
QStringList sweepDirectories(const HostTriplet &triplet, const QStringList &plugins);

/// Every input-method plug-in directory there is, whatever the triplet: /usr/lib/fcitx, then
/// /usr/lib/X/fcitx for each directory X of /usr/lib, in name order; only directories, never
/// reached through a link.
QStringList pluginDirectoriesThereAre();

/// True when a file named `name` is one the cache refresh writes (an icon theme's cache, the
/// compiled schemas, the desktop entries' and the MIME database's caches): never linked from an
/// application, so that no tool writes through a link of the program's into /opt/apps.
bool isWrittenByTheRefresh(const char *name);

/// True for a text that names exactly one entry of a directory: not empty, not "." or "..",
/// without "/" or NUL. Outside text (an appid, the compiler's answer) is used in a path only so.
bool isPlainPathComponent(const QString &text);

/// The input-method directory under the host's multiarch library directory:
/// "/usr/lib/" + triplet + "/fcitx"; a triplet that is not one plain path component is left
/// out, giving "/usr/lib//fcitx".
QString multiarchFcitxDir(const HostTriplet &triplet);

/// The target directory of `rule`, clean, with `triplet` for the multiarch one.
QByteArray targetDirOf(const LinkRule &rule, const HostTriplet &triplet);
