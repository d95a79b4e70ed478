#include "system/packaged_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

// What dpkg's listing says, read from a stand-in dpkg-query first on PATH: the real one and its
// database are never asked.
class PackagedPathsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    // PATH as it was before initTestCase() changed it, kept so that cleanupTestCase() can put it
    // back.
    QByteArray m_path;

    // Full path of a file in the temporary directory, which holds both the script and the files it
    // reads and writes.
    QString binFile(const char *name) const { return m_bin.filePath(QString::fromLatin1(name)); }

    // The stand-in prints `listing` and ends with `status`; it counts its runs and keeps its
    // arguments, one a line.
    void standIn(const QByteArray &listing, const QByteArray &ending = "exit 0")
    {
        QFile out(binFile("listing"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(listing);
        // Closing writes out what is still buffered, so the script's cat sees the whole listing.
        out.close();
        // The script appends to this file, so runs left from an earlier row would be counted
        // again.
        QFile::remove(binFile("runs"));
        QFile script(binFile("dpkg-query"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        const QByteArray dir = QFile::encodeName(m_bin.path());
        script.write("#!/bin/bash\n"
                     "echo run >> '" +
                     dir + "/runs'\nprintf '%s\\n' \"$@\" > '" + dir + "/arguments'\ncat '" + dir +
                     "/listing'\n" + ending + "\n");
        // Has to be closed before it is run: Linux refuses to execute a file that is still open
        // for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Counts the lines the script appended. The file is missing until the first run after
    // standIn(), and that counts as 0.
    int runs() const
    {
        QFile file(binFile("runs"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        m_path = qgetenv("PATH");
        // Put in front and not in place of the old value, because the script itself still needs
        // cat from the usual directories.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void listedPaths_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("listed");
        // As dpkg-query prints ${db-fsys:Files}: a blank, the path, a line break.
        const QByteArray listing(" /usr\n"
                                 " /usr/share\n"
                                 " /usr/share/applications\n"
                                 " /usr/share/applications/org.a.desktop\n"
                                 " /usr/share/applicationsX/b.desktop\n"
                                 " /usr/share/icons/hicolor/48x48/apps\n"
                                 " /usr/share/applications/with blank.desktop\n"
                                 " /usr/share/applications/caf\xff.desktop\n"
                                 " /usr/lib/x86_64-linux-gnu/fcitx/a.so\n");
        QTest::newRow("a file below a root")
            << listing << QByteArray("/usr/share/applications/org.a.desktop") << true;
        QTest::newRow("a directory below a root")
            << listing << QByteArray("/usr/share/icons/hicolor/48x48/apps") << true;
        QTest::newRow("a root itself") << listing << QByteArray("/usr/share/applications") << true;
        QTest::newRow("blank in the name")
            << listing << QByteArray("/usr/share/applications/with blank.desktop") << true;
        QTest::newRow("not UTF-8")
            << listing << QByteArray("/usr/share/applications/caf\xff.desktop") << true;
        QTest::newRow("the second root")
            << listing << QByteArray("/usr/lib/x86_64-linux-gnu/fcitx/a.so") << true;
        QTest::newRow("not listed")
            << listing << QByteArray("/usr/share/applications/org.b.desktop") << false;
        QTest::newRow("a listed name's prefix")
            << listing << QByteArray("/usr/share/applications/org.a") << false;
        QTest::newRow("longer than a listed name")
            << listing << QByteArray("/usr/share/applications/org.a.desktop.old") << false;
        QTest::newRow("parent of the listed directory")
            << listing << QByteArray("/usr/share/icons/hicolor/48x48") << false;
        QTest::newRow("the listed directory's child")
            << listing << QByteArray("/usr/share/icons/hicolor/48x48/apps/a.png") << false;
        QTest::newRow("last line without a line break")
            << QByteArray(" /usr/share/applications/a\n /usr/share/applications/last")
            << QByteArray("/usr/share/applications/last") << true;
        QTest::newRow("several blanks") << QByteArray("   /usr/share/applications/a\n")
                                        << QByteArray("/usr/share/applications/a") << true;
        // A line without a blank is the state of the package whose paths follow it.
        QTest::newRow("no blank: a package's state")
            << QByteArray("/usr/share/applications/a\n") << QByteArray("/usr/share/applications/a")
            << false;
        const QByteArray states("installed\n /usr/share/applications/a\n"
                                "config-files\n /usr/share/applications/b\n"
                                "not-installed\n /usr/share/applications/c\n"
                                "half-configured\n /usr/share/applications/d\n");
        QTest::newRow("an installed package's")
            << states << QByteArray("/usr/share/applications/a") << true;
        QTest::newRow("a package of which only configuration is left")
            << states << QByteArray("/usr/share/applications/b") << false;
        QTest::newRow("a package not installed")
            << states << QByteArray("/usr/share/applications/c") << false;
        QTest::newRow("a package half configured")
            << states << QByteArray("/usr/share/applications/d") << true;
        QTest::newRow("blank at the end stays part of the name")
            << QByteArray(" /usr/share/applications/a \n")
            << QByteArray("/usr/share/applications/a") << false;
        QTest::newRow("empty listing")
            << QByteArray() << QByteArray("/usr/share/applications") << false;
        QTest::newRow("empty lines only")
            << QByteArray("\n\n \n") << QByteArray("/usr/share/applications") << false;
    }
    void listedPaths()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QByteArray, path);
        QFETCH(bool, listed);
        standIn(listing);
        PackagedPaths packaged(
            {"/usr/share/applications", "/usr/share/icons", "/usr/lib/x86_64-linux-gnu/fcitx"});
        QCOMPARE(packaged.contains(path), listed);
    }

    // A package's path outside the roots is not kept: nothing there is ever asked about.
    void onlyPathsBelowTheRootsAreKept_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("above a root") << QByteArray("/usr/share");
        // Shares the root's text up to the X, so the root has to be compared up to a slash or the
        // end of the path.
        QTest::newRow("beside a root, same start")
            << QByteArray("/usr/share/applicationsX/b.desktop");
        QTest::newRow("elsewhere") << QByteArray("/usr");
    }
    void onlyPathsBelowTheRootsAreKept()
    {
        QFETCH(QByteArray, path);
        // The listing holds the very paths the rows ask about, so a false answer can come only
        // from the roots and not from a path that was not listed.
        standIn(" /usr\n /usr/share\n /usr/share/applicationsX/b.desktop\n");
        PackagedPaths packaged({"/usr/share/applications"});
        QVERIFY(!packaged.contains(path));
    }

    // A path given alone, as a directory above the roots is, is kept itself; what lies below it
    // is not, unless it lies below a root.
    void pathsAloneAreKeptWithoutWhatLiesBelow_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("listed");
        QTest::newRow("given alone") << QByteArray("/usr/lib/mozilla") << true;
        QTest::newRow("given alone, higher") << QByteArray("/usr/lib") << true;
        QTest::newRow("below one given alone")
            << QByteArray("/usr/lib/mozilla/libother.so") << false;
        QTest::newRow("beside one given alone, same start")
            << QByteArray("/usr/lib/mozillaX") << false;
        QTest::newRow("not given") << QByteArray("/usr") << false;
        QTest::newRow("below the root") << QByteArray("/usr/lib/mozilla/plugins/a.so") << true;
    }
    void pathsAloneAreKeptWithoutWhatLiesBelow()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, listed);
        standIn(" /usr\n /usr/lib\n /usr/lib/mozilla\n /usr/lib/mozilla/libother.so\n"
                " /usr/lib/mozillaX\n /usr/lib/mozilla/plugins\n /usr/lib/mozilla/plugins/a.so\n");
        PackagedPaths packaged({"/usr/lib/mozilla/plugins"}, {"/usr/lib/mozilla", "/usr/lib"});
        QCOMPARE(packaged.contains(path), listed);
    }

    // The listing is read as it comes, in pieces that need not end where its lines do: a line
    // split between two writes is read whole, and a line too long to hold a path is skipped up to
    // its end, wherever that comes, without losing the lines after it.
    void linesAsTheyCome_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("listed");
        // The pause lets the first part reach the reader alone.
        const QByteArray pause("; sleep 0.3; ");
        QTest::newRow("a path split across two writes")
            << QByteArray()
            << "printf 'installed\\n /usr/share/appli'" + pause + "printf 'cations/a\\n'"
            << QByteArray("/usr/share/applications/a") << true;
        QTest::newRow("a state split across two writes")
            << QByteArray(" /usr/share/applications/b\n")
            << "printf 'config-fi'" + pause + "printf 'les\\n /usr/share/applications/a\\n'"
            << QByteArray("/usr/share/applications/a") << false;
        // PATH_MAX (4096) counts a path's closing NUL: a path has at most 4095 bytes.
        const QByteArray dir("/usr/share/applications/");
        const QByteArray longest = dir + QByteArray(4095 - dir.size(), 'x');
        const QByteArray tooLong = longest + 'x';
        QTest::newRow("the longest path there can be") << " " + longest + "\n"
                                                       << QByteArray("exit 0") << longest << true;
        QTest::newRow("a byte longer") << " " + tooLong + "\n"
                                       << QByteArray("exit 0") << tooLong << false;
        const QByteArray huge = " " + dir + QByteArray(200000, 'x');
        QTest::newRow("the path after a line far too long")
            << huge + "\n /usr/share/applications/a\n"
            << QByteArray("exit 0") << QByteArray("/usr/share/applications/a") << true;
        QTest::newRow("a line far too long, its end in a later write")
            << huge << QByteArray("printf 'x\\nconfig-files\\n /usr/share/applications/a\\n'")
            << QByteArray("/usr/share/applications/a") << false;
        QTest::newRow("a line far too long, its end after a pause")
            << huge
            << QByteArray("sleep 0.3; printf 'x\\ninstalled\\n /usr/share/applications/a\\n'")
            << QByteArray("/usr/share/applications/a") << true;
        QTest::newRow("the path before a line far too long, unended")
            << " /usr/share/applications/a\n" + huge << QByteArray("exit 0")
            << QByteArray("/usr/share/applications/a") << true;
    }
    void linesAsTheyCome()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, path);
        QFETCH(bool, listed);
        standIn(listing, ending);
        PackagedPaths packaged({"/usr/share/applications"});
        QCOMPARE(packaged.contains(path), listed);
        QVERIFY(packaged.unknownWhy().isEmpty());
    }

    // A listing of every package's files costs what its longest line may, not what it holds.
    void memoryHoldsALineNotTheListing_data()
    {
        QTest::addColumn<QByteArray>("listing");
        // About 32 MiB each, written as they are made.
        QTest::newRow("many lines")
            << QByteArray("/usr/bin/yes ' /usr/share/doc/some-package/changelog.Debian.gz' | "
                          "/usr/bin/head -n 500000");
        QTest::newRow("one line without an end")
            << QByteArray("/usr/bin/head -c 33554432 /dev/zero | /usr/bin/tr '\\0' x");
    }
    void memoryHoldsALineNotTheListing()
    {
        QFETCH(QByteArray, listing);
        const auto peak = [] {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return usage.ru_maxrss; // KiB
        };
        // A short listing first, so that what any reading costs once is in the peak already.
        standIn(" /usr/share/applications/a\n");
        QVERIFY(PackagedPaths({"/usr/share/applications"}).contains("/usr/share/applications/a"));
        const auto before = peak();
        standIn({}, "printf 'installed\\n'; " + listing +
                        "; printf '\\n /usr/share/applications/last\\n'");
        PackagedPaths packaged({"/usr/share/applications"});
        QVERIFY(packaged.contains("/usr/share/applications/last"));
        QVERIFY(!packaged.contains("/usr/share/doc/some-package/changelog.Debian.gz"));
#ifndef __SANITIZE_ADDRESS__ // which keeps what is freed in quarantine: its peak tells nothing
        QVERIFY2(peak() - before < 8 * 1024, qPrintable(QString::number(peak() - before)));
#else
        Q_UNUSED(before)
#endif
    }

    // A listing that cannot be had keeps everything; with no dpkg at all, no package ships a thing.
    void failedQuery_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<bool>("listed");
        QTest::newRow("fails") << QByteArray("exit 1") << true;
        // The listing file has been printed in full here, but the exit status alone makes it count
        // as incomplete.
        QTest::newRow("fails after part of the listing") << QByteArray("exit 2") << true;
        QTest::newRow("killed") << QByteArray("kill -KILL $$") << true;
        // 127 is the status a shell gives for a command it cannot find, which is how a system
        // without dpkg looks.
        QTest::newRow("not there") << QByteArray("exit 127") << false;
    }
    void failedQuery()
    {
        QFETCH(QByteArray, ending);
        QFETCH(bool, listed);
        standIn(" /usr/share/applications/a\n", ending);
        PackagedPaths packaged({"/usr/share/applications"});
        // Path b is not in the listing and a is. Both have to get the same answer, which shows
        // that the output of a failed query is not used: after a failure even b counts as listed,
        // and with status 127 even a does not.
        QCOMPARE(packaged.contains("/usr/share/applications/b"), listed);
        QCOMPARE(packaged.contains("/usr/share/applications/a"), listed);
    }

    // The package named for a path, as "dpkg-query -S" answers: one or several, after the lines
    // that tell a diversion of it; none when it fails.
    void packageOfAPath_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QString>("package");
        QTest::newRow("one") << QByteArray("viewer-links: /usr/share/applications/a.desktop\n")
                             << QByteArray("exit 0") << QStringLiteral("viewer-links");
        QTest::newRow("several") << QByteArray("a, b: /usr/share/applications/a.desktop\n")
                                 << QByteArray("exit 0") << QStringLiteral("a, b");
        QTest::newRow("diverted")
            << QByteArray("diversion by local from: /usr/share/applications/a.desktop\n"
                          "diversion by local to: /usr/share/applications/a.desktop.distrib\n"
                          "viewer-links: /usr/share/applications/a.desktop\n")
            << QByteArray("exit 0") << QStringLiteral("viewer-links");
        QTest::newRow("none") << QByteArray() << QByteArray("exit 1") << QString();
        QTest::newRow("dpkg fails") << QByteArray() << QByteArray("exit 2") << QString();
    }
    void packageOfAPath()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, ending);
        QFETCH(QString, package);
        standIn(answer, ending);
        QCOMPARE(PackagedPaths::packageOf("/usr/share/applications/a.desktop"), package);
        QFile arguments(binFile("arguments"));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("-S\n/usr/share/applications/a.desktop\n"));
    }

    // dpkg-query is asked once, with the listing of every package's files, and only when a path
    // is first asked about.
    void askedOnceWhenFirstNeeded()
    {
        standIn(" /usr/share/applications/a\n");
        PackagedPaths packaged({"/usr/share/applications"});
        QCOMPARE(runs(), 0);
        QVERIFY(packaged.contains("/usr/share/applications/a"));
        QVERIFY(!packaged.contains("/usr/share/applications/b"));
        QVERIFY(packaged.contains("/usr/share/applications/a"));
        QCOMPARE(runs(), 1);
        QFile arguments(binFile("arguments"));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(),
                 QByteArray("-W\n-f\n${db:Status-Status}\\n${db-fsys:Files}\n"));
    }
};

QTEST_GUILESS_MAIN(PackagedPathsTest)
#include "packaged_paths_test.moc"
