#pragma once

#include "exposure/app_record.h"
#include "system/layout.h"
#include "system/trust.h"

#include <QList>

/// The most of an `info` that is read; a larger one is passed over. An appid and a permission
/// need a few bytes, and what is read is held for the whole exposure.
constexpr qint64 kMaxInfoBytes = 1024 * 1024;

/// The records of the applications root, one per listed directory whose `info` opened, in
/// listing order.
using AppCatalogue = QList<AppRecord>;

/// What becomes of a directory listed in the applications root.
enum class ListingVerdict {
    Linkable,   ///< its entries are linked: `entriesDir`
    PassedOver, ///< its `info` does not let it be linked: `problem` says why
    Untrusted,  ///< a user other than root can change its `info` or the way to it: `untrusted`
};

/// One directory listed in the applications root, with what its `info` gave and what becomes of
/// it.
struct AppListing {
    QString name;                                        ///< the directory's name
    ListingVerdict verdict = ListingVerdict::PassedOver; ///< what becomes of it
    bool hasRecord = false; ///< its `info` opened, so it contributes a record
    AppRecord record = {};  ///< as RecordKept says; empty when the content is not an object
    /// Linkable: "/opt/apps/" + appid + "/entries".
    QString entriesDir = {};
    /// Passed over: why (its `info` is missing, not a regular file, unreadable, larger than
    /// kMaxInfoBytes, not a JSON object, or has no usable appid).
    QString problem = {};
    /// Untrusted: what, and who. Such an `info` is not read.
    Untrusted untrusted = {};
    /// Its appid names this very directory: its record is the one that decides for the entries.
    bool ownsItsEntries = false;
    /// Its record grants the autostart permission.
    bool grantsAutostart = false;
    /// Passed over for a fault that may pass (its info could not be read): no verdict on it.
    bool mayPass = false;
};

/// The entries directory the record's appid names, when the appid is one plain path component;
/// empty otherwise. The one place that decides whether a record is linkable.
QString linkableEntriesDir(const AppRecord &record);

/// How much of each record a listing keeps.
enum class RecordKept {
    Whole,     ///< every key and value, as the catalogue holds it
    ForLinking ///< what linking reads (partReadForLinking): many big info files cost little
};

/// Every directory of the applications root in catalogue order, each with its record or why it
/// has none; loadAppCatalogue keeps the records only. An `info` is read only when root alone can
/// change it and every directory and link from the applications root down to it.
/// `rootError`, if given, is set to the errno that kept the applications root, which is there,
/// from being listed, or 0.
QList<AppListing> listApplications(RecordKept kept = RecordKept::ForLinking,
                                   int *rootError = nullptr);

/// Lists the applications root (directories and links to them, not hidden, by name ignoring
/// case) and reads each one's `info`; never fails, an unreadable root gives an empty catalogue.
AppCatalogue loadAppCatalogue();
