/*
 * Fills plans by hand with the fates of applications, untrusted or kept trees and held places,
 * then checks the answers they give back. The plan is filled first, then sealed, and only then
 * asked. Two data-driven tests share one small sample plan, built anew for each row, so no row can
 * affect another. The remaining tests build their own plans, one for large numbers of places and
 * late additions, one for the mode that unlinks everything.
 */
#include "system/run_plan.h"

#include <QtTest>

// Lets the enum travel through the test data table, which stores its values as QVariant. It stands
// outside the unnamed namespace because the macro specialises a template of Qt's global namespace.
Q_DECLARE_METATYPE(LinkRemoved)

namespace
{

/// A plan as an exposure would leave it: "viewer" linked without autostart, "starter" linked
/// with it, "broken" passed over, "shady" untrusted, "shared" linked by a trusted record though its
/// own is not, a tree of viewer's untrusted, one kept for a fault, and one place held.
RunPlan samplePlan()
{
    RunPlan plan;
    plan.application("/opt/apps/viewer/entries", ApplicationFate::Linked);
    plan.application("/opt/apps/starter/entries", ApplicationFate::Linked);
    plan.autostartGranted("/opt/apps/starter/entries");
    plan.application("/opt/apps/broken/entries", ApplicationFate::PassedOver);
    plan.application("/opt/apps/shady/entries", ApplicationFate::Untrusted);
    // A trusted record naming the same entries decides for them, before or after.
    plan.application("/opt/apps/shared/entries", ApplicationFate::Untrusted);
    // Linked has to win from the middle: it replaces the Untrusted before it and survives the
    // PassedOver after it. With either order broken, the row for the shared entries would no
    // longer get NoLongerAFile.
    plan.application("/opt/apps/shared/entries", ApplicationFate::Linked);
    plan.application("/opt/apps/shared/entries", ApplicationFate::PassedOver);
    // The application itself stays Linked, so this verdict must apply to the one tree and leave
    // the rest of viewer's entries alone.
    plan.untrustedBelow("/opt/apps/viewer/entries/icons/hicolor");
    plan.keepBelow("/opt/apps/viewer/entries/help");
    plan.hold("/usr/share/applications/viewer.desktop");
    // Closes the filling; the tests ask a plan only after this call.
    plan.seal();
    return plan;
}

} // namespace

