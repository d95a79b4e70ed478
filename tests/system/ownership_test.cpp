/*
 * Checks which links count as the program's own and which application's entries directory a link
 * leads into. The first table gives a link's content and the link's path, and compares three
 * answers for each row: whether it leads below /opt/apps, which entries directory it names, and
 * whether a live link there is owned. The second table varies what stands at the place and whether
 * it dangles, to show how the kind of place and the dangling flag weigh against the content.
 * Everything is passed in as values, so the paths in the rows need not exist.
 */
#include "system/ownership.h"

#include <QtTest>

// Lets PlaceKind be a column type for addColumn and QFETCH, which carry values through Qt's
// meta-type system. It has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(PlaceKind)

namespace
{

// Builds the look of a link from its content alone, for rows that differ in nothing else. The last
// member is 0 here as in ownLinkRule().
PlaceLook linkHolding(const QByteArray &content)
{
    return {PlaceKind::Link, content, 0};
}

} // namespace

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
        // The link lies in /usr/share/applications, three directories deep, so three dot-dots
        // reach the root exactly.
        QTest::newRow("relative with dot-dots")
            << QByteArray("../../../opt/apps/org.a/entries/applications/a.desktop") << desktop
            << true << QByteArray("/opt/apps/org.a/entries/");
        // Three of the six dot-dots are used up on the way to the root; the rest have no effect
        // there.
        QTest::newRow("more dot-dots than directories")
            << QByteArray("../../../../../../opt/apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Two dot-dots only get to /usr, so the path becomes /usr/opt/apps/org.a/entries/a, which
        // is outside the root.
        QTest::newRow("one dot-dot short")
            << QByteArray("../../opt/apps/org.a/entries/a") << desktop << false << QByteArray();
        QTest::newRow("doubled slashes") << QByteArray("//opt//apps//org.a//entries//a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("dots on the way") << QByteArray("/opt/./apps/org.a/./entries/./a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        // The comparison has to end at a slash: a bare prefix test on /opt/apps would accept this
        // one.
        QTest::newRow("name that only starts like the root")
            << QByteArray("/opt/appsX/org.a/entries/a") << desktop << false << QByteArray();
        // The look-alike is cancelled by the dot-dot before the comparison, so judging the content
        // uncleaned would give the wrong answer.
        QTest::newRow("through a look-alike and back")
            << QByteArray("/opt/appsX/../apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Starts with the root as text but cleans to /opt/etc/passwd, so the prefix may be tested
        // only after cleaning.
        QTest::newRow("out again by dot-dot")
            << QByteArray("/opt/apps/../etc/passwd") << desktop << false << QByteArray();
        QTest::newRow("out again from an application")
            << QByteArray("/opt/apps/org.a/../../etc/passwd") << desktop << false << QByteArray();
        // The root is not inside itself: something has to follow it. The next row is the same path
        // once cleaning has dropped its slash.
        QTest::newRow("the root itself")
            << QByteArray("/opt/apps") << desktop << false << QByteArray();
        QTest::newRow("the root with a slash")
            << QByteArray("/opt/apps/") << desktop << false << QByteArray();
        // The two answers are separate: the link leads into the applications root, but an entries
        // directory is named only for paths below one.
        QTest::newRow("an application, not its entries")
            << QByteArray("/opt/apps/org.a/files/a") << desktop << true << QByteArray();
        QTest::newRow("the application directory")
            << QByteArray("/opt/apps/org.a") << desktop << true << QByteArray();
        // A path has to go on below entries for the directory to be named; here nothing follows
        // it.
        QTest::newRow("the entries directory itself")
            << QByteArray("/opt/apps/org.a/entries") << desktop << true << QByteArray();
        QTest::newRow("a name that starts like entries")
            << QByteArray("/opt/apps/org.a/entriesX/a") << desktop << true << QByteArray();
        QTest::newRow("entries one level too deep")
            << QByteArray("/opt/apps/org.a/sub/entries/a") << desktop << true << QByteArray();
        // The first name below the root is taken as the identifier, so "entries" is the identifier
        // here and "a" stands where entries would have to be.
        QTest::newRow("entries where the identifier should be")
            << QByteArray("/opt/apps/entries/a") << desktop << true << QByteArray();
        // The identifier comes back byte for byte, though ff is not valid in UTF-8.
        QTest::newRow("identifier not UTF-8")
            << QByteArray("/opt/apps/org.\xff/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.\xff/entries/");
        // The result is built from the cleaned path, so org.b leaves no trace in it.
        QTest::newRow("entries directory with a dot-dot in it")
            << QByteArray("/opt/apps/org.b/../org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("relative, beside the link")
            << QByteArray("org.b.desktop") << desktop << false << QByteArray();
        // The directory of /org.a is the root itself, a case where cutting the path at its last
        // slash leaves nothing in front.
        QTest::newRow("relative, from a link in the root directory")
            << QByteArray("opt/apps/org.a/entries/a") << QByteArray("/org.a") << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Lies six directories deep, so the first row below needs six dot-dots; with five, the
        // second ends up under /usr/opt/apps.
        const QByteArray icon("/usr/share/icons/hicolor/48x48/apps/org.a.png");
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
        QCOMPARE(leadsIntoApplications(content, linkPath), intoApplications);
        QCOMPARE(entriesDirectoryOf(content, linkPath), entriesDirectory);
        // A live link is the program's exactly when it leads into the applications root.
        QCOMPARE(isOwnLink(linkHolding(content), linkPath, false), intoApplications);
    }

    // Only a link can be the program's own: into the applications root, or leading nowhere. A
    // file is someone else's whatever its bytes say.
    void ownLinkRule_data()
    {
        QTest::addColumn<PlaceKind>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("own");
        const QByteArray into("/opt/apps/org.a/entries/a");
        const QByteArray elsewhere("/usr/lib/a");
        QTest::newRow("link into the root, live") << PlaceKind::Link << into << false << true;
        QTest::newRow("link into the root, dangling") << PlaceKind::Link << into << true << true;
        QTest::newRow("link elsewhere, live") << PlaceKind::Link << elsewhere << false << false;
        // A link that leads nowhere is owned whatever it names; the same content in the live row
        // above is not.
        QTest::newRow("link elsewhere, dangling") << PlaceKind::Link << elsewhere << true << true;
        QTest::newRow("link like the root, live")
            << PlaceKind::Link << QByteArray("/opt/appsX/a") << false << false;
        QTest::newRow("file holding a root path") << PlaceKind::NotALink << into << false << false;
        // The kind is decided before the dangling flag counts, so a file is not owned even when
        // the caller says it dangles.
        QTest::newRow("file said to dangle") << PlaceKind::NotALink << into << true << false;
        QTest::newRow("empty place") << PlaceKind::Empty << QByteArray() << true << false;
        // What could not be read is not claimed, even with content that leads into the root and
        // the flag set.
        QTest::newRow("unreadable place") << PlaceKind::Unreadable << into << true << false;
    }
    void ownLinkRule()
    {
        QFETCH(PlaceKind, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, dangling);
        QFETCH(bool, own);
        const PlaceLook look{kind, content, 0};
        // The contents in the table are absolute or empty, so one fixed link path serves for every
        // row.
        QCOMPARE(isOwnLink(look, "/usr/share/applications/org.a.desktop", dangling), own);
    }
};

QTEST_GUILESS_MAIN(OwnershipTest)
#include "ownership_test.moc"
