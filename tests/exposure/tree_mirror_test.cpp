/*
 * Runs mirrorTree() on a real file system and compares the target tree, inodes, time stamps and
 * messages with what is expected. The cases work in a source and target that init() makes afresh
 * below the applications root, except the table of standing things, which uses fixed system paths
 * and resets the sandbox for each row. In that table standAtPlace() puts one thing at kPlace, a
 * dry run's output is held against previewOf(), mirrorTree() does the work, and a whole run after
 * the application's removal ends the case. Outside the sandbox initTestCase() fails, and Qt Test
 * then runs none of the cases.
 */
#include "effects/tellers.h"
#include "message_capture.h"
#include "mirroring.h"
#include "system_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// Looks at the path itself and does not follow a link, so the inode and times are the link's own.
// A path that cannot be looked at gives an all-zero status, because the structure is zeroed first
// and the call's result is not passed on.
struct stat lstatOf(const QString &path)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Makes the parent directories, then a link holding `content` exactly as given: nothing is
// resolved or cleaned, so relative, dangling and looping links can be made. It returns false if
// something already stands at `path`, since symlink() replaces nothing.
bool makeLink(const QString &content, const QString &path)
{
    // The result needs no check here: without the parent directory the symlink() below fails and
    // tells.
    QDir().mkpath(QFileInfo(path).path());
    return ::symlink(content.toUtf8().constData(), path.toUtf8().constData()) == 0;
}

// The place of one link, the entry it is for, and what else the cases there involve.
const QString kEntry = QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop");
// 28 bytes, the last one a newline. The rows with nearly equal files are derived from this length
// and this last byte.
const QByteArray kEntryBytes = "[Desktop Entry]\nName=Viewer\n";
const QString kPlace = QStringLiteral("/usr/share/applications/viewer.desktop");
// Lies in an application but under "files", not "entries/applications", so a link to it lacks the
// shape of the program's own links.
const QString kOtherFile = QStringLiteral("/opt/apps/other/files/viewer.desktop");
// Has the shape of an entry, so a link to it counts as the program's. Its application is not set
// up with installApp(), and the whole run at the end of a case is expected to leave the place
// empty although this file still exists.
const QString kOthersEntry =
    QStringLiteral("/opt/apps/former/entries/applications/viewer.desktop"); // no info
// Outside the applications root, and in the same /usr/share as the place, which the row with the
// hard link relies on.
const QString kPackageFile = QStringLiteral("/usr/share/viewer-package/viewer.desktop");

/// What stands at the link's place before the mirroring comes.
enum class Standing {
    Nothing,
    RightLink,
    LiveLinkIntoAnotherApp,
    StaleLinkIntoAnotherApp,
    RelativeLinkIntoAnotherApp,
    OwnLinkIntoAnotherApp,
    EntryWithATrailingSlash,
    ClimbAfterAMissingName,
    DanglingLink,
    LinkInCapitals,
    LinkElsewhere,
    LinkOutOfTheRootByDots,
    LinkBesideTheRoot,
    LinkToTheRootItself,
    FileWithOtherBytes,
    FileDifferingInItsLastByte,
    FileWithTheEntrysBytes,
    HardLinkToTheEntrysFile,
    LinkToWhatTheEntryLeadsTo,
    FileTheEntryLeadsTo,
    LoopThroughAnEntry,
    LoopThroughASubTree,
    Directory,
    Fifo,
    Socket,
};

/// What the mirroring does with the place.
enum class Outcome { Made, Untouched, Replaced, Kept };

/// The entry becomes a link to `path` instead of a file of its own.
bool entryLeadsTo(const QString &path)
{
    // The entry must already exist: remove() fails on a missing file, and no link is made then.
    return QFile::remove(kEntry) && makeLink(path, kEntry);
}

