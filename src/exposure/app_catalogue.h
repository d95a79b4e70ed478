#pragma once

#include "exposure/app_record.h"
#include "system/layout.h"

#include <QList>

/// The records of the applications root, one per listed directory whose `info` opened, in
/// listing order.
using AppCatalogue = QList<AppRecord>;

/// Lists the applications root (directories and links to them, not hidden, by name ignoring
/// case) and reads each one's `info`; never fails, an unreadable root gives an empty catalogue.
AppCatalogue loadAppCatalogue();
