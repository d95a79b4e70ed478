/*
 * Builds an FdPath from each row's number and optional name and compares its text with the path
 * written out in the row. No descriptor is opened, so the numbers need not belong to one.
 */
#include "system/fd_path.h"

#include <QtTest>

// The path of an open descriptor or of an entry below one, written without allocating: fast, no
// root, no file system.
class FdPathTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathOfTheDescriptor_data()
    {
        QTest::addColumn<int>("fd");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QByteArray>("expected"); // empty: none made
        // NAME_MAX bytes still gives a path; the row with one byte more expects none, not a
        // shortened name.
        const QByteArray longest(NAME_MAX, 'n');
        QTest::newRow("the file itself")
            << 7 << QByteArray() << false << QByteArray("/proc/self/fd/7");
        QTest::newRow("descriptor 0")
            << 0 << QByteArray("a") << true << QByteArray("/proc/self/fd/0/a");
        QTest::newRow("ten") << 10 << QByteArray("x.png") << true
                             << QByteArray("/proc/self/fd/10/x.png");
        // The largest 32-bit int, ten digits long, so the number takes its full width.
        QTest::newRow("many digits")
            << 2147483647 << QByteArray("b") << true << QByteArray("/proc/self/fd/2147483647/b");
        QTest::newRow("the longest name")
            << 3 << longest << true << QByteArray("/proc/self/fd/3/" + longest);
        QTest::newRow("a name too long")
            << 3 << QByteArray(NAME_MAX + 1, 'n') << true << QByteArray();
        QTest::newRow("no descriptor") << -1 << QByteArray("a") << true << QByteArray();
        QTest::newRow("no descriptor, no name") << -1 << QByteArray() << false << QByteArray();
    }
    void pathOfTheDescriptor()
    {
        QFETCH(int, fd);
        QFETCH(QByteArray, name);
        QFETCH(bool, named);
        QFETCH(QByteArray, expected);
        // A null name asks for the descriptor's own path, with no slash after the number.
        const FdPath path(fd, named ? name.constData() : nullptr);
        // Checked on the pointer itself, because a QByteArray made from null would equal an empty
        // one.
        if (expected.isEmpty())
            QCOMPARE(path.get(), nullptr);
        else
            QCOMPARE(QByteArray(path.get()), expected);
    }
};

QTEST_APPLESS_MAIN(FdPathTest)
#include "fd_path_test.moc"
