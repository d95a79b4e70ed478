/*
 * Checks how the program reads an application's JSON record: which "appid" values give an
 * identifier and which "permissions" value grants autostart. Each data slot supplies JSON text
 * with the expected result, and the slot it is named after parses the text and compares. Both
 * tables try every row on the whole record and again on what partReadForLinking keeps of it, so a
 * cut that dropped or altered either key would fail here too.
 */
#include "exposure/app_record.h"

#include <QJsonDocument>
#include <QtTest>

namespace
{

AppRecord parse(const char *json)
{
    // Text that does not parse, or is no object, gives an empty object without any error, so a new
    // row needs valid JSON to test what its name says.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class AppRecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identifier_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QByteArray(R"({"appid": "org.example.viewer"})")
                                << QStringLiteral("org.example.viewer");
        // The blanks and the capital survive: the identifier is neither trimmed nor lower-cased.
        QTest::newRow("kept as written")
            << QByteArray(R"({"appid": " Viewer "})") << QStringLiteral(" Viewer ");
        // QCOMPARE takes a null and an empty QString as equal, so these rows ask just for an empty
        // identifier.
        QTest::newRow("missing") << QByteArray("{}") << QString();
        QTest::newRow("number") << QByteArray(R"({"appid": 42})") << QString();
        QTest::newRow("true") << QByteArray(R"({"appid": true})") << QString();
        QTest::newRow("null") << QByteArray(R"({"appid": null})") << QString();
        QTest::newRow("array") << QByteArray(R"({"appid": ["a"]})") << QString();
    }
    void identifier()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(appIdentifier(parse(json.constData())), expected);
        QCOMPARE(appIdentifier(partReadForLinking(parse(json.constData()))), expected);
    }

    void autostart_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("literal true")
            << QByteArray(R"({"permissions": {"autostart": true}})") << true;
        QTest::newRow("false") << QByteArray(R"({"permissions": {"autostart": false}})") << false;
        // Nothing but the JSON literal grants the permission; a string or number that might
        // convert to true does not.
        QTest::newRow("string true")
            << QByteArray(R"({"permissions": {"autostart": "true"}})") << false;
        QTest::newRow("number 1") << QByteArray(R"({"permissions": {"autostart": 1}})") << false;
        QTest::newRow("null") << QByteArray(R"({"permissions": {"autostart": null}})") << false;
        QTest::newRow("object") << QByteArray(R"({"permissions": {"autostart": {}}})") << false;
        QTest::newRow("missing key") << QByteArray(R"({"permissions": {}})") << false;
        QTest::newRow("permissions string")
            << QByteArray(R"({"permissions": "autostart"})") << false;
        QTest::newRow("permissions array")
            << QByteArray(R"({"permissions": [{"autostart": true}]})") << false;
        QTest::newRow("top-level autostart") << QByteArray(R"({"autostart": true})") << false;
        QTest::newRow("empty record") << QByteArray("{}") << false;
    }
    void autostart()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(autostartPermitted(parse(json.constData())), expected);
        QCOMPARE(autostartPermitted(partReadForLinking(parse(json.constData()))), expected);
    }

    // What a listing keeps of a big record: nothing but the two keys the run reads.
    void partReadForLinkingHoldsNothingElse()
    {
        // "padding" and the inner "x" must both go, so the cut is tested at the top level and
        // inside "permissions".
        const AppRecord part = partReadForLinking(parse(
            R"({"appid": "a", "padding": [0, 0, 0], "permissions": {"autostart": true, "x": 1}})"));
        QCOMPARE(part, parse(R"({"appid": "a", "permissions": {"autostart": true}})"));
    }
};

QTEST_APPLESS_MAIN(AppRecordTest)
#include "app_record_test.moc"
