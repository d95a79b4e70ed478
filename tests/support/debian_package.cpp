/*
 * Builds small .deb packages for tests by writing a tree and handing it to dpkg-deb. Failure
 * travels as a null array from the tool runner and as an empty path from the builder.
 */
#include "debian_package.h"

#include "system_sandbox.h"

#include <QProcess>

QProcessEnvironment systemToolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    return env;
}

QByteArray runSystemTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(systemToolEnvironment());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // A tool that cannot start, takes over two minutes, crashes or exits with non-zero gives the
    // same null result.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    const QByteArray output = tool.readAllStandardOutput();
    // Success without output must not look like failure, since callers test for null.
    return output.isNull() ? QByteArray("") : output;
}

QString buildDebianPackage(const QString &dir, const QString &name, const QByteArray &description,
                           const std::function<bool(const QString &root)> &fill)
{
    const QString root = dir + QStringLiteral("/root");
    // The control file comes first, and `fill` is not called if writing it fails.
    if (!writeFile(root + QStringLiteral("/DEBIAN/control"),
                   "Package: " + name.toUtf8() +
                       "\nVersion: 1.0\nArchitecture: all\n"
                       "Maintainer: Nobody <nobody@example.org>\n"
                       "Description: " +
                       description + '\n') ||
        !fill(root))
        return {};
    // Placed beside the root, not in it, so the package does not take itself in.
    const QString deb = dir + QLatin1Char('/') + name + QStringLiteral(".deb");
    if (runSystemTool(QStringLiteral("/usr/bin/dpkg-deb"),
                      {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, deb})
            .isNull())
        return {};
    return deb;
}
