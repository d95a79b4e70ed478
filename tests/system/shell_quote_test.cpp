/*
 * Checks shellQuoted from two sides: a table fixes the exact text it returns, and a real bash
 * confirms that the result reads back as the original. The table pins which texts stay bare, while
 * the round trip covers texts full of shell syntax.
 */
#include "system/shell_quote.h"

#include <QProcess>
#include <QtTest>

class ShellQuoteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quotesOnlyWhatNeedsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("fixed directory") << "/usr/share/dbus-1/services"
                                         << "/usr/share/dbus-1/services";
        // Text made only of ASCII letters, digits and these signs stays bare; one character
        // outside the set puts the whole text in quotes.
        QTest::newRow("every literal") << "aZ09_@%+=:,./-"
                                       << "aZ09_@%+=:,./-";
        QTest::newRow("doubled slash") << "/usr/lib//fcitx"
                                       << "/usr/lib//fcitx";
        QTest::newRow("semicolon") << "/usr/lib/x;touch /x/fcitx"
                                   << "'/usr/lib/x;touch /x/fcitx'";
        QTest::newRow("dollar") << "/a/$(id)"
                                << "'/a/$(id)'";
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened.
        QTest::newRow("single quote") << "/a/it's"
                                      << "'/a/it'\\''s'";
        QTest::newRow("blank") << "/a b"
                               << "'/a b'";
        QTest::newRow("star") << "/a/*"
                              << "'/a/*'";
        QTest::newRow("non-ASCII letter")
            << QString::fromUtf8("/caf\xc3\xa9") << QString::fromUtf8("'/caf\xc3\xa9'");
        // Without the pair of quotes an empty text would vanish from the command line.
        QTest::newRow("empty") << ""
                               << "''";
    }
    void quotesOnlyWhatNeedsIt()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(shellQuoted(text), quoted);
    }

    // Whatever the text, the shell reads it back as exactly one word, unchanged.
    void shellReadsBackOneWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("injection") << "x;touch /nonexistent/injected;`id`$(id)";
        QTest::newRow("quotes") << "'\"'\\''\\";
        QTest::newRow("line break") << "a\nb";
        QTest::newRow("glob and tilde") << "~/* ?[a]";
        QTest::newRow("empty") << "";
    }
    void shellReadsBackOneWord()
    {
        QFETCH(QString, text);
        QProcess shell;
        // printf repeats its format for each argument, so a split text shows an extra bar: a b
        // unquoted prints a|b| and not a b|.
        shell.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + shellQuoted(text)});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text + QLatin1Char('|'));
    }
};

QTEST_GUILESS_MAIN(ShellQuoteTest)
#include "shell_quote_test.moc"
