/*
 * Checks three questions about a link: whether its content leads below /opt/apps and into which
 * entries directory, whether content and place have the form the program itself writes, and who
 * owns the link. The first two are answered from bytes alone. The last also weighs the mark, a
 * dangling target, where the question is asked and what dpkg lists, so its slot writes a small
 * dpkg-query script, puts the script's directory first on PATH for one call and then restores
 * PATH. That restoring has to happen before the row can end, since PATH belongs to the whole
 * process.
 */
#include "system/ownership.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Lets QTest keep a LinkOwner in a table column and fetch it again; it has to stand at global
// scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(LinkOwner)

// The ownership rule, as values: no file system, no root.
class OwnershipTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Link contents are judged as bytes after the link's own directory is put in front of a
    // relative one and the path is put in clean form; nothing on the disk is looked at.
    void linkContentIsPlacedByItsPath_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("linkPath");
        QTest::addColumn<bool>("intoApplications");
        QTest::addColumn<QByteArray>("entriesDirectory");
        const QByteArray desktop("/usr/share/applications/org.a.desktop");
        QTest::newRow("absolute") << QByteArray("/opt/apps/org.a/entries/applications/a.desktop")
                                  << desktop << true << QByteArray("/opt/apps/org.a/entries/");
        // The link's directory, /usr/share/applications, is three deep, so three dot-dots reach /
        // and the rest is read from there.
        QTest::newRow("relative with dot-dots")
            << QByteArray("../../../opt/apps/org.a/entries/applications/a.desktop") << desktop
            << true << QByteArray("/opt/apps/org.a/entries/");
        // Dot-dots left over at / stay at /, as they do when the kernel follows a path.
        QTest::newRow("more dot-dots than directories")
            << QByteArray("../../../../../../opt/apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Two dot-dots stop at /usr, which gives /usr/opt/apps/org.a/entries/a, outside /opt/apps.
        QTest::newRow("one dot-dot short")
            << QByteArray("../../opt/apps/org.a/entries/a") << desktop << false << QByteArray();
        QTest::newRow("doubled slashes") << QByteArray("//opt//apps//org.a//entries//a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("dots on the way") << QByteArray("/opt/./apps/org.a/./entries/./a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        // The match has to end at a slash: comparing only the leading bytes would take /opt/appsX
        // for /opt/apps.
        QTest::newRow("name that only starts like the root")
            << QByteArray("/opt/appsX/org.a/entries/a") << desktop << false << QByteArray();
        QTest::newRow("through a look-alike and back")
            << QByteArray("/opt/appsX/../apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // The start of the raw bytes matches, but the clean form is /opt/etc/passwd, so the
        // dot-dots have to be resolved before the comparison.
        QTest::newRow("out again by dot-dot")
            << QByteArray("/opt/apps/../etc/passwd") << desktop << false << QByteArray();
        QTest::newRow("out again from an application")
            << QByteArray("/opt/apps/org.a/../../etc/passwd") << desktop << false << QByteArray();
        // At least one name is needed below /opt/apps; the directory alone, with or without a
        // slash at the end, does not count as leading into it.
        QTest::newRow("the root itself")
            << QByteArray("/opt/apps") << desktop << false << QByteArray();
        QTest::newRow("the root with a slash")
            << QByteArray("/opt/apps/") << desktop << false << QByteArray();
        // The two answers part here: the path is inside an application, yet the entries directory
        // comes back empty because files stands where entries is needed.
        QTest::newRow("an application, not its entries")
            << QByteArray("/opt/apps/org.a/files/a") << desktop << true << QByteArray();
        QTest::newRow("the application directory")
            << QByteArray("/opt/apps/org.a") << desktop << true << QByteArray();
        // An entries directory is given back only when something below it is named; the path that
        // ends at it yields an empty result.
        QTest::newRow("the entries directory itself")
            << QByteArray("/opt/apps/org.a/entries") << desktop << true << QByteArray();
        QTest::newRow("a name that starts like entries")
            << QByteArray("/opt/apps/org.a/entriesX/a") << desktop << true << QByteArray();
        QTest::newRow("entries one level too deep")
            << QByteArray("/opt/apps/org.a/sub/entries/a") << desktop << true << QByteArray();
        // Position decides, not the name: entries is taken as the identifier here, and a then
        // stands where entries would have to.
        QTest::newRow("entries where the identifier should be")
            << QByteArray("/opt/apps/entries/a") << desktop << true << QByteArray();
        QTest::newRow("identifier not UTF-8")
            << QByteArray("/opt/apps/org.\xff/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.\xff/entries/");
        // org.b and the dot-dot cancel first, so the identifier is read as org.a and the result
        // carries no dot-dot.
        QTest::newRow("entries directory with a dot-dot in it")
            << QByteArray("/opt/apps/org.b/../org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("relative, beside the link")
            << QByteArray("org.b.desktop") << desktop << false << QByteArray();
        // The directory of /org.a is / itself, the shortest one a relative content can be joined
        // to.
        QTest::newRow("relative, from a link in the root directory")
            << QByteArray("opt/apps/org.a/entries/a") << QByteArray("/org.a") << true
            << QByteArray("/opt/apps/org.a/entries/");
        const QByteArray icon("/usr/share/icons/hicolor/48x48/apps/org.a.png");
        // Six names lie above the icon (usr, share, icons, hicolor, 48x48, apps), so six dot-dots
        // are needed; with five, the next row ends up below /usr.
        QTest::newRow("deep link directory")
            << QByteArray("../../../../../../opt/apps/org.a/entries/icons/hicolor/48x48/apps/"
                          "org.a.png")
            << icon << true << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("deep link directory, one dot-dot short")
            << QByteArray("../../../../../opt/apps/org.a/entries/icons/hicolor/48x48/apps/"
                          "org.a.png")
            << icon << false << QByteArray();
    }
    void linkContentIsPlacedByItsPath()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, linkPath);
        QFETCH(bool, intoApplications);
        QFETCH(QByteArray, entriesDirectory);
        // Both functions get the same pair, so a row also ties them together: a row with an
        // entries directory expects true from the first check as well.
        QCOMPARE(leadsIntoApplications(content, linkPath), intoApplications);
        QCOMPARE(entriesDirectoryOf(content, linkPath), entriesDirectory);
    }

    // The one shape the program gives a link, byte for byte: the entry's absolute path at the
    // place the link plan maps it to. Any other form, even one that leads to the same file, was
    // made by someone else.
    void ownShape_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("linkPath");
        QTest::addColumn<bool>("shaped");
        const QByteArray desktop("/usr/share/applications/org.a.desktop");
        const QByteArray entry("/opt/apps/org.a/entries/applications/org.a.desktop");
        QTest::newRow("a desktop entry") << entry << desktop << true;
        QTest::newRow("an icon, deep")
            << QByteArray("/opt/apps/org.a/entries/icons/hicolor/48x48/apps/a.png")
            << QByteArray("/usr/share/icons/hicolor/48x48/apps/a.png") << true;
        QTest::newRow("a directory's place")
            << QByteArray("/opt/apps/org.a/entries/icons/T/16x16@2x")
            << QByteArray("/usr/share/icons/T/16x16@2x") << true;
        // The part below entries and the system directory need not share a name: services maps to
        // /usr/share/dbus-1/services, and the next row maps fonts/conf to /etc/fonts/conf.d. Only
        // what follows them has to be equal.
        QTest::newRow("source and target named apart")
            << QByteArray("/opt/apps/org.a/entries/services/org.a.service")
            << QByteArray("/usr/share/dbus-1/services/org.a.service") << true;
        QTest::newRow("two components of source")
            << QByteArray("/opt/apps/org.a/entries/fonts/conf/50-a.conf")
            << QByteArray("/etc/fonts/conf.d/50-a.conf") << true;
        QTest::newRow("autostart") << QByteArray("/opt/apps/org.a/entries/autostart/a.desktop")
                                   << QByteArray("/etc/xdg/autostart/a.desktop") << true;
        // One source with two accepted places: /usr/lib/fcitx, or the same with exactly one
        // component between lib and fcitx. The rows below try one, none and two.
        const QByteArray plugin("/opt/apps/org.a/entries/plugins/fcitx/a.so");
        QTest::newRow("input method, a triplet")
            << plugin << QByteArray("/usr/lib/x86_64-linux-gnu/fcitx/a.so") << true;
        QTest::newRow("input method, no triplet")
            << plugin << QByteArray("/usr/lib/fcitx/a.so") << true;
        QTest::newRow("input method, two components for a triplet")
            << plugin << QByteArray("/usr/lib/a/b/fcitx/a.so") << false;
        QTest::newRow("input method, another directory")
            << plugin << QByteArray("/usr/lib/mozilla/plugins/a.so") << false;
        QTest::newRow("another rule's target")
            << entry << QByteArray("/usr/share/icons/org.a.desktop") << false;
        QTest::newRow("another name at the place")
            << entry << QByteArray("/usr/share/applications/org.b.desktop") << false;
        // What is left after the source has to equal what is left after the target:
        // kde4/org.a.desktop against org.a.desktop fails, and so does the reverse in the next row.
        QTest::newRow("the entry one level deeper")
            << QByteArray("/opt/apps/org.a/entries/applications/kde4/org.a.desktop") << desktop
            << false;
        QTest::newRow("the place one level deeper")
            << entry << QByteArray("/usr/share/applications/kde4/org.a.desktop") << false;
        // leadsIntoApplications accepts a relative content like this one; hasOwnShape does not, as
        // it compares the bytes without cleaning them first.
        QTest::newRow("relative, to the same file")
            << QByteArray("../../../opt/apps/org.a/entries/applications/org.a.desktop") << desktop
            << false;
        QTest::newRow("a dot-dot in the way")
            << QByteArray("/opt/apps/org.b/../org.a/entries/applications/org.a.desktop") << desktop
            << false;
        QTest::newRow("no identifier")
            << QByteArray("/opt/apps//entries/applications/org.a.desktop") << desktop << false;
        QTest::newRow("dot for an identifier")
            << QByteArray("/opt/apps/./entries/applications/org.a.desktop") << desktop << false;
        // Both sides carry the same extra X, so a match on leading bytes alone would leave equal
        // remainders and pass; the source has to end at a slash.
        QTest::newRow("a source like a rule's")
            << QByteArray("/opt/apps/org.a/entries/applicationsX/org.a.desktop")
            << QByteArray("/usr/share/applicationsX/org.a.desktop") << false;
        QTest::newRow("no rule's source")
            << QByteArray("/opt/apps/org.a/entries/files/org.a.desktop") << desktop << false;
        // Source and target match with nothing left over, and that is refused: a link stands for
        // something below a source, not for the source directory.
        QTest::newRow("the source itself") << QByteArray("/opt/apps/org.a/entries/applications")
                                           << QByteArray("/usr/share/applications") << false;
        QTest::newRow("outside the applications") << QByteArray("/usr/lib/a") << desktop << false;
    }
    void ownShape()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, linkPath);
        QFETCH(bool, shaped);
        QCOMPARE(hasOwnShape(content, linkPath), shaped);
    }

    // Whose a link is: the mark makes it the program's; unmarked, its shape (or, where the
    // program needs the place, leading nowhere) and no package shipping it. dpkg is a stand-in.
    void ownerOfLink_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("whereTheLinkGoes");
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<LinkOwner>("owner");
        const QByteArray shaped("/opt/apps/org.a/entries/applications/org.a.desktop");
        // Names org.b at the place of org.a, so the shape check fails and the remaining columns
        // decide the owner.
        const QByteArray other("/opt/apps/org.a/entries/applications/org.b.desktop");
        const QByteArray none("installed\n");
        const QByteArray ships("installed\n /usr/share/applications/org.a.desktop\n");
        // The path is listed, but under the state config-files, which does not count as shipping
        // it.
        const QByteArray gone("config-files\n /usr/share/applications/org.a.desktop\n");
        QTest::newRow("shaped") << shaped << false << false << false << none << LinkOwner::Program;
        // The mark is decisive: neither the foreign form nor a package listing the very path
        // changes the owner.
        QTest::newRow("marked, any form")
            << QByteArray("../b") << true << false << false << ships << LinkOwner::Program;
        QTest::newRow("shaped, a package ships it")
            << shaped << false << false << false << ships << LinkOwner::Package;
        QTest::newRow("shaped, only a package's configuration is left")
            << shaped << false << false << false << gone << LinkOwner::Program;
        // Without a usable listing the path counts as shipped, so a failed query makes the link a
        // package's rather than the program's.
        QTest::newRow("shaped, dpkg fails")
            << shaped << false << false << false << QByteArray("FAIL") << LinkOwner::Package;
        QTest::newRow("another shape, live")
            << other << false << false << true << none << LinkOwner::Other;
        // Same link as in the next row; only the place of asking differs. A dangling link of
        // another shape becomes the program's only where the program's own link is to go.
        QTest::newRow("another shape, dangling, removed elsewhere")
            << other << false << true << false << none << LinkOwner::Other;
        QTest::newRow("another shape, dangling, where the link goes")
            << other << false << true << true << none << LinkOwner::Program;
        // The listing still outranks a dangling target: a link that a package ships stays the
        // package's even where the place is needed.
        QTest::newRow("dangling where the link goes, a package's")
            << QByteArray("/usr/lib/a") << false << true << true << ships << LinkOwner::Package;
    }
    void ownerOfLink()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, marked);
        QFETCH(bool, dangling);
        QFETCH(bool, whereTheLinkGoes);
        QFETCH(QByteArray, listing);
        QFETCH(LinkOwner, owner);
        QTemporaryDir bin;
        QFile script(bin.filePath(QStringLiteral("dpkg-query")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // FAIL is a marker for a script that only exits with 2. Otherwise the listing becomes
        // printf's format inside single quotes, so it must hold no quote, percent sign or
        // backslash.
        script.write(listing == "FAIL" ? QByteArray("#!/bin/sh\nexit 2\n")
                                       : "#!/bin/sh\nprintf '" + listing + "'\n");
        // Closing writes out what is buffered, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The script's directory goes in front so that its dpkg-query is found before an installed
        // one. From here until PATH is put back no QVERIFY or QCOMPARE may stand, as a failing one
        // returns from the slot and would leave the changed PATH to later rows.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        // Building this runs nothing yet: dpkg-query is started when a path is first asked about,
        // so PATH has to stay changed through the call below.
        PackagedPaths packages({"/usr/share/applications"});
        // The leading :: is needed because this slot has the same name and hides the free
        // function. The result is kept in a variable so that it can be compared once PATH is
        // restored.
        const LinkOwner found = ::ownerOfLink(
            content, "/usr/share/applications/org.a.desktop", marked, dangling,
            whereTheLinkGoes ? OwnershipAt::WhereTheLinkGoes : OwnershipAt::Elsewhere, packages);
        qputenv("PATH", path);
        QCOMPARE(found, owner);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(OwnershipTest)
#include "ownership_test.moc"
