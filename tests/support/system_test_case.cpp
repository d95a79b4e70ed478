#include "system_test_case.h"

#include <QtTest>

void SystemTestCase::initTestCase()
{
    QVERIFY2(insideSystemSandbox(), "run this test through tests/harness/sandbox");
}

void SystemTestCase::init()
{
    QVERIFY(resetSystemSandbox());
    m_stubs = std::make_unique<CommandStubs>();
    qputenv("PATH", m_stubs->binDir().toUtf8());
}

QStringList expectedSweepDirectories()
{
    return {"/usr/share/applications",    "/usr/share/icons",
            "/usr/share/mime/packages",   "/usr/share/glib-2.0",
            "/usr/share/dbus-1/services", "/etc/xdg/autostart",
            "/usr/share/fcitx",           "/usr/share/help",
            "/usr/share/locale",          "/usr/lib/x86_64-linux-gnu/fcitx",
            "/usr/lib/mozilla/plugins",   "/usr/share/polkit-1/actions",
            "/usr/share/fonts",           "/etc/fonts/conf.d"};
}

QStringList expectedTargetDirectories()
{
    return {"/etc/xdg/autostart",      "/usr/share/applications",
            "/usr/share/icons",        "/usr/share/mime",
            "/usr/share/glib-2.0",     "/usr/share/dbus-1/services",
            "/usr/share/GConf",        "/usr/share/help",
            "/usr/share/locale",       "/usr/share/fcitx",
            "/usr/share/polkit-1",     "/etc/fonts/conf.d",
            "/usr/share/fonts",        "/usr/lib/x86_64-linux-gnu/fcitx",
            "/usr/lib/mozilla/plugins"};
}
