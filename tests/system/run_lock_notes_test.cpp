#include "system/run_lock.h"

#include <QtTest>

namespace
{

/// One note record as the run lock writes it.
QByteArray note(const QByteArray &root, const QByteArray &relative)
{
    return root + '\0' + relative + '\0';
}

/// The places as "ROOT|RELATIVE" lines, to compare with a list.
QStringList shown(const QList<NotedPlace> &places)
{
    QStringList lines;
    for (const NotedPlace &place : places)
        lines.append(QString::fromUtf8(place.root + '|' + place.relative));
    return lines;
}

} // namespace

// The note of unfinished places, read back as the next run reads it: no root needed.
class RunLockNotesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEachPlaceOnceInTheOrderFirstNoted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QByteArray icons = note("/usr/share/icons", "hicolor/a.png");
        const QByteArray apps = note("/usr/share/applications", "a.desktop");
        QTest::newRow("nothing") << QByteArray() << QStringList();
        QTest::newRow("one") << icons << QStringList{"/usr/share/icons|hicolor/a.png"};
        QTest::newRow("a place noted again later")
            << icons + apps + icons
            << QStringList{"/usr/share/icons|hicolor/a.png", "/usr/share/applications|a.desktop"};
        QTest::newRow("same relative path below two roots")
            << icons + note("/usr/share/help", "hicolor/a.png")
            << QStringList{"/usr/share/icons|hicolor/a.png", "/usr/share/help|hicolor/a.png"};
        // A field may not run into the next: "a" + "b\0c" is not "a\0b" + "c".
        QTest::newRow("fields are not joined")
            << note("/x", "a/b") + note("/x/a", "b") << QStringList{"/x|a/b", "/x/a|b"};
        QTest::newRow("torn in the relative path")
            << icons + QByteArray("/usr/share/help\0C/ind", 20)
            << QStringList{"/usr/share/icons|hicolor/a.png"};
        QTest::newRow("torn after the root") << icons + QByteArray("/usr/share/help\0", 16)
                                             << QStringList{"/usr/share/icons|hicolor/a.png"};
        QTest::newRow("torn in the root")
            << icons + QByteArray("/usr/sh") << QStringList{"/usr/share/icons|hicolor/a.png"};
        QTest::newRow("empty fields are no place")
            << note("", "a") + note("/x", "") + apps
            << QStringList{"/usr/share/applications|a.desktop"};
    }
    void readsEachPlaceOnceInTheOrderFirstNoted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QCOMPARE(shown(parseNoteRecords(bytes)), expected);
    }

    // A withdrawal of a whole tree notes tens of thousands of places, each at most twice.
    void manyNotesWithDuplicatesAndATornEnd()
    {
        QByteArray bytes;
        QStringList expected;
        for (int i = 0; i < 50000; ++i) {
            const QByteArray relative = "hicolor/48x48/apps/" + QByteArray::number(i) + ".png";
            bytes += note("/usr/share/icons", relative);
            expected.append(QStringLiteral("/usr/share/icons|") + QString::fromUtf8(relative));
        }
        for (int i = 0; i < 50000; i += 2)
            bytes +=
                note("/usr/share/icons", "hicolor/48x48/apps/" + QByteArray::number(i) + ".png");
        bytes += QByteArray("/usr/share/icons\0hicolor/48x48/apps/new", 39);
        QCOMPARE(shown(parseNoteRecords(bytes)), expected);
    }
};

QTEST_GUILESS_MAIN(RunLockNotesTest)
#include "run_lock_notes_test.moc"
