/*
 * Runs the program against an application laid out under /opt/apps and checks which of its entries
 * end up linked below /usr/share. A test installs the application, sometimes after a first run
 * that makes the links, then changes the owner, mode, ACL or kind of one path. Where a dry run
 * follows, it must announce the outcome, and in most tests a snapshot proves that it changed
 * nothing. The real run must then log the same finding and leave exactly the expected links. The
 * helpers report failure as false, which the tests turn into a failed QVERIFY. The paths are
 * absolute and owners are changed, which takes root on Linux.
 */
#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <cstdint>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

/// What of an application is made changeable by others.
enum class Part { Info, AppDir, SourceDir, SubDir, File, LinkTarget };

/// How the part is owned and what its mode lets others do.
struct Access {
    uid_t owner;
    gid_t group;
    mode_t mode; // for a file; a directory gets the search bits that go with its read bits
    // The ACL gives its named user the group bits, so 0664 with group root lets uid 1000 write
    // although owner and group are both root.
    bool aclNamesAUser = false;
};

const QString kDesktopEntry =
    QStringLiteral("/opt/apps/viewer/entries/applications/kde/viewer.desktop");
// A place repeats the entry's path with /opt/apps/viewer/entries replaced by /usr/share; the
// expected removals name the place, while the link found there must hold the entry's path.
const QString kDesktopPlace = QStringLiteral("/usr/share/applications/kde/viewer.desktop");
// This file lies outside the entries tree, so it can reach a place only through a link inside that
// tree.
const QString kLinkedFile = QStringLiteral("/opt/apps/viewer/files/viewer.desktop");
const QString kIcon = QStringLiteral("/opt/apps/viewer/entries/icons/hicolor/viewer.png");
const QString kIconPlace = QStringLiteral("/usr/share/icons/hicolor/viewer.png");

// Gives the path whose access is changed, which is also the path the program must name in its
// untrusted line. LinkTarget gives the file behind the link, not the link, so that case needs
// installViewer(true).
QString pathOf(Part part)
{
    switch (part) {
    case Part::Info:
        return QStringLiteral("/opt/apps/viewer/info");
    case Part::AppDir:
        return QStringLiteral("/opt/apps/viewer");
    case Part::SourceDir:
        return QStringLiteral("/opt/apps/viewer/entries/applications");
    case Part::SubDir:
        return QStringLiteral("/opt/apps/viewer/entries/applications/kde");
    case Part::File:
        return kDesktopEntry;
    case Part::LinkTarget:
        return kLinkedFile;
    }
    // Reached only with a value outside the enum; lstat fails on the empty path, so setAccess
    // returns false.
    return {};
}

/// An access ACL granting uid 1000 what the group bits allow, in the kernel's format.
QByteArray aclNamingAUser(mode_t mode)
{
    // The result is 44 bytes: a 4-byte version and five entries of 8 bytes. For mode 0664 the
    // permissions are 6, 6, 6, 6 and 4.
    QByteArray acl;
    // Writes the lowest byte first, as the format is little-endian whatever the host: 1000 in four
    // bytes becomes e8 03 00 00.
    const auto append = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(char((value >> (8 * i)) & 0xff));
    };
    append(2, 4); // version
    // The kernel refuses an ACL whose entries are out of order, so the calls below must keep
    // theirs: owner, named user, owning group, mask, others.
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        append(tag, 2);
        append(permissions, 2);
        append(id, 4);
    };
    // The undefined id, used where the tag alone says whom the entry concerns; only the named user
    // carries a real one.
    const quint32 none = 0xffffffff;
    entry(0x01, quint16((mode >> 6) & 7), none); // the owner
    entry(0x02, quint16((mode >> 3) & 7), 1000); // a named user
    entry(0x04, quint16((mode >> 3) & 7), none); // the owning group
    // An ACL that names a user must have a mask. Setting the ACL copies the mask into the file's
    // group bits, so using those same bits here leaves the mode as chmod set it.
    entry(0x10, quint16((mode >> 3) & 7), none); // the mask
    entry(0x20, quint16(mode & 7), none);        // others
    return acl;
}

