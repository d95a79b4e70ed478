#pragma once

/// Where every application has its own directory.
inline const char kApplicationsRoot[] = "/opt/apps";

/// Where autostart entries are linked when an application's permissions grant it.
inline const char kAutostartDir[] = "/etc/xdg/autostart";