// The run's plan, as values: no file system, no root.
class RunPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whyALinkGoes_data()
    {
        QTest::addColumn<QByteArray>("linkPath");
        QTest::addColumn<QByteArray>("leadsTo");
        QTest::addColumn<LinkRemoved>("because");
        const QByteArray desktop("/usr/share/applications/x.desktop");
        // The entries belong to a linked application and no narrower rule matches, so what remains
        // is that the entry itself has gone.
        QTest::newRow("an entry no longer there")
            << desktop << QByteArray("/opt/apps/viewer/entries/applications/x.desktop")
            << LinkRemoved::NoLongerAFile;
        QTest::newRow("an application gone")
            << desktop << QByteArray("/opt/apps/gone/entries/applications/x.desktop")
            << LinkRemoved::ApplicationGone;
        QTest::newRow("an application passed over")
            << desktop << QByteArray("/opt/apps/broken/entries/applications/x.desktop")
            << LinkRemoved::ApplicationPassedOver;
        QTest::newRow("an untrusted application")
            << desktop << QByteArray("/opt/apps/shady/entries/applications/x.desktop")
            << LinkRemoved::Untrusted;
        QTest::newRow("entries a trusted record links")
            << desktop << QByteArray("/opt/apps/shared/entries/applications/x.desktop")
            << LinkRemoved::NoLongerAFile;
        QTest::newRow("an untrusted tree")
            << QByteArray("/usr/share/icons/hicolor/a.png")
            << QByteArray("/opt/apps/viewer/entries/icons/hicolor/a.png") << LinkRemoved::Untrusted;
        // Tree matching must stop at a slash: "icons/hicolorX" begins with the bytes of
        // "icons/hicolor" but is not below it.
        QTest::newRow("beside an untrusted tree, a name that starts alike")
            << QByteArray("/usr/share/icons/hicolorX/a.png")
            << QByteArray("/opt/apps/viewer/entries/icons/hicolorX/a.png")
            << LinkRemoved::NoLongerAFile;
        // viewer is linked, yet only starter was given autostart, so the missing grant is the
        // reason here and not the missing entry.
        QTest::newRow("autostart not granted")
            << QByteArray("/etc/xdg/autostart/v.desktop")
            << QByteArray("/opt/apps/viewer/entries/autostart/v.desktop")
            << LinkRemoved::AutostartNotGranted;
        QTest::newRow("autostart granted, the entry gone")
            << QByteArray("/etc/xdg/autostart/s.desktop")
            << QByteArray("/opt/apps/starter/entries/autostart/s.desktop")
            << LinkRemoved::NoLongerAFile;
        // The path lies in viewer's directory but outside its "entries", so viewer's Linked fate
        // does not cover it.
        QTest::newRow("not into any entries")
            << desktop << QByteArray("/opt/apps/viewer/files/x") << LinkRemoved::ApplicationGone;
    }
    void whyALinkGoes()
    {
        QFETCH(QByteArray, linkPath);
        QFETCH(QByteArray, leadsTo);
        QFETCH(LinkRemoved, because);
        QCOMPARE(samplePlan().whyItGoes(linkPath, leadsTo), because);
    }

    // Held places are matched as whole paths on the link side, kept trees as prefixes on the side
    // links lead to. Each row asks both questions of one path, so neither set may leak into the
    // other.
    void placesAndFaults_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the place held")
            << QByteArray("/usr/share/applications/viewer.desktop") << true << false;
        QTest::newRow("a place not held")
            << QByteArray("/usr/share/applications/other.desktop") << false << false;
        QTest::newRow("below a tree a fault kept")
            << QByteArray("/opt/apps/viewer/entries/help/C/index.page") << false << true;
        QTest::newRow("the tree itself")
            << QByteArray("/opt/apps/viewer/entries/help") << false << true;
        QTest::newRow("beside it, a name that starts alike")
            << QByteArray("/opt/apps/viewer/entries/helpX/a") << false << false;
    }
    void placesAndFaults()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, held);
        QFETCH(bool, kept);
        const RunPlan plan = samplePlan();
        QCOMPARE(plan.holds(path), held);
        QCOMPARE(plan.keeps(path), kept);
    }

    // However many places, held before the seal or after it, each is found and no other is: the
    // places sealed in late are merged into those already sorted.
    void manyPlacesEachFound_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<int>("late"); // held after the seal, sealed in again
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("nine, the last search's size") << 9 << 0;
        QTest::newRow("a theme's") << 120000 << 0;
        // The late places are 120000 to 120036, which fall into directories 11 to 47. They
        // therefore belong among the sorted places, not behind them, and simply appending them
        // would break the order.
        QTest::newRow("a theme's, a few settled late") << 120000 << 37;
    }
    void manyPlacesEachFound()
    {
        QFETCH(int, places);
        QFETCH(int, late);
        // The number in the file name keeps each path unique, while the remainder scatters
        // neighbours over 97 directories. Places are thus held out of byte order: 97 goes to
        // directory 0, before 1 in directory 1.
        const auto placeAt = [](int i) {
            return "/usr/share/icons/t/" + QByteArray::number(i % 97) + "/apps/" +
                   QByteArray::number(i) + ".png";
        };
        RunPlan plan;
        for (int i = 0; i < places; ++i)
            plan.hold(placeAt(i));
        plan.seal();
        for (int i = places; i < places + late; ++i)
            plan.hold(placeAt(i));
        plan.seal();
        for (int i = 0; i < places + late; ++i)
            QVERIFY2(plan.holds(placeAt(i)), placeAt(i).constData());
        // Asks for places that were never held but share the same directories and name pattern.
        // The extra 10 give the empty plan something to refuse: with no places, 0 to 9 are tried.
        for (int i = places + late; i < 2 * (places + late) + 10; ++i)
            QVERIFY2(!plan.holds(placeAt(i)), placeAt(i).constData());
    }

    // Unlinking all: nothing is held, nothing kept, every link goes as unlinked.
    void unlinkingAllHoldsNothing()
    {
        RunPlan plan = RunPlan::unlinkingAll();
        // Would cover the path asked for below in an ordinary plan; here it must have no effect.
        plan.keepBelow("/opt/apps");
        plan.seal();
        QVERIFY(!plan.keeps("/opt/apps/viewer/entries/applications/x.desktop"));
        // No application was recorded, which in an ordinary plan gives ApplicationGone; this mode
        // answers Unlinked instead.
        QCOMPARE(plan.whyItGoes("/usr/share/applications/x.desktop",
                                "/opt/apps/viewer/entries/applications/x.desktop"),
                 LinkRemoved::Unlinked);
    }
};

QTEST_GUILESS_MAIN(RunPlanTest)
#include "run_plan_test.moc"
