#include "effects/system_effects.h"
#include "exposure/mirror_state.h"
#include "exposure/source_trust.h"
#include "system/removable_directories.h"
#include "system/run_plan.h"
#include "system/run_report.h"
#include "system/tree_walk.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// What the entry at hand is, below the source's top.
enum class Kind {
    File,              ///< a regular file
    PlainLink,         ///< "../files/app.png": the owner and mode rows are its file's
    PlainLinkItself,   ///< the same link, the owner row its own
    PlainLinkThroughA, ///< "../way/app.png", with "way" a link to "files": the rows are the file's
    OtherLink,         ///< "../files/./app.png", not of the plain form: the rows are the file's
    Directory,         ///< a directory the walk is about to enter
};

struct Access {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(SourceLinkKind)

// What the walk decides of each entry of a source from the entry's own looks: its kind, and what
// a user other than root could change of it. Each kind against each owner and mode, on files in a
// directory of the test's own: no system directory is touched.
class SourceTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("needs root, to give files other owners");
            QSKIP("needs root, to give files other owners");
        }
    }

    // Each case: a source of its own, "dir" open as the walk would hold it.
    void init()
    {
        m_top = std::make_unique<QTemporaryDir>();
        QVERIFY(m_top->isValid());
        m_source = QFile::encodeName(m_top->path()) + "/source";
        QVERIFY(makeSource(m_source));
        m_dirFd = ::open((m_source + "/dir").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(m_dirFd >= 0);
    }
    void cleanup()
    {
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = -1;
        m_top.reset();
    }

    void entryIsJudgedByItsOwnLooks_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<SourceLinkKind>("linkKind"); // for a link
        QTest::addColumn<QString>("untrusted");       // below the source; empty: trusted
        QTest::addColumn<QString>("reason");
        const struct {
            const char *name;
            Kind kind;
            const char *subject; // what the rows change, below the source
        } kinds[] = {
            {"file", Kind::File, "dir/app.png"},
            {"link of the plain form", Kind::PlainLink, "files/app.png"},
            {"the plain link itself", Kind::PlainLinkItself, "dir/app.png"},
            {"plain link through a link", Kind::PlainLinkThroughA, "files/app.png"},
            {"link of another form", Kind::OtherLink, "files/app.png"},
            {"directory", Kind::Directory, "dir"},
        };
        const struct {
            const char *name;
            Access access;
            const char *reason;
        } accesses[] = {
            {"root 0644", {0, 0, 0644}, ""},
            {"root 0664 group root", {0, 0, 0664}, ""},
            {"uid 1000 0644", {1000, 0, 0644}, "can be changed by uid 1000"},
            {"root 0664 group 50", {0, 50, 0664}, "can be changed by gid 50"},
            {"root 0666", {0, 0, 0666}, "can be changed by every user"},
        };
        for (const auto &kind : kinds)
            for (const auto &access : accesses) {
                // A link's mode means nothing: only its owner is a row of its own.
                if (kind.kind == Kind::PlainLinkItself && access.access.mode != 0644)
                    continue;
                const bool trusted = *access.reason == '\0';
                const bool shortcut =
                    kind.kind == Kind::PlainLink || kind.kind == Kind::PlainLinkItself;
                QTest::addRow("%s, %s", kind.name, access.name)
                    << kind.kind << uint(access.access.owner) << uint(access.access.group)
                    << uint(access.access.mode)
                    << (trusted && shortcut ? SourceLinkKind::TrustedFile : SourceLinkKind::File)
                    << (trusted ? QString() : QString::fromLatin1(kind.subject))
                    << QString::fromLatin1(access.reason);
            }
    }
    void entryIsJudgedByItsOwnLooks()
    {
        QFETCH(Kind, kind);
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(uint, mode);
        QFETCH(SourceLinkKind, linkKind);
        QFETCH(QString, untrusted);
        QFETCH(QString, reason);
        const QByteArray &source = m_source;
        const QByteArray app = source + "/dir/app.png";
        QByteArray subject = source + "/files/app.png";
        switch (kind) {
        case Kind::File:
            QVERIFY(writeFile(app));
            subject = app;
            break;
        case Kind::PlainLink:
            QVERIFY(::symlink("../files/app.png", app.constData()) == 0);
            break;
        case Kind::PlainLinkItself:
            QVERIFY(::symlink("../files/app.png", app.constData()) == 0);
            subject = app;
            break;
        case Kind::PlainLinkThroughA:
            QVERIFY(::symlink("files", (source + "/way").constData()) == 0);
            QVERIFY(::symlink("../way/app.png", app.constData()) == 0);
            break;
        case Kind::OtherLink:
            QVERIFY(::symlink("../files/./app.png", app.constData()) == 0);
            break;
        case Kind::Directory:
            subject = source + "/dir";
            break;
        }
        QVERIFY(::lchown(subject.constData(), owner, group) == 0);
        struct stat status {
        };
        QVERIFY(::lstat(subject.constData(), &status) == 0);
        if (!S_ISLNK(status.st_mode))
            QVERIFY(::chmod(subject.constData(), S_ISDIR(status.st_mode) ? mode | 0111 : mode) ==
                    0);

        const int dirFd = m_dirFd;
        if (kind == Kind::Directory) {
            QCOMPARE(whoElseCanChangeDirectory(dirFd), reason);
            return;
        }
        SystemEffects effects;
        RemovableDirectories removable{{"/usr", "/etc"}};
        RunReport report(effects.teller());
        RunPlan plan;
        MirrorContext context(effects, removable, report, plan);
        Mirror mirror(source + '/', QFile::encodeName(m_top->path()) + "/target/", true, context);
        mirror.realBase = source + '/';
        const QByteArray relative = "dir/app.png";
        mirror.setEntry(relative);
        const bool isLink = kind != Kind::File;
        const TreeEntry entry{relative, dirFd, "app.png", isLink};
        SourceLinkLook look;
        if (isLink)
            QCOMPARE(sourceLinkKindOf(entry, look), linkKind);
        const Untrusted found = isLink && linkKind == SourceLinkKind::TrustedFile
                                    ? Untrusted()
                                    : untrustedPartOf(mirror, entry, isLink);
        QCOMPARE(QString::fromUtf8(found.path),
                 untrusted.isEmpty() ? QString() : QString::fromUtf8(source) + '/' + untrusted);
        QCOMPARE(found.reason, reason);
    }

    // What a link leads to, for the kinds that are no file: decided without a verdict on trust.
    void linkToWhatIsNoFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<SourceLinkKind>("linkKind");
        QTest::newRow("dangling") << QByteArray("../files/gone.png") << SourceLinkKind::Other;
        QTest::newRow("a FIFO") << QByteArray("../files/fifo") << SourceLinkKind::Other;
        QTest::newRow("itself") << QByteArray("app.png") << SourceLinkKind::Other;
        QTest::newRow("a directory") << QByteArray("../files") << SourceLinkKind::Directory;
        QTest::newRow("a directory, absolute") << QByteArray("/") << SourceLinkKind::Directory;
    }
    void linkToWhatIsNoFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(SourceLinkKind, linkKind);
        QVERIFY(::mkfifo((m_source + "/files/fifo").constData(), 0644) == 0);
        QVERIFY(::symlink(content.constData(), (m_source + "/dir/app.png").constData()) == 0);
        const QByteArray relative = "dir/app.png";
        SourceLinkLook look;
        QCOMPARE(sourceLinkKindOf(TreeEntry{relative, m_dirFd, "app.png", true}, look), linkKind);
    }

private:
    std::unique_ptr<QTemporaryDir> m_top;
    QByteArray m_source;
    int m_dirFd = -1;

    /// The source: "dir" for the entry, "files" holding the file links lead to, all root's.
    static bool makeSource(const QByteArray &source)
    {
        return ::mkdir(source.constData(), 0755) == 0 &&
               ::mkdir((source + "/dir").constData(), 0755) == 0 &&
               ::mkdir((source + "/files").constData(), 0755) == 0 &&
               writeFile(source + "/files/app.png");
    }
    static bool writeFile(const QByteArray &path)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        return fd >= 0 && ::close(fd) == 0;
    }
};

QTEST_APPLESS_MAIN(SourceTrustTest)
#include "source_trust_test.moc"
