/*
 * Checks how a link's content is split into a leading climb of dot-dots and the names after it.
 * One table states, for each content, the fields linkContentFormOf fills and the answer
 * isPlainWithin gives for a depth; one slot runs each row through both. Rows share no state, so
 * their order does not matter.
 */
#include "system/link_content.h"

#include <QtTest>

// The form of a link's content, read as text alone: fast, no root, no file system.
class LinkContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formOfTheContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("climb");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<bool>("namesHidden");
        QTest::addColumn<bool>("readsAsClean");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("plainWithin");
        // Typed parameters make the content a QByteArray before it is streamed; QTest turns a bare
        // literal into a QString, which would not match the column's type.
        const auto row = [](const char *name, const QByteArray &content, int climb, bool plain,
                            int lowest, bool hidden, bool clean, int depth, bool within) {
            QTest::newRow(name) << content << climb << plain << lowest << hidden << clean << depth
                                << within;
        };
        // content, climb, plain, lowest, names hidden, reads as clean, depth, plain within it
        row("a name", "a", 0, true, 0, false, true, 0, true);
        row("two names", "a/b", 0, true, 0, false, true, 0, true);
        row("one up", "../a", 1, true, -1, false, true, 1, true);
        row("two up, two names", "../../a/b", 2, true, -2, false, true, 2, true);
        // The depth is how many levels the climb may use: two dot-dots against 1 fail though the
        // form stays plain; the same climb against 2 passes above.
        row("two up from one down", "../../a", 2, true, -2, false, true, 1, false);
        row("one up from the top", "../a", 1, true, -1, false, true, 0, false);
        // A depth of 5 exceeds the climb of each row that uses it, so the false in the last column
        // comes from plain alone.
        row("up after a name", "a/../b", 0, false, 0, false, false, 5, false);
        // The level goes 1 after a, then 0 and -1 at the dot-dots, then 0 at b: lowest keeps -1,
        // while climb counts leading dot-dots alone.
        row("up past the start after a name", "a/../../b", 0, false, -1, false, false, 5, false);
        row("up at the end", "a/..", 0, false, 0, false, false, 5, false);
        row("trailing slash", "a/", 0, false, 0, false, false, 5, false);
        row("trailing slash after a climb", "../a/", 1, false, -1, false, false, 5, false);
        row("trailing dot", "a/.", 0, false, 0, false, false, 5, false);
        row("dot", ".", 0, false, 0, false, false, 5, false);
        row("dot-dot", "..", 1, false, -1, false, true, 5, false);
        row("dot-dots only", "../..", 2, false, -2, false, true, 5, false);
        // An empty name costs plain but not readsAsClean, unlike a dot-dot after a name or a slash
        // at the end.
        row("empty name", "a//b", 0, false, 0, false, true, 5, false);
        row("empty name in the climb", "..//a", 1, false, -1, false, true, 5, false);
        row("hidden name", ".a", 0, false, 0, true, true, 5, false);
        row("hidden name below", "a/.b", 0, false, 0, true, true, 5, false);
        row("hidden name after a climb", "../.h/x", 1, false, -1, true, true, 5, false);
        row("three dots are a hidden name", "...", 0, false, 0, true, true, 5, false);
        row("dot first", "./a", 0, false, 0, false, true, 5, false);
        // The dot ends the climb at 1, yet the second dot-dot still takes lowest to -2.
        row("dot among the climb", ".././../a", 1, false, -2, false, true, 5, false);
        // Its caller refuses an absolute content; read as text it starts with an empty name.
        row("absolute", "/opt/apps/a", 0, false, 0, false, true, 5, false);
        row("absolute, up after a name", "/opt/apps/a/../b", 0, false, 0, false, false, 5, false);
        row("absolute, trailing slash", "/opt/apps/", 0, false, 0, false, false, 5, false);
        row("the root", "/", 0, false, 0, false, false, 5, false);
        row("empty", "", 0, false, 0, false, true, 5, false);
        row("not UTF-8", "../\xff\xfe/b", 1, true, -1, false, true, 1, true);
    }
    void formOfTheContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, climb);
        QFETCH(bool, plain);
        QFETCH(int, lowest);
        QFETCH(bool, namesHidden);
        QFETCH(bool, readsAsClean);
        QFETCH(int, depth);
        QFETCH(bool, plainWithin);
        // Bytes past the size follow, as in a reused buffer: they must not be read.
        const QByteArray buffer = content + "/../.x/";
        // For the content a, the buffer holds a/../.x/; reading on would meet .x and turn
        // namesHidden true.
        const LinkContentForm form = linkContentFormOf(buffer.constData(), size_t(content.size()));
        QCOMPARE(form.climb, climb);
        QCOMPARE(form.plain, plain);
        QCOMPARE(form.lowest, lowest);
        QCOMPARE(form.namesHidden, namesHidden);
        QCOMPARE(form.readsAsClean, readsAsClean);
        QCOMPARE(form.isPlainWithin(depth), plainWithin);
    }
};

QTEST_GUILESS_MAIN(LinkContentTest)
#include "link_content_test.moc"
