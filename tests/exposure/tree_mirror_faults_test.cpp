#include "system/link_swap.h"
#include "mirroring.h"
#include "message_capture.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace
{

bool mountTmpfs(const QString &dir, const QString &options)
{
    return QDir().mkpath(dir) && runMount({"-t", "tmpfs", "-o", options, "entrylinker-test", dir});
}

} // namespace

// A link that cannot be made must not cost what stood at its place.
class TreeMirrorFaultsTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:

    void fileStaysWhenNoInodeIsLeft()
    {
        const QString source = QStringLiteral("/opt/src/viewer.desktop");
        const QString target = QStringLiteral("/opt/full/apps");
        const QString place = target + QStringLiteral("/viewer.desktop");
        QVERIFY(writeFile(source, "new"));
        QVERIFY(mountTmpfs(QStringLiteral("/opt/full"), QStringLiteral("nr_inodes=64")));
        // A dangling link, which a link may replace.
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/gone/viewer.desktop"), place));
        int fillers = 0;
        while (writeFile(target + QStringLiteral("/filler-") + QString::number(fillers), {}))
            ++fillers;
        QVERIFY(fillers > 0);

        MessageCapture capture;
        mirrorTree(QStringLiteral("/opt/src"), target);
        QCOMPARE(capture.defaultMessages(),
                 QStringList{"link failed \"/opt/src/viewer.desktop\" => \"" + place + "\" -1"});
        QCOMPARE(linkContent(place), QByteArray("/opt/apps/gone/viewer.desktop"));
        QCOMPARE(
            QDir(target)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size(),
            fillers + 1); // no staging link left

        // With room again, the next run replaces the link.
        QVERIFY(QFile::remove(target + QStringLiteral("/filler-0")));
        mirrorTree(QStringLiteral("/opt/src"), target);
        QCOMPARE(linkContent(place), source.toUtf8());
        QCOMPARE(
            QDir(target)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size(),
            fillers);
    }

    void staleStagingLinkOfADeadRunIsReused()
    {
        QVERIFY(writeFile(QStringLiteral("/opt/src/a.desktop"), "x"));
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/share")));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/old/a.desktop"),
                            QStringLiteral("/opt/share/a.desktop"))); // an old link of its own
        // The name is the same in every process (a seeded hash would not be): FNV-1a of the name.
        const QString staging = QStringLiteral("/opt/share/.entrylinker-e15e541530f58dce.new");
        QCOMPARE(stagingNameFor("a.desktop"), QByteArray(".entrylinker-e15e541530f58dce.new"));
        // What a run killed between staging and renaming leaves behind.
        QVERIFY(QFile::link(QStringLiteral("/opt/src/a.desktop"),
                            QStringLiteral("/opt/share/.entrylinker-stale")));
        QVERIFY(QFile::rename(QStringLiteral("/opt/share/.entrylinker-stale"), staging));
        mirrorTree(QStringLiteral("/opt/src"), QStringLiteral("/opt/share"));
        QCOMPARE(linkContent(QStringLiteral("/opt/share/a.desktop")),
                 QByteArray("/opt/src/a.desktop"));
        QCOMPARE(
            QDir(QStringLiteral("/opt/share"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"a.desktop"});
    }
};

QTEST_GUILESS_MAIN(TreeMirrorFaultsTest)
#include "tree_mirror_faults_test.moc"
