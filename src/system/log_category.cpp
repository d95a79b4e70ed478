/*
 * Defines, in one place, the logging category that the header declares.
 */
#include "system/log_category.h"

Q_LOGGING_CATEGORY(lcEntrylinker, "entrylinker")
