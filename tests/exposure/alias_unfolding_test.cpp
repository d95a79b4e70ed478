#include "system_test_case.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace
{

const QString kPlace = QStringLiteral("/usr/share/icons/t/shared");

/// The application "sizes": `files` files in icons/t/16x16, and the alias shared -> 16x16.
bool installSizes(int files)
{
    const QString size = QStringLiteral("/opt/apps/sizes/entries/icons/t/16x16/");
    if (!installApp(QStringLiteral("sizes"), R"({"appid": "sizes"})") || !QDir().mkpath(size))
        return false;
    for (int i = 0; i < files; ++i) {
        const QByteArray path = QFile::encodeName(size) + QByteArray::number(i) + ".png";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::close(fd) != 0)
            return false;
    }
    return QFile::link(QStringLiteral("16x16"),
                       QStringLiteral("/opt/apps/sizes/entries/icons/t/shared"));
}

/// How many symbolic links lie below `dir`.
int linksBelow(const QString &dir)
{
    int links = 0;
    for (QDirIterator it(dir, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        if (it.next(), it.fileInfo().isSymLink())
            ++links;
    return links;
}

} // namespace

// An alias where an administrator's directory stands is unfolded there, up to its bound: what it
// names may hold 100,000 paths, one more and nothing is placed there, with one warning, every run.
class AliasUnfoldingTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void unfoldingIsBounded_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("unfolded");
        QTest::newRow("at the bound") << 100000 << true;
        QTest::newRow("past the bound") << 100001 << false;
    }
    void unfoldingIsBounded()
    {
        QFETCH(int, files);
        QFETCH(bool, unfolded);
        QVERIFY(installSizes(files));
        QVERIFY(writeFile(kPlace + QStringLiteral("/admin.png"), "the administrator's\n"));
        const QString warning = QStringLiteral(
            "entrylinker: alias not placed at /usr/share/icons/t/shared: a directory stands "
            "there, and what it names holds more than 100000 paths to link one by one");
        for (int run = 0; run < 2; ++run) {
            CommandStubs stubs;
            stubs.showOperatorLines();
            const ProgramRun program = stubs.runProgram();
            QVERIFY(program.finished);
            QCOMPARE(program.exitCode, 0);
            QCOMPARE(stubs.logLines().contains(warning), !unfolded);
            QCOMPARE(linksBelow(kPlace), unfolded ? files : 0);
            QCOMPARE(QFileInfo(kPlace + QStringLiteral("/admin.png")).isFile(), true);
        }
    }
};

QTEST_GUILESS_MAIN(AliasUnfoldingTest)
#include "alias_unfolding_test.moc"
