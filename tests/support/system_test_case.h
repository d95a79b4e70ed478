#pragma once

#include "system_sandbox.h"

#include <QObject>
#include <QStringList>
#include <memory>

/// Base of the test classes that work on the private system: each case starts from the host's
/// /usr, /etc, /var and /run, an empty /opt, and fresh command stand-ins first and alone on PATH.
class SystemTestCase : public QObject
{
    Q_OBJECT

protected:
    CommandStubs &stubs() { return *m_stubs; }

private Q_SLOTS:
    void initTestCase();
    void init();

private:
    std::unique_ptr<CommandStubs> m_stubs;
};

/// The fourteen swept directories, in sweep order, for the stand-in compiler's default answer,
/// and the host's other plug-in directories after them.
QStringList expectedSweepDirectories();

/// The command line that sweeps `directory`, as given to the shell.
QString expectedSweepCommand(const QString &directory);

/// The fifteen target directories, in link plan order, for the same answer.
QStringList expectedTargetDirectories();
