/*
 * Builds small application trees under /opt/apps and checks what loadAppCatalogue and
 * listApplications make of them. The catalogue is compared by order and identifier, so a missing,
 * extra or misplaced record shows at once; the listing is asked where the reason for passing over
 * an info matters. Tests with a data function run once for each of its rows. The paths are fixed
 * and shared, so each run must begin without what an earlier one installed: mkdir, mkfifo and
 * symlink fail on a name already taken.
 */
#include "exposure/app_catalogue.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// The id is pasted in without JSON escaping, so it must hold no quote or backslash: b gives
// {"appid": "b"}.
QByteArray infoFor(const QString &appid)
{
    return R"({"appid": ")" + appid.toUtf8() + R"("})";
}

// Keeps the catalogue's order. An empty record becomes "<empty>", which sets it apart from a
// record that has keys but no appid, whose identifier is "".
QStringList identifiers(const AppCatalogue &catalogue)
{
    QStringList ids;
    for (const AppRecord &record : catalogue)
        ids.append(record.isEmpty() ? QStringLiteral("<empty>") : appIdentifier(record));
    return ids;
}

/// What stands at an application's info instead of a regular file.
enum class InfoKind { Directory, Fifo, LinkToDevZero, LinkToDevNull, LinkToFifo };

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum in a QVariant; the macro must stand at global
// scope, outside the namespace above.
Q_DECLARE_METATYPE(InfoKind)

class AppCatalogueTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:

    void missingOrEmptyRootGivesNothing_data()
    {
        QTest::addColumn<bool>("rootExists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void missingOrEmptyRootGivesNothing()
    {
        QFETCH(bool, rootExists);
        if (rootExists)
            QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps")));
        // Checks the starting state itself: a root left by an earlier run would otherwise turn the
        // "missing" row into a second "empty" one.
        QCOMPARE(QFileInfo::exists(QStringLiteral("/opt/apps")), rootExists);
        QVERIFY(loadAppCatalogue().isEmpty());
    }

    void ordersByNameIgnoringCase()
    {
        // Installed out of order and in mixed case: a case-sensitive sort would put Delta-1 before
        // beta, and delta-2 after it.
        for (const char *name : {"gamma", "beta", "Alpha", "delta-2", "Delta-1"})
            QVERIFY(installApp(QString::fromLatin1(name), infoFor(QString::fromLatin1(name))));
        QCOMPARE(identifiers(loadAppCatalogue()),
                 QStringList({"Alpha", "beta", "Delta-1", "delta-2", "gamma"}));
    }

    // Every info that opens gives exactly one record at its directory's place; others give none.
    void oneRecordPerOpenableInfo_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QStringList>("expected");
        // Content that is no JSON object still holds its place between a and c, as an empty
        // record.
        const QStringList empty{"a", "<empty>", "c"};
        QTest::newRow("valid object")
            << infoFor(QStringLiteral("b")) << true << QStringList{"a", "b", "c"};
        QTest::newRow("syntax error") << QByteArray(R"({"appid": "b",)") << true << empty;
        QTest::newRow("empty file") << QByteArray() << true << empty;
        QTest::newRow("top-level array") << QByteArray(R"([{"appid": "b"}])") << true << empty;
        QTest::newRow("top-level string") << QByteArray(R"("b")") << true << empty;
        // Parsed well, so the record is not empty; only its identifier is.
        QTest::newRow("object without keys")
            << QByteArray(R"({"name": "b"})") << true << QStringList{"a", "", "c"};
        QTest::newRow("no info") << QByteArray() << false << QStringList{"a", "c"};
    }
    void oneRecordPerOpenableInfo()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, isFile);
        QFETCH(QStringList, expected);
        QVERIFY(installApp(QStringLiteral("a"), infoFor(QStringLiteral("a"))));
        // An empty file and no file are different cases: installApp given no content makes the
        // directory without an info, so the "empty file" row has to go through writeFile.
        QVERIFY(isFile ? writeFile(QStringLiteral("/opt/apps/b/info"), content)
                       : installApp(QStringLiteral("b"), QByteArray()));
        QVERIFY(installApp(QStringLiteral("c"), infoFor(QStringLiteral("c"))));
        QCOMPARE(identifiers(loadAppCatalogue()), expected);
    }

    // Nothing but a regular file is read: a directory cannot be, a FIFO would block, a device
    // never end.
    void infoThatIsNotARegularFileGivesNoRecord_data()
    {
        QTest::addColumn<InfoKind>("kind");
        QTest::newRow("directory") << InfoKind::Directory;
        QTest::newRow("FIFO") << InfoKind::Fifo;
        QTest::newRow("link to /dev/zero") << InfoKind::LinkToDevZero;
        QTest::newRow("link to /dev/null") << InfoKind::LinkToDevNull;
        QTest::newRow("link to a FIFO") << InfoKind::LinkToFifo;
    }
    void infoThatIsNotARegularFileGivesNoRecord()
    {
        QFETCH(InfoKind, kind);
        // Leaves the name info free for the kind under test; b is the ordinary neighbour that must
        // still be loaded.
        QVERIFY(installApp(QStringLiteral("a"), QByteArray()));
        QVERIFY(installApp(QStringLiteral("b"), infoFor(QStringLiteral("b"))));
        const QByteArray info = "/opt/apps/a/info";
        switch (kind) {
        case InfoKind::Directory:
            QCOMPARE(::mkdir(info.constData(), 0755), 0);
            break;
        case InfoKind::Fifo:
            QCOMPARE(::mkfifo(info.constData(), 0644), 0);
            break;
        case InfoKind::LinkToDevZero:
            QCOMPARE(::symlink("/dev/zero", info.constData()), 0);
            break;
        // Reading this one would end at once with no bytes, and so give an empty record like an
        // empty file does; the expected list tells the two apart.
        case InfoKind::LinkToDevNull:
            QCOMPARE(::symlink("/dev/null", info.constData()), 0);
            break;
        case InfoKind::LinkToFifo:
            QVERIFY(::mkfifo("/opt/fifo", 0644) == 0 &&
                    ::symlink("/opt/fifo", info.constData()) == 0);
            break;
        }
        QCOMPARE(identifiers(loadAppCatalogue()), QStringList{"b"});
    }

    // Opening some devices acts on them (a watchdog, a tape): the type is known before any open
    // for reading. A device without a driver shows it: opened, it would fail with ENXIO.
    void infoOfADeviceIsNeverOpened()
    {
        QVERIFY(installApp(QStringLiteral("a"), QByteArray()));
        QCOMPARE(::mknod("/opt/device", S_IFCHR | 0644, makedev(240, 7)), 0);
        QCOMPARE(::symlink("/opt/device", "/opt/apps/a/info"), 0);
        // The catalogue would lack the record whether the open was refused or failed, so the
        // problem's text is what proves the type was judged first.
        const QList<AppListing> listings = listApplications();
        QCOMPARE(listings.size(), 1);
        QCOMPARE(listings.first().problem, QStringLiteral("info is not a regular file"));
    }

    // An info is read up to 1 MiB: a bigger one (a sparse file costs nothing on disk) is passed
    // over before it costs memory, and every other application is still listed.
    void infoIsReadUpToItsBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exactly 1 MiB") << qint64(1048576) << QStringList{"a", "b"};
        QTest::newRow("1 MiB and a byte") << qint64(1048577) << QStringList{"b"};
        // The first factor is 64 bits wide because the product, 2147483648, is one more than an
        // int can hold.
        QTest::newRow("2 GiB, sparse") << qint64(2) * 1024 * 1024 * 1024 << QStringList{"b"};
    }
    void infoIsReadUpToItsBound()
    {
        QFETCH(qint64, size);
        QFETCH(QStringList, expected);
        QVERIFY(installApp(QStringLiteral("a"), infoFor(QStringLiteral("a"))));
        QVERIFY(installApp(QStringLiteral("b"), infoFor(QStringLiteral("b"))));
        // White space after the object keeps it valid JSON up to the bound; beyond it, the hole.
        QFile info(QStringLiteral("/opt/apps/a/info"));
        // ReadWrite keeps the JSON already there, where WriteOnly would truncate it; the position
        // starts at 0, hence the seek to the end.
        QVERIFY(info.open(QIODevice::ReadWrite));
        info.seek(info.size());
        // The object is 14 bytes long, so 1048562 spaces bring it to 1 MiB in every row; the cap
        // keeps the 2 GiB row from building its size in memory.
        QVERIFY(info.write(QByteArray(int(qMin<qint64>(size, 1048576) - info.size()), ' ')) > 0);
        // Changes nothing in the first row, adds one zero byte in the second and a hole up to 2
        // GiB in the third.
        QVERIFY(info.resize(size));
        info.close();
        QCOMPARE(identifiers(loadAppCatalogue()), expected);
        // The listing keeps the application that the catalogue drops, with the reason beside it;
        // an accepted one has an empty problem.
        const QList<AppListing> listings = listApplications();
        QCOMPARE(listings.size(), 2);
        QCOMPARE(listings.first().problem,
                 size > 1048576 ? QStringLiteral("its info is larger than 1048576 bytes")
                                : QString());
    }

    // The counterpart of the refused links: what counts is the type of the file at the link's end.
    void linkToARegularInfoIsRead()
    {
        QVERIFY(
            writeFile(QStringLiteral("/opt/descriptions/a.json"), infoFor(QStringLiteral("a"))));
        QVERIFY(installApp(QStringLiteral("a"), QByteArray()));
        QVERIFY(QFile::link(QStringLiteral("/opt/descriptions/a.json"),
                            QStringLiteral("/opt/apps/a/info")));
        QCOMPARE(identifiers(loadAppCatalogue()), QStringList{"a"});
    }

    // Each entry that must stay out differs in one way: a leading dot, a plain file, a link to
    // nothing, a link to a file.
    void listsOnlyVisibleDirectoriesAndLinksToThem()
    {
        QVERIFY(installApp(QStringLiteral(".hidden"), infoFor(QStringLiteral("hidden"))));
        QVERIFY(installApp(QStringLiteral("real"), infoFor(QStringLiteral("real"))));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/plain-file"), infoFor(QStringLiteral("f"))));
        QVERIFY(
            writeFile(QStringLiteral("/opt/elsewhere/info"), infoFor(QStringLiteral("linked"))));
        QVERIFY(QFile::link(QStringLiteral("/opt/elsewhere"), QStringLiteral("/opt/apps/linked")));
        QVERIFY(QFile::link(QStringLiteral("/opt/nowhere"), QStringLiteral("/opt/apps/dangling")));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/plain-file"),
                            QStringLiteral("/opt/apps/file-link")));
        QCOMPARE(identifiers(loadAppCatalogue()), QStringList({"linked", "real"}));
    }

    void keepsRecordsWholeAndUnchecked()
    {
        // The directory name and the appid are not compared, and duplicates stay separate.
        const QByteArray info =
            R"({"appid": "other", "permissions": {"autostart": true}, "x": [1]})";
        QVERIFY(installApp(QStringLiteral("first"), info));
        QVERIFY(installApp(QStringLiteral("second"), info));
        const AppCatalogue catalogue = loadAppCatalogue();
        QCOMPARE(catalogue.size(), 2);
        for (const AppRecord &record : catalogue) {
            // Compares the whole object, so the nested permissions and the unknown key x must come
            // through unchanged.
            QCOMPARE(record, QJsonDocument::fromJson(info).object());
            QVERIFY(!record.contains(QStringLiteral("path")));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AppCatalogueTest)
#include "app_catalogue_test.moc"
