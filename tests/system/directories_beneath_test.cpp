#include "system/directories_beneath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Low enough that the cache must close what it holds many times over in one test; its bound is
// an eighth of this.
constexpr rlim_t kLowLimit = 64;
constexpr int kMostHeld = 8;

/// Lowers the soft open-file limit for its lifetime.
class LowOpenFileLimit
{
public:
    explicit LowOpenFileLimit(rlim_t soft)
    {
        m_saved = ::getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        struct rlimit lowered = m_old;
        lowered.rlim_cur = soft;
        m_lowered = m_saved && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LowOpenFileLimit()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    LowOpenFileLimit(const LowOpenFileLimit &) = delete;
    LowOpenFileLimit &operator=(const LowOpenFileLimit &) = delete;
    bool lowered() const { return m_lowered; }

private:
    struct rlimit m_old {
    };
    bool m_saved = false;
    bool m_lowered = false;
};

int openDescriptors()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count;
}

/// True when the descriptor `fd` is the directory at `path`.
bool isDirectoryAt(int fd, const QByteArray &path)
{
    struct stat opened {
    };
    struct stat named {
    };
    return fd >= 0 && ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           S_ISDIR(opened.st_mode) && S_ISDIR(named.st_mode) && opened.st_ino == named.st_ino &&
           opened.st_dev == named.st_dev;
}

} // namespace

