#include "debian_package.h"
#include "system_test_case.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace
{

const QString kApp = QStringLiteral("/opt/apps/tundra");
const QByteArray kShippedContent = "the package's own icon\n";

/// The application: an icon theme with links to directories of the three kinds themes use.
bool installTheApplication()
{
    const QString icons = kApp + QStringLiteral("/entries/icons/");
    const QList<QPair<QString, QByteArray>> files{
        {"Tundra/index.theme", "[Icon Theme]\nName=Tundra\nDirectories=16x16/apps,16x16@2x/apps,"
                               "48x48/apps,128x128/apps\n"},
        {"Tundra/16x16/apps/tundra.png", "16 px\n"},
        {"Tundra/48x48/apps/tundra.png", "48 px\n"},
        {"Tundra-Dark/index.theme", "[Icon Theme]\nName=Tundra Dark\nInherits=Tundra\n"
                                    "Directories=128x128/apps\n"},
    };
    const QList<QPair<QString, QByteArray>> links{
        {"Tundra/16x16@2x", "16x16"},                 // a scale to the same size
        {"Tundra/128x128/apps", "../48x48/apps"},     // a context to another size's
        {"Tundra-Dark/128x128", "../Tundra/128x128"}, // a variant's size to its base's
    };
    if (!installApp(QStringLiteral("tundra"), R"({"appid": "tundra"})"))
        return false;
    for (const auto &file : files)
        if (!writeFile(icons + file.first, file.second))
            return false;
    for (const auto &link : links) {
        const QString path = icons + link.first;
        if (!QDir().mkpath(QFileInfo(path).path()) ||
            ::symlink(link.second.constData(), QFile::encodeName(path).constData()) != 0)
            return false;
    }
    return true;
}

/// Every entry below the application's directory, and what each of its files holds.
QStringList applicationState()
{
    QStringList state = treeOf(kApp);
    for (QString &line : state)
        if (!line.contains(QLatin1String(" -> ")) && !line.endsWith(QLatin1Char('/')))
            line += QStringLiteral(" holding ") +
                    QString::fromLatin1(fileContent(kApp + QLatin1Char('/') + line).toHex());
    return state;
}

/// The paths dpkg lists for `package` that do not exist, followed as a client follows them.
QStringList listedButMissing(const QString &package)
{
    const QByteArray listed =
        runSystemTool(QStringLiteral("/usr/bin/dpkg-query"), {QStringLiteral("-L"), package});
    if (listed.isNull())
        return {QStringLiteral("<dpkg-query -L failed>")};
    QStringList missing;
    for (const QString &path : QString::fromUtf8(listed).split(QLatin1Char('\n')))
        if (!path.isEmpty() && !QFileInfo::exists(path))
            missing.append(path);
    return missing;
}

} // namespace

// A package that ships a file at a path through one of an application's links to a directory in
// an icon theme: dpkg writes it into a directory below /usr/share/icons, never into the
// application, and once the application is gone and the program has run again, everything dpkg
// lists for the package is there.
class AliasedPackageTest : public SystemTestCase
{
    Q_OBJECT

    /// Runs the program once, as the system would.
    static void runOnce()
    {
        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
    }

private Q_SLOTS:
    void packageWritesThroughALink_data()
    {
        QTest::addColumn<QString>("shipped");
        QTest::addColumn<QString>("landsAt");
        QTest::addColumn<bool>("runBetween");
        QTest::newRow("a scale's link to its size")
            << "/usr/share/icons/Tundra/16x16@2x/apps/pkg.png"
            << "/usr/share/icons/Tundra/16x16/apps/pkg.png" << false;
        QTest::newRow("a scale's link to its size, a run before the removal")
            << "/usr/share/icons/Tundra/16x16@2x/apps/pkg.png"
            << "/usr/share/icons/Tundra/16x16/apps/pkg.png" << true;
        QTest::newRow("a context's link to another size's")
            << "/usr/share/icons/Tundra/128x128/apps/pkg.png"
            << "/usr/share/icons/Tundra/48x48/apps/pkg.png" << false;
        QTest::newRow("a variant's link to its base's size")
            << "/usr/share/icons/Tundra-Dark/128x128/apps/pkg.png"
            << "/usr/share/icons/Tundra/48x48/apps/pkg.png" << false;
    }
    void packageWritesThroughALink()
    {
        QFETCH(QString, shipped);
        QFETCH(QString, landsAt);
        QFETCH(bool, runBetween);
        QVERIFY(installTheApplication());
        runOnce();
        if (QTest::currentTestFailed())
            return;
        const QStringList application = applicationState();

        QTemporaryDir packageDir;
        QVERIFY(packageDir.isValid());
        const QString deb = buildDebianPackage(
            packageDir.path(), QStringLiteral("tundra-extra"), "an icon for the Tundra theme",
            [&shipped](const QString &root) { return writeFile(root + shipped, kShippedContent); });
        QVERIFY2(!deb.isEmpty(), "dpkg-deb could not build the package");
        // The sandbox overlays /var and /usr: dpkg's database here is the sandbox's own.
        QVERIFY2(
            !runSystemTool(QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("-i"), deb}).isNull(),
            "dpkg -i failed");
        // Where the file really is: a directory the program made below the theme, not the
        // application's.
        QCOMPARE(QFileInfo(shipped).canonicalFilePath(), landsAt);
        QVERIFY(QFileInfo(landsAt).isFile() && !QFileInfo(landsAt).isSymLink());
        QCOMPARE(fileContent(shipped), kShippedContent);
        QCOMPARE(applicationState(), application);

