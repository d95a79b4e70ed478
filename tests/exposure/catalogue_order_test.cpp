#include "exposure/app_catalogue.h"
#include "system_sandbox.h"

#include <QtTest>

// The catalogue's order is fixed as lower-cased names compared code unit by code unit, whatever the
// locale; Qt 5 and Qt 6 sort directory listings in their own code, so both must give it.
class CatalogueOrderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(insideSystemSandbox(), "run this test through tests/harness/sandbox");
    }
    void init() { QVERIFY(resetSystemSandbox()); }

    void ordersLowerCasedNamesByCodeUnit_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // Upper-casing would put "_" (0x5F) after the capitals; lower-casing puts it before "a".
        QTest::newRow("underscore before letters")
            << QStringList{"B", "a", "_x"} << QStringList{"_x", "a", "B"};
        QTest::newRow("punctuation decides between case variants")
            << QStringList{"A_", "a-"} << QStringList{"a-", "A_"};
        QTest::newRow("digits before letters")
            << QStringList{"x", "X1", "9"} << QStringList{"9", "x", "X1"};
        // Locale-aware collation would put the accented letter beside its base letter.
        QTest::newRow("no collation") << QStringList{QStringLiteral("\u00c4b"), "b", "az"}
                                      << QStringList{"az", "b", QStringLiteral("\u00c4b")};
        QTest::newRow("accented capitals are lowered")
            << QStringList{QStringLiteral("\u00e92"), "e3", QStringLiteral("\u00c9")}
            << QStringList{"e3", QStringLiteral("\u00c9"), QStringLiteral("\u00e92")};
        // Case folding would turn the long s into "s"; lowering keeps it (0x17F).
        QTest::newRow("lowered, not case-folded") << QStringList{QStringLiteral("\u017fa"), "sb"}
                                                  << QStringList{"sb", QStringLiteral("\u017fa")};
        // A surrogate (0xD83D) sorts before 0xFF5A by code unit, after it by code point.
        QTest::newRow("code units, not code points")
            << QStringList{QStringLiteral("\uff5a"), QStringLiteral("\U0001F600")}
            << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uff5a")};
    }
    void ordersLowerCasedNamesByCodeUnit()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        for (const QString &name : names)
            QVERIFY(installApp(name, R"({"appid": ")" + name.toUtf8() + R"("})"));
        QStringList order;
        for (const AppRecord &record : loadAppCatalogue())
            order.append(appIdentifier(record));
        QCOMPARE(order, expected);
    }
};

QTEST_GUILESS_MAIN(CatalogueOrderTest)
#include "catalogue_order_test.moc"