// Sets up one row and returns false if any step of it fails. The entry, kOtherFile and
// kPackageFile have to be written before the call: some rows turn the entry into a link, others
// need a live file at the far end.
bool standAtPlace(Standing standing)
{
    const QByteArray place = QFile::encodeName(kPlace);
    switch (standing) {
    case Standing::Nothing:
        return true;
    case Standing::RightLink:
        return makeLink(kEntry, kPlace);
    case Standing::LiveLinkIntoAnotherApp:
        return makeLink(kOtherFile, kPlace);
    case Standing::StaleLinkIntoAnotherApp:
        // No file of this name is made, so the link dangles; that, and not its form, is why it may
        // be replaced.
        return makeLink(QStringLiteral("/opt/apps/other/files/renamed-since.desktop"), kPlace);
    case Standing::RelativeLinkIntoAnotherApp:
        // From /usr/share/applications the three climbs reach "/", and the rest, with its "/./"
        // and "//", comes to kOtherFile. The link is live, though its text does not begin with the
        // applications root.
        return makeLink(QStringLiteral("../../../opt/apps/other/./files//viewer.desktop"), kPlace);
    case Standing::OwnLinkIntoAnotherApp:
        // The other application's entry is written first so that the link is live: it is replaced
        // for its shape, not because it dangles.
        return writeFile(kOthersEntry, "another application's entry") &&
               makeLink(kOthersEntry, kPlace);
    case Standing::EntryWithATrailingSlash: // the kernel asks for a directory: ENOTDIR
        return makeLink(kEntry + QLatin1Char('/'), kPlace);
    case Standing::ClimbAfterAMissingName: // clean, it is the entry; the kernel finds no "gone"
        return makeLink(QStringLiteral("../../../opt/apps/viewer/entries/applications/gone/../"
                                       "viewer.desktop"),
                        kPlace);
    case Standing::DanglingLink:
        // Dangles outside the applications root, which shows that a link leading nowhere may be
        // replaced wherever it points.
        return makeLink(QStringLiteral("/usr/share/viewer-package/gone.desktop"), kPlace);
    case Standing::LinkInCapitals:
        // Where names are case-sensitive nothing stands at "/OPT/APPS/...", so the link dangles. A
        // comparison that ignored case would take it for the right one.
        return makeLink(kEntry.toUpper(), kPlace);
    case Standing::LinkElsewhere:
        return makeLink(kPackageFile, kPlace);
    case Standing::LinkOutOfTheRootByDots:
        // The text begins with "/opt/apps/", but the two climbs go to /opt and then to "/", so the
        // link ends at kPackageFile. Judging by the prefix alone would take it for a link into an
        // application.
        return makeLink(QStringLiteral("/opt/apps/../../usr/share/viewer-package/viewer.desktop"),
                        kPlace);
    case Standing::LinkBesideTheRoot:
        // "/opt/apps-old" begins with "/opt/apps" but not with "/opt/apps/": the row fails if the
        // root is compared without its closing slash.
        return writeFile(QStringLiteral("/opt/apps-old/viewer.desktop"), kEntryBytes) &&
               makeLink(QStringLiteral("/opt/apps-old/viewer.desktop"), kPlace);
    case Standing::LinkToTheRootItself:
        // A live link to a directory: it lies at the root, not below it, and names no entry.
        return makeLink(QStringLiteral("/opt/apps/"), kPlace);
    case Standing::FileWithOtherBytes:
        // As long as the entry, 28 bytes of 'x', so that the sizes cannot tell the two files
        // apart.
        return writeFile(kPlace, QByteArray(kEntryBytes.size(), 'x'));
    case Standing::FileDifferingInItsLastByte:
        // Byte 27, the closing newline, becomes "!"; bytes 0 to 26 stay equal to the entry's.
        return writeFile(kPlace, QByteArray(kEntryBytes).replace(kEntryBytes.size() - 1, 1, "!"));
    case Standing::FileWithTheEntrysBytes:
        // Equal in content but a file of its own: equal bytes do not make it the program's to
        // replace.
        return writeFile(kPlace, kEntryBytes);
    case Standing::HardLinkToTheEntrysFile:
        // Hard links stay within one file system: the entry leads to a file beside the place.
        return entryLeadsTo(kPackageFile) &&
               ::link(QFile::encodeName(kPackageFile).constData(), place.constData()) == 0;
    case Standing::LinkToWhatTheEntryLeadsTo:
        // Place and entry become two links with the same content. The place leads to the same file
        // as the entry but does not name the entry, so it is neither right nor the program's own.
        return entryLeadsTo(kPackageFile) && makeLink(kPackageFile, kPlace);
    case Standing::FileTheEntryLeadsTo:
        // Here the real file is the one at the place and the entry is a link to it. Replacing it
        // would lose the file and leave two links pointing at each other. The file is written
        // first, then the entry is turned.
        return writeFile(kPlace, "a package's file at the place") && entryLeadsTo(kPlace);
    case Standing::LoopThroughAnEntry:
        // The place leads to self.desktop, which leads back to the place. Following it ends in
        // ELOOP, so there is no file behind the link that replacing it could cost.
        return makeLink(kPlace, QStringLiteral("/opt/apps/other/entries/misc/self.desktop")) &&
               makeLink(QStringLiteral("/opt/apps/other/entries/misc/self.desktop"), kPlace);
    // "share" leads to the directory of the place, so ".../share/viewer.desktop" is the place
    // itself and following the link never ends. The source tree also gains a link to a directory,
    // which the mirroring reports.
    case Standing::LoopThroughASubTree:
        // Never walked into: a link to a directory.
        return makeLink(QStringLiteral("/usr/share/applications"),
                        QStringLiteral("/opt/apps/viewer/entries/applications/share")) &&
               makeLink(
                   QStringLiteral("/opt/apps/viewer/entries/applications/share/viewer.desktop"),
                   kPlace);
    case Standing::Directory:
        // A file inside makes the directory non-empty and shows up in describePlace(), so a loss
        // of its content would be seen too.
        return writeFile(kPlace + QStringLiteral("/inside"), "kept");
    case Standing::Fifo:
        return ::mkfifo(place.constData(), 0644) == 0;
    case Standing::Socket:
        return makeSocket(kPlace);
    }
    // Reached only by a value that is none of the enumerators; the row then fails at its set-up.
    return false;
}

