/*
 * Gives each test function a reset sandbox and new stubs, and states the directories and the find
 * command that tests expect. Qt Test calls initTestCase once and init before every test function;
 * the path-state helpers build on the two directory lists.
 */
#include "system_test_case.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

void SystemTestCase::initTestCase()
{
    // A failure here keeps Qt Test from running any test function, so init never attempts a reset
    // outside the sandbox.
    QVERIFY2(insideSystemSandbox(), "run this test through tests/harness/sandbox");
}

void SystemTestCase::init()
{
    QVERIFY(resetSystemSandbox());
    m_stubs = std::make_unique<CommandStubs>();
    // Code called within the test process then finds the stubs too.
    qputenv("PATH", m_stubs->binDir().toUtf8());
}

QStringList expectedSweepDirectories()
{
    QStringList dirs{"/usr/share/applications",    "/usr/share/icons",
                     "/usr/share/mime/packages",   "/usr/share/glib-2.0",
                     "/usr/share/dbus-1/services", "/etc/xdg/autostart",
                     "/usr/share/fcitx",           "/usr/share/help",
                     "/usr/share/locale",          "/usr/lib/x86_64-linux-gnu/fcitx",
                     "/usr/lib/mozilla/plugins",   "/usr/share/polkit-1/actions",
                     "/usr/share/fonts",           "/etc/fonts/conf.d"};
    // A host with fcitx installed has plug-in directories of its own, swept after the list.
    if (QFileInfo(QStringLiteral("/usr/lib/fcitx")).exists())
        dirs.append(QStringLiteral("/usr/lib/fcitx"));
    // Links are skipped, and x86_64-linux-gnu is already listed above. The file system is read at
    // each call, so directories a test adds show up afterwards.
    for (const QString &name :
         QDir(QStringLiteral("/usr/lib"))
             .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (name != QLatin1String("x86_64-linux-gnu") &&
            QFileInfo(QStringLiteral("/usr/lib/") + name + QStringLiteral("/fcitx")).exists())
            dirs.append(QStringLiteral("/usr/lib/") + name + QStringLiteral("/fcitx"));
    return dirs;
}

QString expectedSweepCommand(const QString &directory)
{
    // "-xtype l" holds for links whose target is missing. The zero bytes keep names with newlines
    // intact.
    return QStringLiteral("LC_ALL=C find ") + directory +
           QStringLiteral(" -type l -lname '/opt/apps/*' -xtype l -printf '%p\\0%l\\0'");
}

QStringList expectedTargetDirectories()
{
    // Unlike the sweep list, this has mime and polkit-1 themselves, and GConf.
    return {"/etc/xdg/autostart",      "/usr/share/applications",
            "/usr/share/icons",        "/usr/share/mime",
            "/usr/share/glib-2.0",     "/usr/share/dbus-1/services",
            "/usr/share/GConf",        "/usr/share/help",
            "/usr/share/locale",       "/usr/share/fcitx",
            "/usr/share/polkit-1",     "/etc/fonts/conf.d",
            "/usr/share/fonts",        "/usr/lib/x86_64-linux-gnu/fcitx",
            "/usr/lib/mozilla/plugins"};
}
