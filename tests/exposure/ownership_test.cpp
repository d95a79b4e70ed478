/*
 * Checks decidePlace, leadsIntoApplications, entriesDirectoryOf and isOwnLink by table: a slot
 * whose name ends in _data fills the rows, and Qt Test runs the slot of the same name once per
 * row. Two tables pack facts into PlaceFacts and compare the action decidePlace returns. The other
 * two pass link contents and link paths as bytes and compare where they lead and whose the link
 * is. The slots share no state, so each can run alone. Expected values take /opt/apps as the
 * applications root.
 */
#include "exposure/ownership.h"

#include <QtTest>

// addColumn<PlaceKind> and QFETCH carry the value in a QVariant, so the enum has to be known to
// Qt's meta-type system; Qt 5 does not register it by itself.
Q_DECLARE_METATYPE(PlaceKind)

namespace
{

// Names for the failure messages; a bare number says little.
QByteArray nameOf(PlaceAction action)
{
    // There is no default branch, so a compiler that checks switches over enums can point out an
    // action added later.
    switch (action) {
    case PlaceAction::Right:
        return "Right";
    case PlaceAction::Make:
        return "Make";
    case PlaceAction::Replace:
        return "Replace";
    case PlaceAction::Keep:
        return "Keep";
    case PlaceAction::Fail:
        return "Fail";
    }
    // Reached by a value outside the cases above. No table expects this name, so such an action
    // fails its row instead of passing.
    return "unknown";
}

// The third member is 0 here and in ownLinkRule, so no row in these tables depends on it.
PlaceLook linkHolding(const QByteArray &content)
{
    return {PlaceKind::Link, content, 0};
}

} // namespace