/// What stands at the place, with its inode: any change to it shows.
QString describePlace()
{
    struct stat status {
    };
    // lstat() sees a dangling link as well, so "nothing" means that not even a link is there.
    if (::lstat(QFile::encodeName(kPlace).constData(), &status) != 0)
        return QStringLiteral("nothing");
    QString kind;
    if (S_ISLNK(status.st_mode))
        kind = QStringLiteral("link to ") + QString::fromUtf8(linkContent(kPlace));
    else if (S_ISREG(status.st_mode))
        kind = QStringLiteral("file holding ") + QString::fromUtf8(fileContent(kPlace));
    else if (S_ISDIR(status.st_mode))
        kind = QStringLiteral("directory of ") + treeOf(kPlace).join(QLatin1Char(','));
    else if (S_ISFIFO(status.st_mode))
        kind = QStringLiteral("FIFO");
    else if (S_ISSOCK(status.st_mode))
        kind = QStringLiteral("socket");
    // The inode tells a thing left alone from one removed and made again with the same content.
    return kind + QStringLiteral(", inode ") + QString::number(status.st_ino);
}

/// The preview's lines about the place (the sweep's left out).
QStringList linesAboutThePlace(const QByteArray &output)
{
    QStringList found;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        // A line is split at its first space: "keep /usr/share/applications/viewer.desktop:
        // another file is there" gives the word "keep" and a rest that begins with the place. The
        // space or colon required after the place keeps out longer paths that merely begin with
        // it.
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.mid(word.size() + 1);
        if (word != QLatin1String("sweep") && (rest.startsWith(kPlace + QLatin1Char(' ')) ||
                                               rest.startsWith(kPlace + QLatin1Char(':'))))
            found.append(line);
    }
    return found;
}

// The exact lines a dry run prints about the place for each outcome. A link that is already right
// gives no line at all, hence the empty list.
QStringList previewOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Made:
        return {"link " + kPlace + " -> " + kEntry};
    case Outcome::Replaced:
        return {"replace " + kPlace + " -> " + kEntry};
    case Outcome::Kept:
        return {"keep " + kPlace + ": another file is there"};
    case Outcome::Untouched:
        break;
    }
    return {};
}

} // namespace

// Lets the test tables carry the two enumerations through QVariant. The macro has to stand outside
// any namespace, though the types are declared inside one.
Q_DECLARE_METATYPE(Standing)
Q_DECLARE_METATYPE(Outcome)

class TreeMirrorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;     // under the applications root
    std::unique_ptr<QTemporaryDir> m_outside; // anywhere else
    QString m_source;
    // Not created by init(): the mirroring has to make it, and a case can check that it was not
    // made.
    QString m_target;

    QString source(const QString &relative) const { return m_source + QLatin1Char('/') + relative; }
    QString target(const QString &relative) const { return m_target + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(insideSystemSandbox(), "run this test through the sandbox"); }

    // Runs before each row, not just once for each test function. Assigning a new temporary
    // directory destroys the one before it, which removes its tree, so no cleanup() is needed.
    void init()
    {
        // Links into the applications root are the mirroring's own, so the trees live there.
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps")));
        m_tmp = std::make_unique<QTemporaryDir>(QStringLiteral("/opt/apps/mirror-XXXXXX"));
        m_outside = std::make_unique<QTemporaryDir>();
        m_source = m_tmp->filePath(QStringLiteral("src"));
        // Two levels below the temporary directory; the case with the relative link counts its
        // climbs from here.
        m_target = m_tmp->filePath(QStringLiteral("share/icons"));
        QVERIFY(QDir().mkpath(m_source));
    }

    // Directories are made as the umask says, but never writable by group or others: a run
    // started with umask 0 must not let a user replace the links in them.
    void linksEveryFileWithAbsoluteContent_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("mode");
        QTest::newRow("umask 022") << 022u << 0755u;
        QTest::newRow("umask 0") << 0u << 0755u;
        // The rows give the mode left after both the umask and the ban on shared writing. With
        // 002, 0777 becomes 0775, and dropping the group's write bit gives 0755; with 027 it is
        // 0750 already and stays so.
        QTest::newRow("umask 002") << 002u << 0755u;
        QTest::newRow("umask 027") << 027u << 0750u;
    }
    void linksEveryFileWithAbsoluteContent()
    {
        QFETCH(uint, mask);
        QFETCH(uint, mode);
        QVERIFY(writeFile(source(QStringLiteral("hicolor/48x48/apps/viewer.png")), "png"));
        QVERIFY(writeFile(source(QStringLiteral("hicolor/index.theme")), "theme"));
        QVERIFY(writeFile(source(QStringLiteral("top.svg")), "svg"));
        // The umask belongs to the whole process: it is set after the source has been written and
        // put back right after the run, before a failing comparison could leave the function.
        const mode_t previousMask = ::umask(mode_t(mask));
        mirrorTree(m_source, m_target);
        ::umask(previousMask);

        QCOMPARE(
            treeOf(m_target),
            QStringList({"hicolor/", "hicolor/48x48/", "hicolor/48x48/apps/",
                         "hicolor/48x48/apps/viewer.png -> " +
                             source(QStringLiteral("hicolor/48x48/apps/viewer.png")),
                         "hicolor/index.theme -> " + source(QStringLiteral("hicolor/index.theme")),
                         "top.svg -> " + source(QStringLiteral("top.svg"))}));
        // Checks a directory inside the tree and, next, the target's own top, which the mirroring
        // made as well.
        QCOMPARE(lstatOf(target(QStringLiteral("hicolor/48x48"))).st_mode & 07777, mode_t(mode));
        QCOMPARE(lstatOf(m_target).st_mode & 07777, mode_t(mode));
    }

    // A second run over an unchanged source must not even make and remove a staging link: that
    // would move the directory's modification time, though the final tree would look the same.
    void secondRunWritesNothing()
    {
        QVERIFY(writeFile(source(QStringLiteral("a/b/file")), "x"));
        QVERIFY(writeFile(source(QStringLiteral("top")), "x"));
        mirrorTree(m_source, m_target);
        const struct stat link = lstatOf(target(QStringLiteral("a/b/file")));
        const struct stat dir = lstatOf(target(QStringLiteral("a/b")));
        const struct stat top = lstatOf(m_target);
        QTest::qWait(20); // lets a rewrite show in the time stamps
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QVERIFY(capture.messages().isEmpty());
        const struct stat linkAgain = lstatOf(target(QStringLiteral("a/b/file")));
        // Same inode and same change time: the link was neither replaced nor touched.
        QCOMPARE(linkAgain.st_ino, link.st_ino);
        QCOMPARE(linkAgain.st_ctim.tv_nsec, link.st_ctim.tv_nsec);
        QCOMPARE(lstatOf(target(QStringLiteral("a/b"))).st_mtim.tv_nsec, dir.st_mtim.tv_nsec);
        QCOMPARE(lstatOf(m_target).st_mtim.tv_nsec, top.st_mtim.tv_nsec);
    }

    void keepsARelativeLinkThatLeadsToTheFile()
    {
        QVERIFY(writeFile(source(QStringLiteral("apps/viewer.png")), "png"));
        // From share/icons/apps/ up to the temporary directory, then down into src.
        QVERIFY(makeLink(QStringLiteral("../../../src/./apps//viewer.png"),
                         target(QStringLiteral("apps/viewer.png"))));
        // The link's text differs from the absolute path the mirroring would write, but it
        // resolves to the entry and so counts as right. The unchanged inode and the unchanged text
        // show that it was not rewritten in a cleaner form.
        const ino_t inode = lstatOf(target(QStringLiteral("apps/viewer.png"))).st_ino;
        mirrorTree(m_source, m_target);
        QCOMPARE(lstatOf(target(QStringLiteral("apps/viewer.png"))).st_ino, inode);
        QCOMPARE(linkContent(target(QStringLiteral("apps/viewer.png"))),
                 QByteArray("../../../src/./apps//viewer.png"));
    }

    // The outcome is what mirrorTree() does when called directly. Links are replaced if they are
    // the program's own or lead nowhere; whatever is no link stays, even with the entry's very
    // bytes.
    void placeHoldsOnlyWhatMayBeReplaced_data()
    {
        QTest::addColumn<Standing>("standing");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("nothing") << Standing::Nothing << Outcome::Made;
        QTest::newRow("the right link") << Standing::RightLink << Outcome::Untouched;
        // Only a link of the program's shape (or one leading nowhere) is its own: one into an
        // application in any other form was made by someone else.
        QTest::newRow("a link of the program's into another application")
            << Standing::OwnLinkIntoAnotherApp << Outcome::Replaced;
        QTest::newRow("a live link into another application")
            << Standing::LiveLinkIntoAnotherApp << Outcome::Kept;
        QTest::newRow("a stale link into another application")
            << Standing::StaleLinkIntoAnotherApp << Outcome::Replaced;
        QTest::newRow("a relative link into another application")
            << Standing::RelativeLinkIntoAnotherApp << Outcome::Kept;
        // Read as their clean form they would be the entry; the kernel finds them dangling.
        QTest::newRow("the entry's path and a slash")
            << Standing::EntryWithATrailingSlash << Outcome::Replaced;
        QTest::newRow("a climb after a name that is missing")
            << Standing::ClimbAfterAMissingName << Outcome::Replaced;
        QTest::newRow("a dangling link") << Standing::DanglingLink << Outcome::Replaced;
        QTest::newRow("a link to the entry in capitals, dangling")
            << Standing::LinkInCapitals << Outcome::Replaced;
        QTest::newRow("a live link elsewhere") << Standing::LinkElsewhere << Outcome::Kept;
        QTest::newRow("a link that leaves the root by its dots")
            << Standing::LinkOutOfTheRootByDots << Outcome::Kept;
        QTest::newRow("a live link beside the root, its name a prefix")
            << Standing::LinkBesideTheRoot << Outcome::Kept;
        QTest::newRow("a link to the applications root itself")
            << Standing::LinkToTheRootItself << Outcome::Kept;
        QTest::newRow("a file with other bytes") << Standing::FileWithOtherBytes << Outcome::Kept;
        QTest::newRow("a file differing in its last byte")
            << Standing::FileDifferingInItsLastByte << Outcome::Kept;
        QTest::newRow("a file with the entry's bytes")
            << Standing::FileWithTheEntrysBytes << Outcome::Kept;
        QTest::newRow("a hard link to the file the entry leads to")
            << Standing::HardLinkToTheEntrysFile << Outcome::Kept;
        QTest::newRow("a link to the file the entry leads to")
            << Standing::LinkToWhatTheEntryLeadsTo << Outcome::Kept;
        QTest::newRow("a file the entry itself leads to")
            << Standing::FileTheEntryLeadsTo << Outcome::Kept;
        QTest::newRow("a link back to the place through an entry that is a link to it")
            << Standing::LoopThroughAnEntry << Outcome::Replaced;
        QTest::newRow("a link back to the place through a sub-tree linked to the target")
            << Standing::LoopThroughASubTree << Outcome::Replaced;
        QTest::newRow("a directory") << Standing::Directory << Outcome::Kept;
        QTest::newRow("a FIFO") << Standing::Fifo << Outcome::Kept;
        QTest::newRow("a socket") << Standing::Socket << Outcome::Kept;
    }
    void placeHoldsOnlyWhatMayBeReplaced()
    {
        QFETCH(Standing, standing);
        QFETCH(Outcome, outcome);
        // All rows share the same fixed paths, so each starts from a reset sandbox; what one row
        // left behind would decide the next one.
        QVERIFY(resetSystemSandbox());
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(kEntry, kEntryBytes));
        QVERIFY(installApp(QStringLiteral("other"), R"({"appid": "other"})"));
        QVERIFY(writeFile(kOtherFile, "another application's"));
        QVERIFY(writeFile(kPackageFile, "a package's own"));
        // Comes after the files are written, because some rows replace the entry by a link or link
        // to the other files.
        QVERIFY(standAtPlace(standing));
        const QString before = describePlace();
        const struct stat placeBefore = lstatOf(kPlace);
        // Taken before the dry run, to be compared right after it: the preview may not change the
        // system.
        const QStringList systemBefore = systemSnapshot();

        // The preview tells what the run would do, and does nothing.
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        // A dangling link of ours (of the program's shape) at the place is the sweep's, which
        // comes first: the run then makes. find leaves a link in a loop, and another's: those
        // are replaced.
        struct stat target {
        };
        // The link's text as it stands, unresolved: the shape is judged by these bytes, so the
        // entry's path with a slash at its end does not match.
        const QByteArray standingContent = linkContent(kPlace);
        // stat() follows the link and fails if nothing is behind it; errno is read only after that
        // failure, as && stops at the first false part. ENOENT and ENOTDIR mean dangling, whereas
        // a loop gives ELOOP and is not counted as swept.
        const bool swept = QFileInfo(kPlace).isSymLink() &&
                           standingContent.startsWith("/opt/apps/") &&
                           standingContent.endsWith("/entries/applications/viewer.desktop") &&
                           ::stat(QFile::encodeName(kPlace).constData(), &target) != 0 &&
                           (errno == ENOENT || errno == ENOTDIR);
        QCOMPARE(linesAboutThePlace(dryRun.standardOutput),
                 swept ? previewOf(Outcome::Made) : previewOf(outcome));
        // Compared as a whole line and in both directions: the sweep must name the place when it
        // is due and must not name it otherwise.
        QCOMPARE(QString::fromUtf8(dryRun.standardOutput)
                     .split(QLatin1Char('\n'))
                     .contains(QStringLiteral("sweep ") + kPlace),
                 swept);
        QCOMPARE(systemSnapshot(), systemBefore);

        MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        // Called directly, the mirroring meets the place as it was set up, with no sweep before
        // it, so the row's outcome holds as it stands.
        mirrorTree(QStringLiteral("/opt/apps/viewer/entries/applications"),
                   QStringLiteral("/usr/share/applications"), &report);

        // A kept place costs two lines, the failed link and the reason, and must still be the same
        // thing with the same inode.
        if (outcome == Outcome::Kept) {
            QCOMPARE(capture.lines(),
                     QStringList({"link failed \"" + kEntry + "\" => \"" + kPlace + "\" -1",
                                  "entrylinker: kept " + kPlace + ": another file is there"}));
            QCOMPARE(describePlace(), before);
        } else {
            // The sub-tree's link to the target is no alias: told, and not followed.
            const QStringList told =
                standing == Standing::LoopThroughASubTree
                    ? QStringList{"entrylinker: link to a directory not placed: "
                                  "/opt/apps/viewer/entries/applications/share: it is absolute"}
                    : QStringList();
            QCOMPARE(capture.lines(), told);
            QCOMPARE(linkContent(kPlace), kEntry.toUtf8());
        }
        // An untouched link passes the content check above just as a rewritten one would; its
        // inode and change time tell the two apart.
        if (outcome == Outcome::Untouched) {
            QCOMPARE(describePlace(), before);
            QCOMPARE(lstatOf(kPlace).st_ctim.tv_nsec, placeBefore.st_ctim.tv_nsec);
        }
        // No staging link may stay behind, whatever the outcome. Its name begins with a dot, hence
        // Hidden, and System also lists links that dangle.
        QCOMPARE(QDir(QStringLiteral("/usr/share/applications"))
                     .entryList({QStringLiteral(".entrylinker-*")},
                                QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        // Replacing a link must not write through it to the file it led to.
        QCOMPARE(fileContent(kOtherFile), QByteArray("another application's"));
        QCOMPARE(fileContent(kPackageFile), QByteArray("a package's own"));

        // Once the application is gone, a whole run takes its links and nothing else.
        QVERIFY(QDir(QStringLiteral("/opt/apps/viewer")).removeRecursively());
        // With the application's directory removed, a link placed for it dangles and the whole run
        // has to take it away. What was kept before must survive this run too, inode included.
        CommandStubs run;
        QCOMPARE(run.runProgram().exitCode, 0);
        if (outcome == Outcome::Kept)
            QCOMPARE(describePlace(), before);
        else
            QCOMPARE(describePlace(), QStringLiteral("nothing"));
        QCOMPARE(fileContent(kOtherFile), QByteArray("another application's"));
        QCOMPARE(fileContent(kPackageFile), QByteArray("a package's own"));
    }

    void directoryInTheWayStaysWithOneFailureLine()
    {
        QVERIFY(writeFile(source(QStringLiteral("apps/viewer.desktop")), "x"));
        // The file makes a non-empty directory at the very path where the link should go.
        QVERIFY(writeFile(target(QStringLiteral("apps/viewer.desktop/kept")), "kept"));
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QCOMPARE(capture.defaultMessages(),
                 QStringList{"link failed \"" + source(QStringLiteral("apps/viewer.desktop")) +
                             "\" => \"" + target(QStringLiteral("apps/viewer.desktop")) + "\" -1"});
        QCOMPARE(treeOf(target(QStringLiteral("apps"))),
                 QStringList({"viewer.desktop/", "viewer.desktop/kept"}));
    }

    void failureLineEscapesLikeQtDebug()
    {
        // Holds quotes, a backslash, a newline, a tab and a letter beyond ASCII. In the expected
        // line the first four appear as escapes and the letter as itself.
        const QString name = QStringLiteral("say \"hi\"\\now\nnext\t\u00e9");
        QVERIFY(writeFile(source(name), "x"));
        // A directory at the place makes the link fail, which is what brings out the line under
        // test.
        QVERIFY(QDir().mkpath(target(name)));
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QCOMPARE(capture.defaultMessages(),
                 QStringList{"link failed \"" + m_source +
                             "/say \\\"hi\\\"\\\\now\\nnext\\t\u00e9\" => \"" + m_target +
                             "/say \\\"hi\\\"\\\\now\\nnext\\t\u00e9\" -1"});
    }

    void linksOnlyVisibleFilesAndLinksToThem()
    {
        QVERIFY(writeFile(source(QStringLiteral("apps/shown")), "x"));
        QVERIFY(writeFile(source(QStringLiteral("apps/.hidden")), "x"));
        QVERIFY(writeFile(source(QStringLiteral(".hidden-dir/inside")), "x"));
        QVERIFY(writeFile(m_tmp->filePath(QStringLiteral("outside/deep/file")), "x"));
        // A link to a directory is not walked into, so "deep/file" behind it must not appear in
        // the target.
        QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("outside")),
                         source(QStringLiteral("dir-link"))));
        QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("nothing")),
                         source(QStringLiteral("dangling"))));
        QVERIFY(
            makeLink(source(QStringLiteral("apps/shown")), source(QStringLiteral("file-link"))));
        QVERIFY(
            makeLink(source(QStringLiteral("apps/shown")), source(QStringLiteral(".hidden-link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(source(QStringLiteral("fifo"))).constData(), 0644), 0);
        // Holds no file to link. The expected tree has no "empty/", so directories are not made in
        // the target for their own sake.
        QVERIFY(QDir().mkpath(source(QStringLiteral("empty/nested"))));

        mirrorTree(m_source, m_target);

        // The link to a file is mirrored as a link to the source link itself.
        QCOMPARE(treeOf(m_target),
                 QStringList({"apps/", "apps/shown -> " + source(QStringLiteral("apps/shown")),
                              "file-link -> " + source(QStringLiteral("file-link"))}));
    }

    void missingSourceDoesNothing()
    {
        MessageCapture capture;
        mirrorTree(m_tmp->filePath(QStringLiteral("absent")), m_target);
        mirrorTree(m_tmp->filePath(QStringLiteral("share")), m_target); // exists, but empty
        // A plain file given as the source is no tree: nothing is mirrored and nothing is said.
        QVERIFY(writeFile(m_tmp->filePath(QStringLiteral("plain")), "x"));
        mirrorTree(m_tmp->filePath(QStringLiteral("plain")), m_target);
        // A FIFO in the source's place must not block the walk.
        const QString fifo = m_tmp->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        mirrorTree(fifo, m_target);
        QVERIFY(capture.messages().isEmpty());
        // Even the target's top must be missing: it is not made when there is nothing to put into
        // it.
        QVERIFY(!QFileInfo::exists(m_target));
    }

    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("UTF-8 beyond ASCII")
            << QByteArray("\xc3\xa9t\xc3\xa9") << QByteArray("\xe5\x90\x8d\xe5\x89\x8d.desktop");
        // The bytes 0xff and 0xfe never occur in UTF-8, so a detour through QString would not give
        // these names back.
        QTest::newRow("not UTF-8") << QByteArray("dir\xff") << QByteArray("file\xfe");
    }
    void namesKeepTheirBytes()
    {
        // A directory and a file with such names: both reach the target unchanged.
        QFETCH(QByteArray, directory);
        QFETCH(QByteArray, file);
        // From here on paths are bytes and go straight to the system calls, so the test itself
        // does not alter the names it checks.
        const QByteArray source = QFile::encodeName(m_source);
        const QByteArray name = '/' + directory + '/' + file;
        QCOMPARE(::mkdir((source + '/' + directory).constData(), 0755), 0);
        const int fd = ::open((source + name).constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linkContent(QFile::encodeName(m_target) + name), source + name);
    }

    void linkDifferingOnlyInBytesThatAreNotUtf8IsReplaced_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("otherName");
        QTest::newRow("in the file's name") << QByteArray("a\xff") << QByteArray("a\xfe");
        QTest::newRow("in a directory's name") << QByteArray("d\xff/f") << QByteArray("d\xfe/f");
    }
    void linkDifferingOnlyInBytesThatAreNotUtf8IsReplaced()
    {
        // Decoded, the two names are the same text; as bytes they differ, and so do their links.
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, otherName);
        const QByteArray source = QFile::encodeName(m_source) + '/';
        const QByteArray target = QFile::encodeName(m_target) + '/';
        QVERIFY(QDir().mkpath(m_target));
        for (const QByteArray &entry : {name, otherName}) {
            // The directory part with its slash: "d\xff/f" gives "d\xff/", while "a\xff" has no
            // slash, so lastIndexOf() is -1 and the part is empty. The mkdir() below is skipped
            // then.
            const QByteArray dir = entry.left(entry.lastIndexOf('/') + 1);
            for (const QByteArray &root : {source, target})
                QVERIFY(dir.isEmpty() || ::mkdir((root + dir).constData(), 0755) == 0);
            const int fd = ::open((source + entry).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // The place of `name` gets a live link to the other file, which is wrong by a single byte;
        // the next line gives `otherName` its right link. A comparison of decoded text would find
        // both right.
        QCOMPARE(::symlink((source + otherName).constData(), (target + name).constData()), 0);
        QCOMPARE(::symlink((source + otherName).constData(), (target + otherName).constData()), 0);
        // Placed by the program: its mark makes it its own whatever its form.
        QCOMPARE(::lsetxattr((target + name).constData(), "trusted.entrylinker", "x", 1, 0), 0);
        struct stat right {
        };
        QCOMPARE(::lstat((target + otherName).constData(), &right), 0);

        MessageCapture capture;
        mirrorTree(m_source, m_target);

        QCOMPARE(capture.lines(), QStringList());
        // The wrong link now names its own file, byte for byte. The checks after it show that the
        // right one kept its inode and change time.
        QCOMPARE(linkContent(target + name), source + name);
        struct stat rightAfter {
        };
        QCOMPARE(::lstat((target + otherName).constData(), &rightAfter), 0);
        QCOMPARE(rightAfter.st_ino, right.st_ino);
        QCOMPARE(rightAfter.st_ctim.tv_nsec, right.st_ctim.tv_nsec);
        QCOMPARE(linkContent(target + otherName), source + otherName);
        // The temporary directory's removal decodes names: these two would both be "a\ufffd".
        for (const QByteArray &root : {source, target})
            for (const QByteArray &entry : {name, otherName}) {
                ::unlink((root + entry).constData());
                ::rmdir((root + entry.left(entry.lastIndexOf('/') + 1)).constData());
            }
    }

    void laterSourceWinsASharedPlace()
    {
        const QString other = m_tmp->filePath(QStringLiteral("other"));
        QVERIFY(writeFile(source(QStringLiteral("shared.png")), "a"));
        QVERIFY(writeFile(other + QStringLiteral("/shared.png"), "b"));
        // In the first round the first source finds the place empty. Only in the second does it
        // meet the other source's link, so two rounds show that each source can take the place
        // from the other.
        for (int run = 0; run < 2; ++run) {
            mirrorTree(m_source, m_target);
            QCOMPARE(linkContent(target(QStringLiteral("shared.png"))),
                     source(QStringLiteral("shared.png")).toUtf8());
            mirrorTree(other, m_target);
            QCOMPARE(linkContent(target(QStringLiteral("shared.png"))),
                     (other + QStringLiteral("/shared.png")).toUtf8());
        }
    }

    void sourceWithTrailingSlashFormsSinglePaths()
    {
        QVERIFY(writeFile(source(QStringLiteral("a/file")), "x"));
        // Both paths are cleaned before they are joined with names: the link must hold
        // ".../src/a/file", not ".../src//a/file".
        mirrorTree(m_source + QLatin1Char('/'), m_target + QStringLiteral("/./"));
        QCOMPARE(linkContent(target(QStringLiteral("a/file"))),
                 source(QStringLiteral("a/file")).toUtf8());
    }
};

QTEST_GUILESS_MAIN(TreeMirrorTest)
#include "tree_mirror_test.moc"
