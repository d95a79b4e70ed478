#pragma once

#include "exposure/app_record.h"

/// Applies the link plan to one application: mirrors each sub-tree whose condition holds.
void exposeApplication(const AppRecord &record);