// The decision per place and the ownership rule behind it, as values: no file system, no root.
class OwnershipTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where there is no link, what stands there decides alone: the flags come from reading a
    // link and cannot turn a file of someone else's into one to replace.
    void placeWithoutALinkIsDecidedByItsKind_data()
    {
        QTest::addColumn<PlaceKind>("kind");
        // Four facts in one int, highest bit first: 8, 4, 2, 1 in the order named here. The value
        // 10, binary 1010, means the entry and leads through.
        QTest::addColumn<int>("flags"); // the entry, own, leads through, later application
        QTest::addColumn<QByteArray>("action");
        const struct {
            const char *name;
            PlaceKind kind;
            const char *action;
        } kinds[] = {
            {"empty", PlaceKind::Empty, "Make"},
            {"unreadable", PlaceKind::Unreadable, "Fail"},
            {"not a link", PlaceKind::NotALink, "Keep"},
        };
        // Three kinds times sixteen flag values make 48 rows. The expected action stays the same
        // over a kind's sixteen rows, which is what shows that the flags have no say. The shift
        // binds tighter than &, so flags 5 gives the row name "empty, flags 0101".
        for (const auto &kind : kinds)
            for (int flags = 0; flags < 16; ++flags)
                QTest::addRow("%s, flags %d%d%d%d", kind.name, flags >> 3 & 1, flags >> 2 & 1,
                              flags >> 1 & 1, flags & 1)
                    << kind.kind << flags << QByteArray(kind.action);
    }
    void placeWithoutALinkIsDecidedByItsKind()
    {
        QFETCH(PlaceKind, kind);
        QFETCH(int, flags);
        QFETCH(QByteArray, action);
        // Members are filled by position, so this order must match the bits of the flags column.
        // The bool casts are needed because braces refuse to narrow a computed int to bool.
        const PlaceFacts facts{kind, bool(flags & 8), bool(flags & 4), bool(flags & 2),
                               bool(flags & 1)};
        QCOMPARE(nameOf(decidePlace(facts)), action);
    }

    // Every combination for a link: the entry itself is right; someone else's link stays; an
    // own link is replaced unless leaving it is what the run would end with anyway.
    void linkPlace_data()
    {
        // Four booleans give sixteen rows: four Keep for someone else's link, one Replace and
        // three Right for an own link that is not the entry, eight Right for the entry.
        QTest::addColumn<bool>("holdsTheEntry");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("entryLeadsThrough");
        QTest::addColumn<bool>("laterApplicationsLink");
        QTest::addColumn<QByteArray>("action");
        //                                 entry  own    through later
        QTest::newRow("someone else's") << false << false << false << false << QByteArray("Keep");
        QTest::newRow("someone else's, later application")
            << false << false << false << true << QByteArray("Keep");
        QTest::newRow("someone else's, entry leads through")
            << false << false << true << false << QByteArray("Keep");
        QTest::newRow("someone else's, through and later")
            << false << false << true << true << QByteArray("Keep");
        // The one combination that expects Replace: own, not the entry, and neither of the last
        // two facts holds. Setting either of them turns the answer into Right.
        QTest::newRow("own, stale") << false << true << false << false << QByteArray("Replace");
        QTest::newRow("own, later application")
            << false << true << false << true << QByteArray("Right");
        QTest::newRow("own, entry leads through")
            << false << true << true << false << QByteArray("Right");
        QTest::newRow("own, through and later")
            << false << true << true << true << QByteArray("Right");
        // With own false the answer is still Right, so holding the entry has to be decided before
        // ownership; asked the other way round, this row would give Keep.
        QTest::newRow("the entry") << true << false << false << false << QByteArray("Right");
        QTest::newRow("the entry, later application")
            << true << false << false << true << QByteArray("Right");
        QTest::newRow("the entry, leads through")
            << true << false << true << false << QByteArray("Right");
        QTest::newRow("the entry, through and later")
            << true << false << true << true << QByteArray("Right");
        QTest::newRow("the entry, own") << true << true << false << false << QByteArray("Right");
        QTest::newRow("the entry, own, later application")
            << true << true << false << true << QByteArray("Right");
        QTest::newRow("the entry, own, leads through")
            << true << true << true << false << QByteArray("Right");
        QTest::newRow("the entry, own, through and later")
            << true << true << true << true << QByteArray("Right");
    }
    void linkPlace()
    {
        QFETCH(bool, holdsTheEntry);
        QFETCH(bool, own);
        QFETCH(bool, entryLeadsThrough);
        QFETCH(bool, laterApplicationsLink);
        QFETCH(QByteArray, action);
        const PlaceFacts facts{PlaceKind::Link, holdsTheEntry, own, entryLeadsThrough,
                               laterApplicationsLink};
        QCOMPARE(nameOf(decidePlace(facts)), action);
    }

    // Link contents are judged as bytes after the link's own directory is put in front of a
    // relative one and the path is put in clean form; nothing on the disk is looked at.
    void linkContentIsPlacedByItsPath_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("linkPath");
        QTest::addColumn<bool>("intoApplications");
        // Empty when the content leads to nothing below an application's entries directory. That
        // can happen while intoApplications is true, as for /opt/apps/org.a/files/a.
        QTest::addColumn<QByteArray>("entriesDirectory");
        // The link's directory, /usr/share/applications, lies three levels deep, so relative
        // content needs three dot-dots to reach the root directory.
        const QByteArray desktop("/usr/share/applications/org.a.desktop");
        QTest::newRow("absolute") << QByteArray("/opt/apps/org.a/entries/applications/a.desktop")
                                  << desktop << true << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("relative with dot-dots")
            << QByteArray("../../../opt/apps/org.a/entries/applications/a.desktop") << desktop
            << true << QByteArray("/opt/apps/org.a/entries/");
        // Six dot-dots from three levels down: the surplus ones are dropped, since the parent of /
        // is / itself.
        QTest::newRow("more dot-dots than directories")
            << QByteArray("../../../../../../opt/apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Two dot-dots climb no further than /usr, which gives /usr/opt/apps/org.a/entries/a,
        // outside the root.
        QTest::newRow("one dot-dot short")
            << QByteArray("../../opt/apps/org.a/entries/a") << desktop << false << QByteArray();
        QTest::newRow("doubled slashes") << QByteArray("//opt//apps//org.a//entries//a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("dots on the way") << QByteArray("/opt/./apps/org.a/./entries/./a") << desktop
                                         << true << QByteArray("/opt/apps/org.a/entries/");
        // The root has to match as whole path components. As bytes, /opt/apps is also the start of
        // /opt/appsX.
        QTest::newRow("name that only starts like the root")
            << QByteArray("/opt/appsX/org.a/entries/a") << desktop << false << QByteArray();
        QTest::newRow("through a look-alike and back")
            << QByteArray("/opt/appsX/../apps/org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Cleans to /opt/etc/passwd, as does the next row. A prefix test on the content before
        // cleaning would accept both.
        QTest::newRow("out again by dot-dot")
            << QByteArray("/opt/apps/../etc/passwd") << desktop << false << QByteArray();
        QTest::newRow("out again from an application")
            << QByteArray("/opt/apps/org.a/../../etc/passwd") << desktop << false << QByteArray();
        // Something has to follow the root; the root itself, with or without a slash, does not
        // count as leading into it.
        QTest::newRow("the root itself")
            << QByteArray("/opt/apps") << desktop << false << QByteArray();
        QTest::newRow("the root with a slash")
            << QByteArray("/opt/apps/") << desktop << false << QByteArray();
        QTest::newRow("an application, not its entries")
            << QByteArray("/opt/apps/org.a/files/a") << desktop << true << QByteArray();
        QTest::newRow("the application directory")
            << QByteArray("/opt/apps/org.a") << desktop << true << QByteArray();
        // The directory is reported for what lies below it, not for a link to the directory
        // itself.
        QTest::newRow("the entries directory itself")
            << QByteArray("/opt/apps/org.a/entries") << desktop << true << QByteArray();
        QTest::newRow("a name that starts like entries")
            << QByteArray("/opt/apps/org.a/entriesX/a") << desktop << true << QByteArray();
        QTest::newRow("entries one level too deep")
            << QByteArray("/opt/apps/org.a/sub/entries/a") << desktop << true << QByteArray();
        // The first component below the root is taken as the identifier, so "entries" fills that
        // slot here and "a" stands where "entries" would have to be.
        QTest::newRow("entries where the identifier should be")
            << QByteArray("/opt/apps/entries/a") << desktop << true << QByteArray();
        // The byte ff is never valid in UTF-8. A trip through QString would replace it, and the
        // directory returned would name another path.
        QTest::newRow("identifier not UTF-8")
            << QByteArray("/opt/apps/org.\xff/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.\xff/entries/");
        QTest::newRow("entries directory with a dot-dot in it")
            << QByteArray("/opt/apps/org.b/../org.a/entries/a") << desktop << true
            << QByteArray("/opt/apps/org.a/entries/");
        QTest::newRow("relative, beside the link")
            << QByteArray("org.b.desktop") << desktop << false << QByteArray();
        // Here the link's directory is / itself, so the joined path has to be
        // /opt/apps/org.a/entries/a.
        QTest::newRow("relative, from a link in the root directory")
            << QByteArray("opt/apps/org.a/entries/a") << QByteArray("/org.a") << true
            << QByteArray("/opt/apps/org.a/entries/");
        // Six directories deep, so the first row below climbs six times and fits; the second
        // climbs five and ends in /usr/opt/apps.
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
        // The same row feeds three functions, which ties their reading of a path together. A
        // failed QCOMPARE leaves the slot, so the later ones are then not reached for that row.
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
        // Passed in as a fact, so the rule can be tested without a link on disk.
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("own");
        const QByteArray into("/opt/apps/org.a/entries/a");
        const QByteArray elsewhere("/usr/lib/a");
        QTest::newRow("link into the root, live") << PlaceKind::Link << into << false << true;
        QTest::newRow("link into the root, dangling") << PlaceKind::Link << into << true << true;
        QTest::newRow("link elsewhere, live") << PlaceKind::Link << elsewhere << false << false;
        // Dangling is enough by itself: the same content is not the program's while the link is
        // live.
        QTest::newRow("link elsewhere, dangling") << PlaceKind::Link << elsewhere << true << true;
        QTest::newRow("link like the root, live")
            << PlaceKind::Link << QByteArray("/opt/appsX/a") << false << false;
        QTest::newRow("file holding a root path") << PlaceKind::NotALink << into << false << false;
        // The dangling flag counts for links alone; with another kind it must not make the place
        // the program's own.
        QTest::newRow("file said to dangle") << PlaceKind::NotALink << into << true << false;
        QTest::newRow("empty place") << PlaceKind::Empty << QByteArray() << true << false;
        QTest::newRow("unreadable place") << PlaceKind::Unreadable << into << true << false;
    }
    void ownLinkRule()
    {
        QFETCH(PlaceKind, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, dangling);
        QFETCH(bool, own);
        const PlaceLook look{kind, content, 0};
        // The link path matters for relative content; the contents in this table are absolute or
        // empty, so one fixed path serves the rows.
        QCOMPARE(isOwnLink(look, "/usr/share/applications/org.a.desktop", dangling), own);
    }
};

// Creates a QCoreApplication and no GUI, so no display is needed. The include that follows brings
// in moc's output, which has to come after the class because the class is defined in this source
// file.
QTEST_GUILESS_MAIN(OwnershipTest)
#include "ownership_test.moc"
