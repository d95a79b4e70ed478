#pragma once

#include "exposure/mirror_state.h"

/// Once every application is exposed, settles each directory alias whose place is a directory:
/// when nothing there stays by the plan's rule (only the program's links that no application
/// placed this run, and directories they alone fill), it is cleared and the alias placed; else
/// the alias is unfolded there (unfoldAlias), so that both sides are seen. Each place once.
void settleAliasesAtDirectories(MirrorContext &context);
