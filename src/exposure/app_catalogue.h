#pragma once

#include "exposure/app_record.h"
#include "system/layout.h"

#include <QList>

/// The records of the applications root, one per listed directory whose `info` opened, in
/// listing order.
using AppCatalogue = QList<AppRecord>;

/// One directory listed in the applications root, with what its `info` gave.
struct AppListing {
    QString name;     ///< the directory's name
    bool hasRecord;   ///< its `info` opened, so it contributes a record
    AppRecord record; ///< the record; empty when the content is not a JSON object
    /// Why it gives no usable record: its `info` is missing, not a regular file, unreadable or
    /// not a JSON object; empty otherwise.
    QString problem;
};

/// Every directory of the applications root in catalogue order, each with its record or why it
/// has none; loadAppCatalogue keeps the records only.
QList<AppListing> listApplications();

/// Lists the applications root (directories and links to them, not hidden, by name ignoring
/// case) and reads each one's `info`; never fails, an unreadable root gives an empty catalogue.
AppCatalogue loadAppCatalogue();
