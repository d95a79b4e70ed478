#include "exposure/tree_mirror.h"
#include "message_capture.h"
#include "system_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct stat lstatOf(const QString &path)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool makeLink(const QString &content, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return ::symlink(content.toUtf8().constData(), path.toUtf8().constData()) == 0;
}

} // namespace

class TreeMirrorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;     // under the applications root
    std::unique_ptr<QTemporaryDir> m_outside; // anywhere else
    QString m_source;
    QString m_target;

    QString source(const QString &relative) const { return m_source + QLatin1Char('/') + relative; }
    QString target(const QString &relative) const { return m_target + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(insideSystemSandbox(), "run this test through the sandbox"); }

    void init()
    {
        // Links into the applications root are the mirroring's own, so the trees live there.
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps")));
        m_tmp = std::make_unique<QTemporaryDir>(QStringLiteral("/opt/apps/mirror-XXXXXX"));
        m_outside = std::make_unique<QTemporaryDir>();
        m_source = m_tmp->filePath(QStringLiteral("src"));
        m_target = m_tmp->filePath(QStringLiteral("share/icons"));
        QVERIFY(QDir().mkpath(m_source));
    }

    void linksEveryFileWithAbsoluteContent()
    {
        QVERIFY(writeFile(source(QStringLiteral("hicolor/48x48/apps/viewer.png")), "png"));
        QVERIFY(writeFile(source(QStringLiteral("hicolor/index.theme")), "theme"));
        QVERIFY(writeFile(source(QStringLiteral("top.svg")), "svg"));
        const mode_t previousMask = ::umask(022);
        mirrorTree(m_source, m_target);
        ::umask(previousMask);

        QCOMPARE(
            treeOf(m_target),
            QStringList({"hicolor/", "hicolor/48x48/", "hicolor/48x48/apps/",
                         "hicolor/48x48/apps/viewer.png -> " +
                             source(QStringLiteral("hicolor/48x48/apps/viewer.png")),
                         "hicolor/index.theme -> " + source(QStringLiteral("hicolor/index.theme")),
                         "top.svg -> " + source(QStringLiteral("top.svg"))}));
        QCOMPARE(lstatOf(target(QStringLiteral("hicolor/48x48"))).st_mode & 07777, mode_t(0755));
        QCOMPARE(lstatOf(m_target).st_mode & 07777, mode_t(0755));
    }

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
        const ino_t inode = lstatOf(target(QStringLiteral("apps/viewer.png"))).st_ino;
        mirrorTree(m_source, m_target);
        QCOMPARE(lstatOf(target(QStringLiteral("apps/viewer.png"))).st_ino, inode);
        QCOMPARE(linkContent(target(QStringLiteral("apps/viewer.png"))),
                 QByteArray("../../../src/./apps//viewer.png"));
    }

    void replacesWhatStandsInTheWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link into another application") << QStringLiteral("link");
        QTest::newRow("dangling link") << QStringLiteral("dangling");
        QTest::newRow("regular file, a copy") << QStringLiteral("file");
        QTest::newRow("link to the file, differently spelled in case") << QStringLiteral("case");
    }
    void replacesWhatStandsInTheWay()
    {
        QFETCH(QString, kind);
        const QString file = source(QStringLiteral("apps/viewer.desktop"));
        const QString link = target(QStringLiteral("apps/viewer.desktop"));
        QVERIFY(writeFile(file, "[Desktop Entry]"));
        QVERIFY(writeFile(m_tmp->filePath(QStringLiteral("other")), "other"));
        if (kind == QLatin1String("link"))
            QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("other")), link));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("gone")), link));
        else if (kind == QLatin1String("file"))
            QVERIFY(writeFile(link, "[Desktop Entry]"));
        else
            QVERIFY(makeLink(file.toUpper(), link));
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linkContent(link), file.toUtf8());
        QCOMPARE(QFile(m_tmp->filePath(QStringLiteral("other"))).size(),
                 qint64(5)); // never the target
        QCOMPARE(treeOf(target(QStringLiteral("apps"))),
                 QStringList{"viewer.desktop -> " + file}); // no staging link left
    }

    void placeHoldsWhatMayBeReplacedOnly_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QByteArray>("sourceBytes");
        QTest::addColumn<QString>("outcome"); // made, untouched, replaced, kept
        const QByteArray entry = "[Desktop Entry]\nName=Viewer\n";
        QTest::newRow("nothing") << "nothing" << entry << "made";
        QTest::newRow("the right link") << "right link" << entry << "untouched";
        QTest::newRow("a link into another application") << "other app" << entry << "replaced";
        QTest::newRow("a stale link into the same one") << "stale" << entry << "replaced";
        QTest::newRow("a link to the file through a directory link")
            << "via dir link" << entry << "replaced";
        QTest::newRow("a dangling link") << "dangling" << entry << "replaced";
        QTest::newRow("a live link to /etc/hostname") << "hostname" << entry << "kept";
        QTest::newRow("a regular file equal to the source") << "copy" << entry << "replaced";
        QTest::newRow("a file differing in its last byte") << "last byte" << entry << "kept";
        QTest::newRow("a file of the same size with other bytes") << "same size" << entry << "kept";
        QTest::newRow("an empty file for an empty source") << "empty" << QByteArray() << "replaced";
        QTest::newRow("a directory") << "directory" << entry << "kept";
        QTest::newRow("a FIFO") << "fifo" << entry << "kept";
    }
    void placeHoldsWhatMayBeReplacedOnly()
    {
        QFETCH(QString, standing);
        QFETCH(QByteArray, sourceBytes);
        QFETCH(QString, outcome);
        m_target = m_outside->filePath(QStringLiteral("share/applications"));
        const QString file = source(QStringLiteral("viewer.desktop"));
        const QString place = target(QStringLiteral("viewer.desktop"));
        QVERIFY(writeFile(file, sourceBytes));
        QVERIFY(QDir().mkpath(m_target));
        const QString otherApp = m_tmp->filePath(QStringLiteral("other/viewer.desktop"));
        QVERIFY(writeFile(otherApp, "another application's"));
        QByteArray kept;
        if (standing == QLatin1String("right link"))
            QVERIFY(makeLink(file, place));
        else if (standing == QLatin1String("other app"))
            QVERIFY(makeLink(otherApp, place));
        else if (standing == QLatin1String("stale"))
            QVERIFY(makeLink(source(QStringLiteral("renamed-since.desktop")), place));
        else if (standing == QLatin1String("via dir link")) {
            QVERIFY(makeLink(m_source, m_outside->filePath(QStringLiteral("dir-link"))));
            QVERIFY(
                makeLink(m_outside->filePath(QStringLiteral("dir-link/viewer.desktop")), place));
        } else if (standing == QLatin1String("dangling"))
            QVERIFY(makeLink(m_outside->filePath(QStringLiteral("gone")), place));
        else if (standing == QLatin1String("hostname"))
            QVERIFY(makeLink(QStringLiteral("/etc/hostname"), place));
        else if (standing == QLatin1String("copy") || standing == QLatin1String("empty"))
            QVERIFY(writeFile(place, sourceBytes));
        else if (standing == QLatin1String("last byte"))
            kept = QByteArray(sourceBytes).replace(sourceBytes.size() - 1, 1, "!");
        else if (standing == QLatin1String("same size"))
            kept = QByteArray(sourceBytes.size(), 'x');
        else if (standing == QLatin1String("directory"))
            QVERIFY(writeFile(place + QStringLiteral("/inside"), "kept"));
        else if (standing == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(place).constData(), 0644), 0);
        if (!kept.isEmpty())
            QVERIFY(writeFile(place, kept));
        const QStringList before = treeOf(m_target);
        const struct stat placeBefore = lstatOf(place);

        MessageCapture capture;
        mirrorTree(m_source, m_target);

        const QStringList failureLine{"link failed \"" + file + "\" => \"" + place + "\" -1"};
        if (outcome == QLatin1String("kept")) {
            QCOMPARE(capture.messages(), failureLine);
            QCOMPARE(treeOf(m_target), before); // nothing added, nothing taken
            QCOMPARE(lstatOf(place).st_ino, placeBefore.st_ino);
            if (!kept.isEmpty())
                QCOMPARE(fileContent(place), kept);
            if (standing == QLatin1String("hostname"))
                QCOMPARE(linkContent(place), QByteArray("/etc/hostname"));
        } else {
            QCOMPARE(capture.messages(), QStringList());
            QCOMPARE(treeOf(m_target), QStringList{"viewer.desktop -> " + file});
            if (outcome == QLatin1String("untouched"))
                QCOMPARE(lstatOf(place).st_ino, placeBefore.st_ino);
        }
        QCOMPARE(fileContent(otherApp), QByteArray("another application's"));
        QCOMPARE(fileContent(file), sourceBytes);
    }

    void directoryInTheWayStaysWithOneFailureLine()
    {
        QVERIFY(writeFile(source(QStringLiteral("apps/viewer.desktop")), "x"));
        QVERIFY(writeFile(target(QStringLiteral("apps/viewer.desktop/kept")), "kept"));
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QCOMPARE(capture.messages(),
                 QStringList{"link failed \"" + source(QStringLiteral("apps/viewer.desktop")) +
                             "\" => \"" + target(QStringLiteral("apps/viewer.desktop")) + "\" -1"});
        QCOMPARE(treeOf(target(QStringLiteral("apps"))),
                 QStringList({"viewer.desktop/", "viewer.desktop/kept"}));
    }

    void failureLineEscapesLikeQtDebug()
    {
        const QString name = QStringLiteral("say \"hi\"\\now\nnext\t\u00e9");
        QVERIFY(writeFile(source(name), "x"));
        QVERIFY(QDir().mkpath(target(name)));
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QCOMPARE(capture.messages(),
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
        QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("outside")),
                         source(QStringLiteral("dir-link"))));
        QVERIFY(makeLink(m_tmp->filePath(QStringLiteral("nothing")),
                         source(QStringLiteral("dangling"))));
        QVERIFY(
            makeLink(source(QStringLiteral("apps/shown")), source(QStringLiteral("file-link"))));
        QVERIFY(
            makeLink(source(QStringLiteral("apps/shown")), source(QStringLiteral(".hidden-link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(source(QStringLiteral("fifo"))).constData(), 0644), 0);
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
        QVERIFY(writeFile(m_tmp->filePath(QStringLiteral("plain")), "x"));
        mirrorTree(m_tmp->filePath(QStringLiteral("plain")), m_target);
        // A FIFO in the source's place must not block the walk.
        const QString fifo = m_tmp->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        mirrorTree(fifo, m_target);
        QVERIFY(capture.messages().isEmpty());
        QVERIFY(!QFileInfo::exists(m_target));
    }

    void nonAsciiNamesKeepTheirBytes()
    {
        const QString name = QStringLiteral("\u00e9t\u00e9/\u540d\u524d.desktop");
        QVERIFY(writeFile(source(name), "x"));
        mirrorTree(m_source, m_target);
        const QByteArray link = target(name).toUtf8();
        QCOMPARE(linkContent(QString::fromUtf8(link)), source(name).toUtf8());
        QVERIFY(link.contains("\xc3\xa9t\xc3\xa9/\xe5\x90\x8d\xe5\x89\x8d.desktop"));
    }

    void namesThatAreNotUtf8KeepTheirBytes()
    {
        // A directory and a file whose names are not UTF-8: both reach the target unchanged.
        const QByteArray source = QFile::encodeName(m_source);
        QCOMPARE(::mkdir((source + "/dir\xff").constData(), 0755), 0);
        const int fd = ::open((source + "/dir\xff/file\xfe").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        MessageCapture capture;
        mirrorTree(m_source, m_target);
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linkContent(QFile::encodeName(m_target) + "/dir\xff/file\xfe"),
                 source + "/dir\xff/file\xfe");
    }

    void laterSourceWinsASharedPlace()
    {
        const QString other = m_tmp->filePath(QStringLiteral("other"));
        QVERIFY(writeFile(source(QStringLiteral("shared.png")), "a"));
        QVERIFY(writeFile(other + QStringLiteral("/shared.png"), "b"));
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
        mirrorTree(m_source + QLatin1Char('/'), m_target + QStringLiteral("/./"));
        QCOMPARE(linkContent(target(QStringLiteral("a/file"))),
                 source(QStringLiteral("a/file")).toUtf8());
    }
};

QTEST_GUILESS_MAIN(TreeMirrorTest)
#include "tree_mirror_test.moc"
