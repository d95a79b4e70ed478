/*
 * Feeds raw byte strings to printablePath and compares the QString it returns with an exact
 * expected spelling, one table row per input.
 */
#include "system/printable_path.h"

#include <QtTest>

// Names as the operator reads them: one line each, never moving the terminal, never two alike.
class PrintablePathTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsEachNameAsItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("/usr/share/a b.desktop")
                               << QStringLiteral("/usr/share/a b.desktop");
        QTest::newRow("UTF-8 text stays") << QByteArray("caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x98\x80")
                                          << QStringLiteral("caf\u00e9 \u540d \U0001F600");
        QTest::newRow("backslash, line break, tab")
            << QByteArray("a\\b\nc\td") << QStringLiteral("a\\\\b\\nc\\td");
        QTest::newRow("C0 control and DEL")
            << QByteArray("a\x1b[2Jb\x7f") << QStringLiteral("a\\x1b[2Jb\\x7f");
        // The literal is split because a hex escape takes in each hex digit that follows, so the 2
        // would join \x9b. The two bytes are valid UTF-8, yet both are escaped.
        QTest::newRow("C1 control U+009B") << QByteArray("a\xc2\x9b"
                                                         "2J")
                                           << QStringLiteral("a\\xc2\\x9b2J");
        QTest::newRow("a byte that is not UTF-8")
            << QByteArray("a\xff") << QStringLiteral("a\\xff");
        QTest::newRow("another one") << QByteArray("a\xfe") << QStringLiteral("a\\xfe");
        // The first two bytes of the three-byte character in the UTF-8 row above: without 8d, each
        // is escaped on its own.
        QTest::newRow("cut short") << QByteArray("a\xe5\x90") << QStringLiteral("a\\xe5\\x90");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << QStringLiteral("a\\xc0\\xaf");
        QTest::newRow("surrogate")
            << QByteArray("a\xed\xa0\x80") << QStringLiteral("a\\xed\\xa0\\x80");
        // The input holds a real backslash before xff. Doubling it keeps this name apart from the
        // single byte 0xff, which is shown as a\xff.
        QTest::newRow("the escape's own text")
            << QByteArray("a\\xff") << QStringLiteral("a\\\\xff");
    }
    void showsEachNameAsItsOwnLine()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(printablePath(name), shown);
    }
};

QTEST_GUILESS_MAIN(PrintablePathTest)
#include "printable_path_test.moc"
