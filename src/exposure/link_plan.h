#pragma once

#include "exposure/app_catalogue.h"
#include "exposure/mirror_state.h"

/// Applies the link plan to one linkable application, as its listing decided: mirrors each
/// sub-tree whose condition holds. Without the autostart permission, as decided once for its
/// entries (`context.autostartPermitted`), the links a permission since taken back left behind are
/// to go: a withdrawal is added. `context` is shared from one application to the next.
void exposeListing(const AppListing &listing, MirrorContext &context);