// Sets owner, group and mode, and the ACL if asked for; false means that a step failed, with the
// earlier ones left in effect. The path must not be a symbolic link: lstat and lchown act on the
// link itself, but chmod and setxattr follow it.
bool setAccess(const QString &path, const Access &access)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {
    };
    if (::lstat(name.constData(), &status) != 0)
        return false;
    mode_t mode = access.mode;
    // Each read bit moved down two places is the search bit of the same class: 0644 becomes 0755,
    // 0664 becomes 0775 and 01666 becomes 01777. Without search bits a directory could not be
    // entered by those the mode lets read it.
    if (S_ISDIR(status.st_mode))
        mode |= (mode & 0444) >> 2;
    if (::lchown(name.constData(), access.owner, access.group) != 0 ||
        ::chmod(name.constData(), mode) != 0)
        return false;
    // An ACL from an earlier call is not removed here. The chmod above has set its mask to the new
    // group bits, though, so after 0644 the named user is held to reading, and the path counts as
    // root's alone again.
    if (!access.aclNamesAUser)
        return true;
    // Takes the widened mode, not access.mode, so that on a directory the named user gets 7 rather
    // than 6 and can really create and remove names in it.
    const QByteArray acl = aclNamingAUser(mode);
    return ::setxattr(name.constData(), "system.posix_acl_access", acl.constData(),
                      size_t(acl.size()), 0) == 0;
}

/// The viewer application: a desktop entry one directory down (in the link case a link to a file
/// beside the entries) and an icon.
bool installViewer(bool desktopEntryIsALink)
{
    if (!installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})") ||
        !writeFile(kIcon, "icon"))
        return false;
    // The entry is either a plain file here or a link made below, never both, so kLinkedFile
    // exists only in the link case.
    if (!desktopEntryIsALink)
        return writeFile(kDesktopEntry, "[Desktop Entry]\n");
    // The target is relative to the link's directory: three steps up from entries/applications/kde
    // lead to /opt/apps/viewer, and files/viewer.desktop follows. The directory is made first
    // because QFile::link does not create it.
    return writeFile(kLinkedFile, "[Desktop Entry]\n") &&
           QDir().mkpath(QStringLiteral("/opt/apps/viewer/entries/applications/kde")) &&
           QFile::link(QStringLiteral("../../../files/viewer.desktop"), kDesktopEntry);
}

/// What takes the place of a linked entry.
enum class Replacement { Fifo, LinkToAFifo, Directory };

// Puts something that is not a regular file under the entry's own name. The name has to be freed
// first, since mkfifo and symlink fail on an existing one and mkpath cannot turn a file into a
// directory.
bool replaceEntry(const QString &entry, Replacement replacement)
{
    const QByteArray name = QFile::encodeName(entry);
    if (::unlink(name.constData()) != 0)
        return false;
    switch (replacement) {
    case Replacement::Fifo:
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
        // a program that simply opened the entry would hang.
        return ::mkfifo(name.constData(), 0644) == 0;
    case Replacement::LinkToAFifo:
        // The FIFO gets a name of its own beside the entry, and the entry becomes an absolute link
        // to it; judging the kind of the link alone would not reveal the FIFO.
        return ::mkfifo(QFile::encodeName(entry + QStringLiteral(".fifo")).constData(), 0644) ==
                   0 &&
               ::symlink(QFile::encodeName(entry + QStringLiteral(".fifo")).constData(),
                         name.constData()) == 0;
    case Replacement::Directory:
        return QDir().mkpath(entry);
    }
    return false;
}

/// Where the way to an entry passes something its reader, or another user, decides.
enum class Way { AppsRootThroughAUsersDirectory, ThroughProcSelf };

// A theme's icons: a file, an alias of it in its directory, and a larger size that reuses it.
const QString kThemeDir = QStringLiteral("/opt/apps/viewer/entries/icons/ViewerTheme");
// These are built from kThemeDir when the program starts, in order of definition, so they must
// stay below it.
const QString kThemeIcon = kThemeDir + QStringLiteral("/16x16/apps/viewer.png");
const QString kThemeAlias = kThemeDir + QStringLiteral("/16x16/apps/alias.png");
const QString kThemeLarger = kThemeDir + QStringLiteral("/48x48/apps/viewer.png");

