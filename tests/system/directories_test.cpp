/*
 * Checks on plain byte strings how a path is put in clean form and how a link's content becomes an
 * absolute target. The tests come in pairs: a _data slot fills a table, and Qt Test runs the slot
 * of the same name once per row, which reads the columns with QFETCH. Column names and types
 * therefore have to agree on both sides. The link targets are expected in clean form too, so the
 * rules of the first table also show in the second.
 */
#include "system/directories.h"

#include <QtTest>

// The byte path rules: fast, no root, no file system.
class DirectoriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanPathAsQDirDoesOnBytes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("clean");
        QTest::newRow("clean") << QByteArray("/usr/share") << QByteArray("/usr/share");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("doubled slashes") << QByteArray("//usr//share/") << QByteArray("/usr/share");
        QTest::newRow("only slashes") << QByteArray("//") << QByteArray("/");
        QTest::newRow("trailing slash") << QByteArray("/a/b/") << QByteArray("/a/b");
        QTest::newRow("dot") << QByteArray("/usr/./share") << QByteArray("/usr/share");
        QTest::newRow("dot-dot") << QByteArray("/usr/lib/../share") << QByteArray("/usr/share");
        QTest::newRow("dot-dot above the root") << QByteArray("/../a") << QByteArray("/a");
        // An empty path means the current directory, so it becomes a dot and not an empty result.
        QTest::newRow("empty") << QByteArray() << QByteArray(".");
        QTest::newRow("just a dot") << QByteArray(".") << QByteArray(".");
        QTest::newRow("relative dot") << QByteArray("./a") << QByteArray("a");
        QTest::newRow("leading dot-dots stay") << QByteArray("../../a") << QByteArray("../../a");
        // The second dot-dot cancels the "a" before it; the first has no name before it to cancel
        // and has to stay.
        QTest::newRow("dot-dot after a name") << QByteArray("../a/../b") << QByteArray("../b");
        QTest::newRow("up past the start") << QByteArray("a/../..") << QByteArray("..");
        QTest::newRow("names of dots")
            << QByteArray("/a/.../..b/.c") << QByteArray("/a/.../..b/.c");
        // The bytes ff and fe cannot occur in UTF-8, so a detour through QString would lose them.
        QTest::newRow("not UTF-8") << QByteArray("/a/\xff\xfe/./b") << QByteArray("/a/\xff\xfe/b");
        QTest::newRow("one byte") << QByteArray("a") << QByteArray("a");
    }
    void cleanPathAsQDirDoesOnBytes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, clean);
        QCOMPARE(cleanPath(path), clean);
        // Cleaning must be stable: a second pass over a clean path changes nothing.
        QCOMPARE(cleanPath(clean), clean);
        // A path that is clean already is handed back, not copied: most link contents are.
        if (path == clean && !path.isEmpty())
            QCOMPARE(cleanPath(path).constData(), path.constData());
    }

    void linkTargetPathResolvesAgainstTheLinksDirectory_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("absolute") << QByteArray("/opt/apps/a/entries/x") << QByteArray("/usr/l")
                                  << QByteArray("/opt/apps/a/entries/x");
        QTest::newRow("absolute, unclean") << QByteArray("/opt/apps//a/./x") << QByteArray("/usr/l")
                                           << QByteArray("/opt/apps/a/x");
        // The link's own name is dropped first, which leaves /usr/share; the two dot-dots then
        // lead up to the root.
        QTest::newRow("relative") << QByteArray("../../opt/apps/a/x") << QByteArray("/usr/share/l")
                                  << QByteArray("/opt/apps/a/x");
        QTest::newRow("beside it") << QByteArray("b.png") << QByteArray("/usr/share/a.png")
                                   << QByteArray("/usr/share/b.png");
        // From /a the first dot-dot reaches the root and the other two stay there.
        QTest::newRow("above the root")
            << QByteArray("../../../x") << QByteArray("/a/l") << QByteArray("/x");
    }
    void linkTargetPathResolvesAgainstTheLinksDirectory()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, target);
        QCOMPARE(linkTargetPath(content, link), target);
    }
};

QTEST_GUILESS_MAIN(DirectoriesTest)
#include "directories_test.moc"