// The descriptor cache under a small open-file limit: whatever the order, every open gives the
// right directory, the cache stays within its bound, nothing outlives it, and a link on the way
// is never gone through.
class DirectoriesBeneathTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_root;
    QList<QByteArray> m_tree; // every directory below the root, depth first

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFile::encodeName(m_dir.path()) + "/target";
        // 10 + 100 + 300 directories, three levels deep.
        for (int a = 0; a < 10; ++a) {
            const QByteArray first = m_root + "/a" + QByteArray::number(a);
            m_tree << first;
            for (int b = 0; b < 10; ++b) {
                const QByteArray second = first + "/b" + QByteArray::number(b);
                m_tree << second;
                for (int c = 0; c < 3; ++c)
                    m_tree << second + "/c" + QByteArray::number(c);
            }
        }
        for (const QByteArray &path : m_tree)
            QVERIFY(QDir().mkpath(QFile::decodeName(path)));
        QCOMPARE(int(m_tree.size()), 410);
    }

    void everyOpenGivesItsDirectory_data()
    {
        QTest::addColumn<QList<QByteArray>>("order");
        QTest::addColumn<bool>("make");
        QList<QByteArray> shuffled = m_tree;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240611));
        QList<QByteArray> deepest;
        std::copy_if(m_tree.begin(), m_tree.end(), std::back_inserter(deepest),
                     [](const QByteArray &path) { return path.contains("/c"); });
        std::shuffle(deepest.begin(), deepest.end(), std::mt19937(7));
        // Between two far branches and the root, so each step goes up to the top and down again.
        QList<QByteArray> backAndForth;
        for (int i = 0; i < 100; ++i)
            backAndForth << m_tree.at(i) << m_root << m_tree.at(m_tree.size() - 1 - i);
        QList<QByteArray> twice = shuffled;
        std::reverse(twice.begin(), twice.end());
        twice = shuffled + twice;
        for (const bool make : {false, true}) {
            const char *how = make ? "making" : "not making";
            QTest::addRow("depth first, %s", how) << m_tree << make;
            QTest::addRow("shuffled, %s", how) << shuffled << make;
            QTest::addRow("deepest only, %s", how) << deepest << make;
            QTest::addRow("back and forth, %s", how) << backAndForth << make;
            QTest::addRow("shuffled there and back, %s", how) << twice << make;
        }
    }
    void everyOpenGivesItsDirectory()
    {
        QFETCH(QList<QByteArray>, order);
        QFETCH(bool, make);
        const int before = openDescriptors();
        QVERIFY(before > 0);
        {
            const LowOpenFileLimit limit(kLowLimit);
            QVERIFY(limit.lowered());
            DirectoriesBeneath directories(m_root);
            for (const QByteArray &directory : order) {
                // As the mirroring asks: the directory of a link's place, by its length.
                const QByteArray linkPath = directory + "/org.a.desktop";
                const DirectoriesBeneath::Opened opened =
                    directories.open(linkPath, directory.size(), make);
                QVERIFY2(isDirectoryAt(opened.fd, directory), directory.constData());
                QCOMPARE(opened.error, 0);
                QVERIFY(opened.blocker.isEmpty());
                QVERIFY2(openDescriptors() - before <= kMostHeld, directory.constData());
            }
        }
        QCOMPARE(openDescriptors(), before);
        // Making what is there already makes nothing.
        int directories = 0;
        for (QDirIterator it(QFile::decodeName(m_root), QDir::AllEntries | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++directories;
        QCOMPARE(directories, 410);
    }

    // What is missing is made, one component at a time, in whatever order it is asked for.
    void missingDirectoriesAreMade()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QList<QByteArray> wanted;
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 12; ++y)
                wanted << root + "/share/x" + QByteArray::number(x) + "/y" + QByteArray::number(y);
        wanted << root + "/share/deep/1/2/3/4/5/6/7/8/9/10/11/12";
        std::shuffle(wanted.begin(), wanted.end(), std::mt19937(5));
        const int before = openDescriptors();
        {
            const LowOpenFileLimit limit(kLowLimit);
            QVERIFY(limit.lowered());
            DirectoriesBeneath directories(root);
            for (const QByteArray &directory : wanted) {
                QVERIFY(!QFile::exists(QFile::decodeName(directory)));
                const DirectoriesBeneath::Opened opened =
                    directories.open(directory, directory.size(), true);
                QVERIFY2(isDirectoryAt(opened.fd, directory), directory.constData());
            }
            // Asked again without making, in another order, each is found where it was made.
            std::reverse(wanted.begin(), wanted.end());
            for (const QByteArray &directory : wanted) {
                const DirectoriesBeneath::Opened opened =
                    directories.open(directory, directory.size(), false);
                QVERIFY2(isDirectoryAt(opened.fd, directory), directory.constData());
            }
        }
        QCOMPARE(openDescriptors(), before);
    }

    // A directory every application's entries meet stays open and known as made by this tree,
    // however many directories of one application each come and go around it.
    void directoriesMetByAllStayOpenAndMade()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray shared = root + "/icons/apps";
        const int before = openDescriptors();
        {
            const LowOpenFileLimit limit(kLowLimit);
            QVERIFY(limit.lowered());
            DirectoriesBeneath directories(root);
            const DirectoriesBeneath::Opened first = directories.open(shared, shared.size(), true);
            QVERIFY(isDirectoryAt(first.fd, shared));
            QVERIFY(first.fresh);
            for (int app = 0; app < 100; ++app) {
                const QByteArray own = root + "/help/app" + QByteArray::number(app) + "/C";
                QVERIFY(directories.open(own, own.size(), true).fresh);
                const DirectoriesBeneath::Opened again =
                    directories.open(shared, shared.size(), true);
                QCOMPARE(again.fd, first.fd);
                QVERIFY(again.fresh);
                QVERIFY(openDescriptors() - before <= kMostHeld);
            }
        }
        QCOMPARE(openDescriptors(), before);
    }

    // A link on the way is refused and named, whether it leads inside the root or out of it, and
    // nothing is made beyond it; a file on the way is an error with no link to name.
    void nothingOnTheWayIsFollowed_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a plain file stands there
        QTest::addColumn<QByteArray>("below");   // what is asked for below it
        QTest::addColumn<bool>("make");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("named");
        for (const bool make : {false, true}) {
            const char *how = make ? "making" : "not making";
            QTest::addRow("link inside, on the way, %s", how)
                << QByteArray("b0") << QByteArray("/c0") << make << ELOOP << true;
            QTest::addRow("link inside, at the end, %s", how)
                << QByteArray("b0") << QByteArray() << make << ELOOP << true;
            QTest::addRow("link outside, deeper, %s", how)
                << QByteArray("OUTSIDE") << QByteArray("/made/here") << make << ELOOP << true;
            QTest::addRow("dangling link, %s", how)
                << QByteArray("nowhere") << QByteArray("/c0") << make << ELOOP << true;
            QTest::addRow("file on the way, %s", how)
                << QByteArray() << QByteArray("/c0") << make << ENOTDIR << false;
        }
    }
    void nothingOnTheWayIsFollowed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, below);
        QFETCH(bool, make);
        QFETCH(int, error);
        QFETCH(bool, named);
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(dir.isValid() && outside.isValid());
        const QByteArray root = QFile::encodeName(dir.path()) + "/target";
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/a3/b0")));
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/a3/b1")));
        const QByteArray blocker = root + "/a3/in-the-way";
        if (content.isEmpty()) {
            QFile file(QFile::decodeName(blocker));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            if (content == "OUTSIDE")
                content = QFile::encodeName(outside.path());
            QCOMPARE(::symlink(content.constData(), blocker.constData()), 0);
        }
        const QByteArray path = blocker + below;
        const int before = openDescriptors();
        {
            const LowOpenFileLimit limit(kLowLimit);
            QVERIFY(limit.lowered());
            DirectoriesBeneath directories(root);
            // Something opened first, so the refusal comes from a cache already in use.
            QVERIFY(isDirectoryAt(directories.open(root + "/a3/b1", root.size() + 6, make).fd,
                                  root + "/a3/b1"));
            for (int ask = 0; ask < 2; ++ask) { // the second time from what the first one found
                const DirectoriesBeneath::Opened opened = directories.open(path, path.size(), make);
                QCOMPARE(opened.fd, -1);
                QCOMPARE(opened.error, error);
                QCOMPARE(opened.blocker, named ? blocker : QByteArray());
                QVERIFY(isDirectoryAt(opened.nearest, root + "/a3"));
            }
            // The refusal holds for that way only.
            QVERIFY(isDirectoryAt(directories.open(root + "/a3/b0", root.size() + 6, make).fd,
                                  root + "/a3/b0"));
        }
        QCOMPARE(openDescriptors(), before);
        QVERIFY(QDir(outside.path()).isEmpty());
        QVERIFY(QDir(QFile::decodeName(root + "/a3/b0")).isEmpty());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(root + "/a3/nowhere")));
    }

    // The root is the system's own and is followed, a link too; missing, it is made with its
    // parents when asked to, and then holds only what this tree puts there.
    void rootIsTakenAsItIs_data()
    {
        QTest::addColumn<bool>("rootIsALink");
        QTest::newRow("root is a link") << true;
        QTest::newRow("root is missing") << false;
    }
    void rootIsTakenAsItIs()
    {
        QFETCH(bool, rootIsALink);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray real = QFile::encodeName(dir.path()) + "/real";
        QByteArray root = QFile::encodeName(dir.path()) + "/missing/target";
        if (rootIsALink) {
            QVERIFY(QDir().mkpath(QFile::decodeName(real)));
            root = QFile::encodeName(dir.path()) + "/target";
            QCOMPARE(::symlink(real.constData(), root.constData()), 0);
        }
        DirectoriesBeneath directories(root);
        const QByteArray path = root + "/share/applications";
        QVERIFY(isDirectoryAt(directories.open(path, path.size(), true).fd, path));
        const DirectoriesBeneath::Opened opened = directories.open(root, root.size(), false);
        QVERIFY(isDirectoryAt(opened.fd, root));
        QCOMPARE(opened.fresh, !rootIsALink);
        if (rootIsALink)
            QVERIFY(QFileInfo(QFile::decodeName(real + "/share/applications")).isDir());
    }

    // What stands where the root or a directory above it belongs and is no directory is not made
    // over nor through, however it is reached.
    void rootThatCannotBeMade_data()
    {
        QTest::addColumn<QByteArray>("blocked"); // below the temporary directory
        QTest::addColumn<QByteArray>("content"); // empty: a plain file stands there
        QTest::newRow("a file as the root") << QByteArray("above/target") << QByteArray();
        QTest::newRow("a file above the root") << QByteArray("above") << QByteArray();
        QTest::newRow("a dangling link as the root")
            << QByteArray("above/target") << QByteArray("../elsewhere");
        QTest::newRow("a dangling link above the root")
            << QByteArray("above") << QByteArray("elsewhere");
    }
    void rootThatCannotBeMade()
    {
        QFETCH(QByteArray, blocked);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray base = QFile::encodeName(dir.path());
        QVERIFY(blocked == "above" || QDir().mkpath(QFile::decodeName(base + "/above")));
        const QByteArray place = base + '/' + blocked;
        if (content.isEmpty()) {
            QFile file(QFile::decodeName(place));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(::symlink(content.constData(), place.constData()), 0);
        }
        const QByteArray root = base + "/above/target";
        DirectoriesBeneath directories(root);
        const QByteArray path = root + "/share";
        const DirectoriesBeneath::Opened opened = directories.open(path, path.size(), true);
        QCOMPARE(opened.fd, -1);
        QCOMPARE(opened.error, ENOTDIR);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(base + "/elsewhere")));
        QVERIFY(!QFileInfo(QFile::decodeName(place)).isDir());
    }

    // Without making, what is missing is only told.
    void missingIsNotMadeUnlessAsked()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        DirectoriesBeneath directories(root);
        const QByteArray path = root + "/share/applications";
        const DirectoriesBeneath::Opened opened = directories.open(path, path.size(), false);
        QCOMPARE(opened.fd, -1);
        QCOMPARE(opened.error, ENOENT);
        QVERIFY(opened.blocker.isEmpty());
        QVERIFY(isDirectoryAt(opened.nearest, root));
        QVERIFY(!QFile::exists(QFile::decodeName(root + "/share")));
        // A later ask that may make gets it made, though the missing one was remembered.
        QVERIFY(isDirectoryAt(directories.open(path, path.size(), true).fd, path));
    }
};

QTEST_GUILESS_MAIN(DirectoriesBeneathTest)
#include "directories_beneath_test.moc"
