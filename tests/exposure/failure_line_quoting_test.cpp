/*
 * Makes one link fail per row and compares the complete line logged for it. The table pairs a file
 * name with the way it must appear between the quotes. The test puts a directory where the link
 * should go, calls mirrorEntry directly and reads the message from a MessageCapture set up just
 * before the call.
 */
#include "mirroring.h"
#include "message_capture.h"
#include "system_sandbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The "link failed" line quotes its paths as Qt's debug stream does by default; Qt 5 and Qt 6 must
// give the same text, down to how unprintable characters are escaped.
class FailureLineQuotingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathsAreQuotedAndEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("viewer.desktop")
                               << QStringLiteral("viewer.desktop");
        QTest::newRow("blank and apostrophe")
            << QStringLiteral("it's here") << QStringLiteral("it's here");
        // The name is a"b\c and must appear as a\"b\\c: the quote and the backslash each gain a
        // backslash.
        QTest::newRow("quote and backslash")
            << QStringLiteral("a\"b\\c") << QStringLiteral("a\\\"b\\\\c");
        QTest::newRow("line breaks") << QStringLiteral("a\nb\rc") << QStringLiteral("a\\nb\\rc");
        QTest::newRow("other control characters") << QStringLiteral("a\u0001b\u001bc\u007f")
                                                  << QStringLiteral("a\\u0001b\\u001Bc\\u007F");
        QTest::newRow("printable non-ASCII kept")
            << QStringLiteral("caf\u00e9 \u03a3") << QStringLiteral("caf\u00e9 \u03a3");
        // U+200B shows nothing on screen, so it is escaped although it is no control character.
        QTest::newRow("invisible format character")
            << QStringLiteral("a\u200bb") << QStringLiteral("a\\u200Bb");
    }
    void pathsAreQuotedAndEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source/")) + name;
        const QString place = work.filePath(QStringLiteral("target/")) + name;
        QVERIFY(writeFile(source, "x"));
        QVERIFY(QDir().mkpath(place)); // a directory in the way makes the link fail
        MessageCapture capture;
        mirrorEntry(source.toUtf8(), place.toUtf8(), true);
        // Only the name is expected in escaped form; the temporary directory's own path is
        // expected exactly as it is.
        QCOMPARE(capture.defaultMessages(),
                 QStringList{QStringLiteral("link failed \"") + work.path() +
                             QStringLiteral("/source/") + shown + QStringLiteral("\" => \"") +
                             work.path() + QStringLiteral("/target/") + shown +
                             QStringLiteral("\" -1")});
    }
};

QTEST_GUILESS_MAIN(FailureLineQuotingTest)
#include "failure_line_quoting_test.moc"