        if (runBetween) {
            runOnce();
            QCOMPARE(fileContent(shipped), kShippedContent);
            QCOMPARE(applicationState(), application);
        }
        QVERIFY(QDir(kApp).removeRecursively());
        runOnce();
        QCOMPARE(listedButMissing(QStringLiteral("tundra-extra")).join(QLatin1Char(' ')),
                 QString());
        QCOMPARE(fileContent(shipped), kShippedContent);
    }

    // A package's directory where the application's alias stands: the alias is unfolded there,
    // beside the package's files, and nothing of it stays there once the application is gone.
    void packagesDirectoryAtAnAlias()
    {
        const QString shipped = QStringLiteral("/usr/share/icons/Tundra/16x16@2x/apps/pkg.png");
        QTemporaryDir packageDir;
        QVERIFY(packageDir.isValid());
        const QString deb = buildDebianPackage(
            packageDir.path(), QStringLiteral("tundra-extra"), "an icon for the Tundra theme",
            [&shipped](const QString &root) { return writeFile(root + shipped, kShippedContent); });
        QVERIFY2(!deb.isEmpty(), "dpkg-deb could not build the package");
        QVERIFY2(
            !runSystemTool(QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("-i"), deb}).isNull(),
            "dpkg -i failed");
        QVERIFY(installTheApplication());
        runOnce();
        if (QTest::currentTestFailed())
            return;
        const QString scale = QStringLiteral("/usr/share/icons/Tundra/16x16@2x");
        QCOMPARE(treeOf(scale), QStringList({"apps/", "apps/pkg.png",
                                             "apps/tundra.png -> " + kApp +
                                                 "/entries/icons/Tundra/16x16/apps/"
                                                 "tundra.png"}));
        QCOMPARE(fileContent(scale + QStringLiteral("/apps/tundra.png")), QByteArray("16 px\n"));
        const QStringList settled = treeOf(QStringLiteral("/usr/share/icons"));
        runOnce();
        QCOMPARE(treeOf(QStringLiteral("/usr/share/icons")), settled);

        QVERIFY(QDir(kApp).removeRecursively());
        runOnce();
        QCOMPARE(treeOf(scale), QStringList({"apps/", "apps/pkg.png"}));
        QCOMPARE(listedButMissing(QStringLiteral("tundra-extra")).join(QLatin1Char(' ')),
                 QString());
    }

    // A link a package ships where the application's files need a directory is the package's
    // way: nothing is made or linked below it, one line says so, and nothing needs attention.
    void packagesLinkWhereADirectoryIsNeeded()
    {
        const QString packaged = QStringLiteral("/usr/share/icons/Tundra/32x32");
        QTemporaryDir packageDir;
        QVERIFY(packageDir.isValid());
        const QString deb = buildDebianPackage(
            packageDir.path(), QStringLiteral("tundra-sizes"), "a size of the Tundra theme",
            [&packaged](const QString &root) {
                return QDir().mkpath(root + QStringLiteral("/usr/share/icons/Tundra")) &&
                       QFile::link(QStringLiteral("16x16"), root + packaged);
            });
        QVERIFY2(!deb.isEmpty(), "dpkg-deb could not build the package");
        QVERIFY2(
            !runSystemTool(QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("-i"), deb}).isNull(),
            "dpkg -i failed");
        QVERIFY(installTheApplication() &&
                writeFile(kApp + QStringLiteral("/entries/icons/Tundra/32x32/apps/big.png"),
                          "32 px\n"));
        for (int run = 0; run < 2; ++run) {
            CommandStubs stubs;
            stubs.showOperatorLines();
            QCOMPARE(stubs.runProgram().exitCode, 0);
            const QStringList log = stubs.logLines();
            QCOMPARE(log.filter(QStringLiteral("32x32")),
                     QStringList({"entrylinker: kept " + packaged + ": a package ships it"}));
            QCOMPARE(log.filter(QStringLiteral("failed /")), QStringList());
        }
        QCOMPARE(QFileInfo(packaged).symLinkTarget(),
                 QStringLiteral("/usr/share/icons/Tundra/16x16"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/icons/Tundra/16x16/apps/big.png")));
        CommandStubs check;
        QCOMPARE(check.runProgram({QStringLiteral("--check")}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(AliasedPackageTest)
#include "aliased_package_test.moc"
