#pragma once

#include "effects/effects.h"

/// Runs every phase once, in the fixed order, through `effects`; nothing in it fails the run.
/// With a preview's effects it decides the same and tells what it would change instead.
void runAllPhases(Effects &effects);
