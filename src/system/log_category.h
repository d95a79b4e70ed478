#pragma once

#include <QLoggingCategory>

/// What the program tells the operator beyond its long-standing lines (which stay in "default"):
/// the category "entrylinker", so QT_LOGGING_RULES can select or silence it.
Q_DECLARE_LOGGING_CATEGORY(lcEntrylinker)
