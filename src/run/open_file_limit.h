#pragma once

/// Raises the soft limit of open files to the hard limit, as service managers do for themselves.
void raiseOpenFileLimit();