/// What of the way from the larger size's link to the icon is not root's alone, or not plain.
enum class Alias {
    AllRoots,
    LinkOfAUser,
    DirectoryItClimbsTo,
    DirectoryOfTheFile,
    FileOfAUser,
    FileWithAnAcl,
    // Here the link's text stays within the theme, but following 16x16 leads out of it.
    NameALinkToAUsersDirectory,
    NameALinkWithinTheTree,
    LongWayAllRoots,
    LongWayThroughAUsersDirectory,
};

// A way of more names than are looked at one at a time from the link's directory.
const QString kLongWay = QStringLiteral("deep/a/b/c/d/e/f/g/h/i");

bool installTheme()
{
    // Both links are relative: alias.png names its neighbour, and the larger size climbs from
    // 48x48/apps to the theme's directory before going down into 16x16/apps.
    return installViewer(false) && writeFile(kThemeIcon, "png") &&
           QFile::link(QStringLiteral("viewer.png"), kThemeAlias) &&
           QDir().mkpath(kThemeDir + QStringLiteral("/48x48/apps")) &&
           QFile::link(QStringLiteral("../../16x16/apps/viewer.png"), kThemeLarger);
}

// Makes one change to the tree that installTheme built and must run after it, as several cases
// alter or remove what is already there.
bool changeTheme(Alias change)
{
    switch (change) {
    case Alias::AllRoots:
        return true;
    case Alias::LinkOfAUser:
        // lchown changes the link's own owner; chown would follow it and give away the icon
        // instead.
        return ::lchown(QFile::encodeName(kThemeLarger).constData(), 1000, 0) == 0;
    case Alias::DirectoryItClimbsTo:
        // The directory ends up as 0775 with group 50, so that group can swap what the name apps
        // leads to.
        return setAccess(kThemeDir + QStringLiteral("/16x16"), Access{0, 50, 0664});
    case Alias::DirectoryOfTheFile:
        return setAccess(kThemeDir + QStringLiteral("/16x16/apps"), Access{0, 0, 0666});
    case Alias::FileOfAUser:
        return setAccess(kThemeIcon, Access{1000, 0, 0644});
    case Alias::FileWithAnAcl:
        return setAccess(kThemeIcon, Access{0, 0, 0664, true});
    case Alias::NameALinkToAUsersDirectory:
        // Only the top directory is given to uid 1000, after the file below it is written. Its
        // owner can rename what is inside, which is why the program must name /var/lib/someone and
        // not the icon. The real 16x16 has to go before a link can take its name.
        return writeFile(QStringLiteral("/var/lib/someone/16x16/apps/viewer.png"), "png") &&
               ::chown("/var/lib/someone", 1000, 1000) == 0 &&
               QDir(kThemeDir + QStringLiteral("/16x16")).removeRecursively() &&
               QFile::link(QStringLiteral("/var/lib/someone/16x16"),
                           kThemeDir + QStringLiteral("/16x16"));
    case Alias::NameALinkWithinTheTree:
        // The target small is relative and so resolves beside the link; the larger size still says
        // 16x16 and reaches the same icon through it.
        return QDir().rename(kThemeDir + QStringLiteral("/16x16"),
                             kThemeDir + QStringLiteral("/small")) &&
               QFile::link(QStringLiteral("small"), kThemeDir + QStringLiteral("/16x16"));
    case Alias::LongWayAllRoots:
    case Alias::LongWayThroughAUsersDirectory:
        // The larger size is pointed at a new file: after ../../ come the ten names of kLongWay
        // and viewer.png, eleven in all. The 16x16 icon is left alone, so it must be shown in both
        // cases.
        if (!writeFile(kThemeDir + QLatin1Char('/') + kLongWay + QStringLiteral("/viewer.png"),
                       "png") ||
            !QFile::remove(kThemeLarger) ||
            !QFile::link(QStringLiteral("../../") + kLongWay + QStringLiteral("/viewer.png"),
                         kThemeLarger))
            return false;
        // All root's needs no more. Otherwise h, the ninth name after deep, a, b, c, d, e, f and
        // g, goes to uid 1000 with mode 0755.
        return change == Alias::LongWayAllRoots ||
               setAccess(kThemeDir + QStringLiteral("/deep/a/b/c/d/e/f/g/h"),
                         Access{1000, 0, 0644});
    }
    return false;
}

} // namespace

