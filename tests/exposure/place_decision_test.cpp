#include "exposure/place_decision.h"

#include <QtTest>

Q_DECLARE_METATYPE(PlaceKind)

namespace
{

// Names for the failure messages; a bare number says little.
QByteArray nameOf(PlaceAction action)
{
    switch (action) {
    case PlaceAction::Right:
        return "Right";
    case PlaceAction::Make:
        return "Make";
    case PlaceAction::Replace:
        return "Replace";
    case PlaceAction::Keep:
        return "Keep";
    case PlaceAction::Fail:
        return "Fail";
    }
    return "unknown";
}

} // namespace

// The decision per place, as a truth table over its facts: no file system, no root.
class PlaceDecisionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where there is no link, what stands there decides alone: the flags come from reading a
    // link and cannot turn a file of someone else's into one to replace.
    void placeWithoutALinkIsDecidedByItsKind_data()
    {
        QTest::addColumn<PlaceKind>("kind");
        QTest::addColumn<int>("flags"); // the entry, own, leads through, later application
        QTest::addColumn<QByteArray>("action");
        const struct {
            const char *name;
            PlaceKind kind;
            const char *action;
        } kinds[] = {
            {"empty", PlaceKind::Empty, "Make"},
            {"unreadable", PlaceKind::Unreadable, "Fail"},
            {"not a link", PlaceKind::NotALink, "Keep"},
        };
        for (const auto &kind : kinds)
            for (int flags = 0; flags < 16; ++flags)
                QTest::addRow("%s, flags %d%d%d%d", kind.name, flags >> 3 & 1, flags >> 2 & 1,
                              flags >> 1 & 1, flags & 1)
                    << kind.kind << flags << QByteArray(kind.action);
    }
    void placeWithoutALinkIsDecidedByItsKind()
    {
        QFETCH(PlaceKind, kind);
        QFETCH(int, flags);
        QFETCH(QByteArray, action);
        const PlaceFacts facts{kind, bool(flags & 8), bool(flags & 4), bool(flags & 2),
                               bool(flags & 1)};
        QCOMPARE(nameOf(decidePlace(facts)), action);
    }

    // Every combination for a link: the entry itself is right; someone else's link stays; an
    // own link is replaced unless leaving it is what the run would end with anyway.
    void linkPlace_data()
    {
        QTest::addColumn<bool>("holdsTheEntry");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("entryLeadsThrough");
        QTest::addColumn<bool>("laterApplicationsLink");
        QTest::addColumn<QByteArray>("action");
        //                                 entry  own    through later
        QTest::newRow("someone else's") << false << false << false << false << QByteArray("Keep");
        QTest::newRow("someone else's, later application")
            << false << false << false << true << QByteArray("Keep");
        QTest::newRow("someone else's, entry leads through")
            << false << false << true << false << QByteArray("Keep");
        QTest::newRow("someone else's, through and later")
            << false << false << true << true << QByteArray("Keep");
        QTest::newRow("own, stale") << false << true << false << false << QByteArray("Replace");
        QTest::newRow("own, later application")
            << false << true << false << true << QByteArray("Right");
        QTest::newRow("own, entry leads through")
            << false << true << true << false << QByteArray("Right");
        QTest::newRow("own, through and later")
            << false << true << true << true << QByteArray("Right");
        QTest::newRow("the entry") << true << false << false << false << QByteArray("Right");
        QTest::newRow("the entry, later application")
            << true << false << false << true << QByteArray("Right");
        QTest::newRow("the entry, leads through")
            << true << false << true << false << QByteArray("Right");
        QTest::newRow("the entry, through and later")
            << true << false << true << true << QByteArray("Right");
        QTest::newRow("the entry, own") << true << true << false << false << QByteArray("Right");
        QTest::newRow("the entry, own, later application")
            << true << true << false << true << QByteArray("Right");
        QTest::newRow("the entry, own, leads through")
            << true << true << true << false << QByteArray("Right");
        QTest::newRow("the entry, own, through and later")
            << true << true << true << true << QByteArray("Right");
    }
    void linkPlace()
    {
        QFETCH(bool, holdsTheEntry);
        QFETCH(bool, own);
        QFETCH(bool, entryLeadsThrough);
        QFETCH(bool, laterApplicationsLink);
        QFETCH(QByteArray, action);
        const PlaceFacts facts{PlaceKind::Link, holdsTheEntry, own, entryLeadsThrough,
                               laterApplicationsLink};
        QCOMPARE(nameOf(decidePlace(facts)), action);
    }
};

QTEST_GUILESS_MAIN(PlaceDecisionTest)
#include "place_decision_test.moc"
