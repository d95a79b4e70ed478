#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

/// The environment the system's own tools are run with: the system's PATH, whatever PATH the test
/// has (the program's stand-ins stay out of dpkg's way).
QProcessEnvironment systemToolEnvironment();

/// Runs `program` (a full path) with `arguments` in that environment; its standard output when it
/// succeeded, a null array otherwise (its messages go to the test's output).
QByteArray runSystemTool(const QString &program, const QStringList &arguments);

/// Builds the package `name`, version 1.0, in `dir` with dpkg-deb, from the tree that `fill`
/// writes into the root it is given; the .deb's path, or an empty one when anything failed.
QString buildDebianPackage(const QString &dir, const QString &name, const QByteArray &description,
                           const std::function<bool(const QString &root)> &fill);