// QTest stores these enums in its data tables, which needs them as metatypes. The macro must stand
// outside any namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Part)
Q_DECLARE_METATYPE(Replacement)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Alias)

// Only what root alone can change is linked, and a link stops when that stops being so.
class UntrustedEntriesTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void onlyWhatRootAloneCanChangeIsLinked_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("acl");
        QTest::addColumn<QString>("reason"); // empty: still linked
        const struct {
            const char *name;
            Part part;
        } parts[] = {{"info", Part::Info},
                     {"application directory", Part::AppDir},
                     {"source tree", Part::SourceDir},
                     {"directory in it", Part::SubDir},
                     {"file", Part::File},
                     {"file a link leads to", Part::LinkTarget}};
        const struct {
            const char *name;
            uid_t owner;
            gid_t group;
            mode_t mode;
            bool acl;
            const char *reason;
        } accesses[] = {
            {"root 0644", 0, 0, 0644, false, ""},
            {"uid 1000 0644", 1000, 0, 0644, false, "can be changed by uid 1000"},
            {"root 0664 group staff", 0, 50, 0664, false, "can be changed by gid 50"},
            {"root 0666", 0, 0, 0666, false, "can be changed by every user"},
            {"root 0664 group root", 0, 0, 0664, false, ""},
            {"root 0664 group root, an ACL naming uid 1000", 0, 0, 0664, true,
             "can be changed by whom its access ACL names"},
            {"sticky, everyone may write", 0, 0, 01666, false, "can be changed by every user"},
        };
        // Crosses 6 parts with 7 accesses into 42 rows, with names such as "info, root 0666". The
        // expected reason depends on the access alone, not on the part.
        for (const auto &part : parts)
            for (const auto &access : accesses)
                QTest::addRow("%s, %s", part.name, access.name)
                    << part.part << uint(access.owner) << uint(access.group) << uint(access.mode)
                    << access.acl << QString::fromLatin1(access.reason);
    }
    void onlyWhatRootAloneCanChangeIsLinked()
    {
        QFETCH(Part, part);
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(uint, mode);
        QFETCH(bool, acl);
        QFETCH(QString, reason);
        QVERIFY(installViewer(part == Part::LinkTarget));
        // This run makes both links, so the later checks show a standing link being taken away,
        // not merely one that was never made.
        CommandStubs trusted;
        QCOMPARE(trusted.runProgram().exitCode, 0);
        QCOMPARE(linkContent(kDesktopPlace), kDesktopEntry.toUtf8());
        QCOMPARE(linkContent(kIconPlace), kIcon.toUtf8());

        const QString path = pathOf(part);
        QVERIFY(setAccess(path, Access{uid_t(owner), gid_t(group), mode_t(mode), acl}));
        const bool linked = reason.isEmpty();
        // Info and the application directory bear on every entry, so the icon goes too; the other
        // parts lie on the desktop entry's way only.
        const bool wholeApplication = part == Part::Info || part == Part::AppDir;
        const QString line = QStringLiteral("untrusted ") + path + QStringLiteral(": ") + reason;

        const QStringList before = systemSnapshot();
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(systemSnapshot(), before);
        const QStringList planned = outputLines(dryRun);
        // The space after the word matters: the summary's "1 untrusted;" does not match, so the
        // filter keeps just the findings.
        QCOMPARE(planned.filter(QStringLiteral("untrusted ")),
                 linked ? QStringList() : QStringList{line});
        QStringList removals;
        if (!linked)
            removals.append(kDesktopPlace + QStringLiteral(": its entry is not trusted"));
        if (!linked && wholeApplication)
            removals.append(kIconPlace + QStringLiteral(": its entry is not trusted"));
        QCOMPARE(linesOf(planned, QStringLiteral("remove")), removals);
        // Findings are counted, not links: an application directory of uid 1000 costs two links
        // but counts as 1.
        QVERIFY2(planned.last().contains(QStringLiteral("; %1 untrusted;").arg(linked ? 0 : 1)),
                 qPrintable(planned.last()));

        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        const QStringList log = run.logLines();
        QCOMPARE(log.filter(QStringLiteral("untrusted ")),
                 linked ? QStringList() : QStringList{QStringLiteral("entrylinker: ") + line});
        // An empty value is expected where the link must be gone.
        QCOMPARE(linkContent(kDesktopPlace), linked ? kDesktopEntry.toUtf8() : QByteArray());
        QCOMPARE(linkContent(kIconPlace),
                 linked || !wholeApplication ? kIcon.toUtf8() : QByteArray());
        QCOMPARE(log.filter(QStringLiteral("link failed")), QStringList());

        // Trusted again, it is linked again.
        QVERIFY(setAccess(path, Access{0, 0, 0644, false}));
        CommandStubs again;
        QCOMPARE(again.runProgram().exitCode, 0);
        QCOMPARE(linkContent(kDesktopPlace), kDesktopEntry.toUtf8());
        QCOMPARE(linkContent(kIconPlace), kIcon.toUtf8());
    }

    // What a user puts in place of an entry, once the directory is theirs to write, is never
    // linked, whatever it is; nor is a FIFO that root puts where a link in the entries leads.
    void replacedEntryLosesItsLink_data()
    {
        QTest::addColumn<Replacement>("replacement");
        QTest::addColumn<bool>("directoryUntrusted");
        QTest::newRow("a FIFO, by the group") << Replacement::Fifo << true;
        QTest::newRow("a link to a FIFO, by the group") << Replacement::LinkToAFifo << true;
        QTest::newRow("a directory, by the group") << Replacement::Directory << true;
        QTest::newRow("a FIFO, by root") << Replacement::Fifo << false;
        QTest::newRow("a link to a FIFO, by root") << Replacement::LinkToAFifo << false;
    }
    void replacedEntryLosesItsLink()
    {
        QFETCH(Replacement, replacement);
        QFETCH(bool, directoryUntrusted);
        QVERIFY(installViewer(false));
        CommandStubs trusted;
        QCOMPARE(trusted.runProgram().exitCode, 0);
        QCOMPARE(linkContent(kDesktopPlace), kDesktopEntry.toUtf8());
        const QString directory = pathOf(Part::SubDir);
        // The group gets write access through 0775, so the line expected further down names gid
        // 1000.
        if (directoryUntrusted)
            QVERIFY(setAccess(directory, Access{0, 1000, 0664}));
        QVERIFY(replaceEntry(kDesktopEntry, replacement));

        const QStringList before = systemSnapshot();
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(systemSnapshot(), before);
        // Distrust of the directory comes before the kind of the entry: the same FIFO is reported
        // as not trusted in a group's directory, and as no longer a file in root's.
        const QString removal =
            kDesktopPlace + (directoryUntrusted
                                 ? QStringLiteral(": its entry is not trusted")
                                 : QStringLiteral(": its entry is no longer a file"));
        QCOMPARE(linesOf(outputLines(dryRun), QStringLiteral("remove")), QStringList{removal});
        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        QCOMPARE(linkContent(kDesktopPlace), QByteArray());
        // What root puts there is no matter of trust, so the removal is the only sign of it and no
        // untrusted line may appear.
        QCOMPARE(run.logLines().filter(QStringLiteral("untrusted ")),
                 directoryUntrusted ? QStringList{"entrylinker: untrusted " + directory +
                                                  ": can be changed by gid 1000"}
                                    : QStringList());
        QCOMPARE(linkContent(kIconPlace), kIcon.toUtf8());
    }

    void wayThroughWhatOthersDecideIsRefused_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("line");
        QTest::newRow("/opt/apps a link into a user's directory")
            << Way::AppsRootThroughAUsersDirectory
            << "untrusted /var/lib/someone: can be changed by uid 1000";
        QTest::newRow("an entry through /proc/self")
            << Way::ThroughProcSelf
            << "untrusted /proc: it is in /proc, which each reader sees as its own";
    }
    void wayThroughWhatOthersDecideIsRefused()
    {
        QFETCH(Way, way);
        QFETCH(QString, line);
        // No run comes before the change, so this checks that the links are never made.
        QVERIFY(installViewer(false));
        if (way == Way::AppsRootThroughAUsersDirectory) {
            QVERIFY(QDir().mkpath(QStringLiteral("/var/lib/someone")));
            QVERIFY(::chown("/var/lib/someone", 1000, 1000) == 0);
            // mv also works when the two directories are on different file systems, where a plain
            // rename fails. The moved tree stays root's; only the directory above it is the
            // user's.
            QVERIFY(QProcess::execute(QStringLiteral("/bin/mv"),
                                      {QStringLiteral("/opt/apps"),
                                       QStringLiteral("/var/lib/someone/apps")}) == 0);
            QVERIFY(
                QFile::link(QStringLiteral("/var/lib/someone/apps"), QStringLiteral("/opt/apps")));
        } else {
            QVERIFY(QFile::remove(kDesktopEntry));
            // /proc/self/root is the root directory of whichever process follows the link, so the
            // same text can lead different readers to different files.
            QVERIFY(QFile::link(QStringLiteral("/proc/self/root") + kLinkedFile, kDesktopEntry));
            // With the target in place the link leads to a regular file, so the refusal must come
            // from the way and not from a dangling link.
            QVERIFY(writeFile(kLinkedFile, "[Desktop Entry]\n"));
        }
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        // Desktop entry and icon both pass through the user's directory in the first case, yet the
        // finding is expected once.
        QCOMPARE(outputLines(dryRun).filter(QStringLiteral("untrusted ")), QStringList{line});
        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("untrusted ")),
                 QStringList{QStringLiteral("entrylinker: ") + line});
        QCOMPARE(linkContent(kDesktopPlace), QByteArray());
        // Moving /opt/apps affects the icon as well, whereas the /proc link is on the desktop
        // entry's way alone.
        QCOMPARE(linkContent(kIconPlace),
                 way == Way::ThroughProcSelf ? kIcon.toUtf8() : QByteArray());
    }

    // A link that stays within its tree is trusted as any other: only when the link, every name
    // on its way and its file are root's alone; a name on the way that is a link is followed.
    void aliasWithinItsTreeIsTrustedAsItsWayIs_data()
    {
        QTest::addColumn<Alias>("change");
        QTest::addColumn<QString>("line");      // the one untrusted line, if any
        QTest::addColumn<bool>("largerLinked"); // the larger size's place holds its link
        QTest::addColumn<bool>("iconShown");    // the icon's place leads to the icon
        const QString plain = QStringLiteral("untrusted ") + kThemeDir;
        QTest::newRow("all root's") << Alias::AllRoots << QString() << true << true;
        QTest::newRow("the link, uid 1000's")
            << Alias::LinkOfAUser << "untrusted " + kThemeLarger + ": can be changed by uid 1000"
            << false << true;
        // This directory is on the way of the icon itself as well as of the larger size, so both
        // are lost to one finding.
        QTest::newRow("the directory it climbs to and names, gid 50's")
            << Alias::DirectoryItClimbsTo << plain + "/16x16: can be changed by gid 50" << false
            << false;
        QTest::newRow("the directory of its file, everyone's")
            << Alias::DirectoryOfTheFile << plain + "/16x16/apps: can be changed by every user"
            << false << false;
        QTest::newRow("its file, uid 1000's")
            << Alias::FileOfAUser << "untrusted " + kThemeIcon + ": can be changed by uid 1000"
            << false << false;
        QTest::newRow("its file, with an ACL naming uid 1000")
            << Alias::FileWithAnAcl
            << "untrusted " + kThemeIcon + ": can be changed by whom its access ACL names" << false
            << false;
        QTest::newRow("a name on the way, a link into a user's directory")
            << Alias::NameALinkToAUsersDirectory
            << "untrusted /var/lib/someone: can be changed by uid 1000" << false << false;
        QTest::newRow("a name on the way, a link within the tree")
            << Alias::NameALinkWithinTheTree << QString() << true << true;
        QTest::newRow("a way of eleven names, all root's")
            << Alias::LongWayAllRoots << QString() << true << true;
        QTest::newRow("a way of eleven names, the ninth a user's")
            << Alias::LongWayThroughAUsersDirectory
            << plain + "/deep/a/b/c/d/e/f/g/h: can be changed by uid 1000" << false << true;
    }
    void aliasWithinItsTreeIsTrustedAsItsWayIs()
    {
        QFETCH(Alias, change);
        QFETCH(QString, line);
        QFETCH(bool, largerLinked);
        QFETCH(bool, iconShown);
        QVERIFY(installTheme());
        QVERIFY(changeTheme(change));
        const QString iconPlace =
            QStringLiteral("/usr/share/icons/ViewerTheme/16x16/apps/viewer.png");
        const QString largerPlace =
            QStringLiteral("/usr/share/icons/ViewerTheme/48x48/apps/viewer.png");
        const QStringList lines = line.isEmpty() ? QStringList() : QStringList{line};

        const QStringList before = systemSnapshot();
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(systemSnapshot(), before);
        QCOMPARE(outputLines(dryRun).filter(QStringLiteral("untrusted ")), lines);

        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        QStringList told = run.logLines().filter(QStringLiteral("untrusted "));
        // Removes the log's prefix so that the list used for the dry run serves here too.
        told.replaceInStrings(QRegularExpression(QStringLiteral("^entrylinker: ")), QString());
        QCOMPARE(told, lines);
        // The place must hold the path of the shipped link, not of the icon it finally leads to.
        QCOMPARE(linkContent(largerPlace), largerLinked ? kThemeLarger.toUtf8() : QByteArray());
        // exists follows links to the end, so it holds whether the place is a link itself or is
        // reached through a linked directory, and it fails on a dangling one.
        QCOMPARE(QFileInfo::exists(iconPlace), iconShown);
        QCOMPARE(linkContent(kIconPlace), kIcon.toUtf8());
        QCOMPARE(run.logLines().filter(QStringLiteral("link failed")), QStringList());
    }

    // Of two applications shipping one place, the earlier keeps it when the later one's file
    // turns untrusted, in one run: the next run writes nothing.
    void earlierApplicationTakesThePlaceOfAnUntrustedLaterOne()
    {
        for (const char *name : {"aaa", "bbb"}) {
            const QString app = QString::fromLatin1(name);
            QVERIFY(installApp(app, R"({"appid": ")" + app.toUtf8() + R"("})"));
            QVERIFY(writeFile("/opt/apps/" + app + "/entries/applications/sub/s.desktop", "x"));
        }
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        const QString place = QStringLiteral("/usr/share/applications/sub/s.desktop");
        // While both are acceptable, the later application, bbb, holds the place.
        QCOMPARE(linkContent(place),
                 QByteArray("/opt/apps/bbb/entries/applications/sub/s.desktop"));
        QVERIFY(setAccess(QStringLiteral("/opt/apps/bbb/entries/applications/sub"),
                          Access{0, 1000, 0664}));
        CommandStubs second;
        QCOMPARE(second.runProgram().exitCode, 0);
        QCOMPARE(linkContent(place),
                 QByteArray("/opt/apps/aaa/entries/applications/sub/s.desktop"));
        // Equal snapshots around the third run show that the second one finished the handover,
        // rather than removing one link and leaving the other for later.
        const QStringList settled = systemSnapshot();
        CommandStubs third;
        QCOMPARE(third.runProgram().exitCode, 0);
        QCOMPARE(systemSnapshot(), settled);
    }
};

// Runs the slots without a GUI, pairing each test with its _data slot where there is one. The moc
// file is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UntrustedEntriesTest)
#include "untrusted_entries_test.moc"
