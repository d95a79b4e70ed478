#pragma once

#include "exposure/mirror_state.h"

/// The alias that the application at `position` placed this run at `place` gave way to a
/// directory that the entry at hand of `mirror` (of the same sub-tree) needs: it is settled there
/// once every application is exposed, found again from its source.
void aliasGaveWay(const Mirror &mirror, const QByteArray &place, int position);

/// Once every application is exposed, settles each directory alias whose place is a directory:
/// when nothing there stays by the plan's rule (only the program's links that no application
/// placed this run, and directories they alone fill), it is cleared and the alias placed; else
/// the alias is unfolded there (unfoldAlias), so that both sides are seen. Each place once.
void settleAliasesAtDirectories(MirrorContext &context);
