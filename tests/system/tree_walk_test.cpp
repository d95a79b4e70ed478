#include "message_capture.h"
#include "mirroring.h"
#include "system/tree_walk.h"
#include "system_sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// The bytes of the file at `path`, following links; null when it cannot be read.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Whether the mirroring may replace what stands at `place`, the plain way: only a link into the
/// applications root or a dangling one.
bool mayBeReplaced(const QFileInfo &place)
{
    return place.isSymLink() &&
           (place.symLinkTarget().startsWith(QLatin1String("/opt/apps/")) || !place.exists());
}

// The mirroring written the plain way, with Qt's iterator and file calls, as the yardstick the
// system-call walk must match entry for entry.
void straightforwardMirrorTree(const QString &sourceDir, const QString &targetDir)
{
    const QDir source(sourceDir);
    const QDir target(targetDir);
    const QString prefix =
        sourceDir.endsWith(QLatin1Char('/')) ? sourceDir : sourceDir + QLatin1Char('/');
    QDirIterator walk(sourceDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = source.relativeFilePath(walk.next());
        const QString entry = prefix + relative;
        const QString link = target.absoluteFilePath(relative);
        const QFileInfo place(link);
        if (place.isSymLink() && place.symLinkTarget() == entry)
            continue;
        const bool empty = !place.exists() && !place.isSymLink();
        if (!empty && !mayBeReplaced(place)) {
            QMessageLogger(nullptr, 0, nullptr).debug()
                << "link failed" << entry << "=>" << link << -1;
            continue;
        }
        QFile::remove(link);
        place.dir().mkpath(QStringLiteral("."));
        const int result = ::symlink(entry.toUtf8().constData(), link.toUtf8().constData());
        if (result != 0)
            QMessageLogger(nullptr, 0, nullptr).debug()
                << "link failed" << entry << "=>" << link << result;
    }
}

QStringList qtWalk(const QString &sourceDir)
{
    QStringList paths;
    QDirIterator walk(sourceDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(QDir(sourceDir).relativeFilePath(walk.next()));
    return paths;
}

QStringList syscallWalk(const QString &sourceDir)
{
    QStringList paths;
    TreeWalk walk =
        TreeWalk::files(UniqueFd(::open(sourceDir.toUtf8().constData(), O_RDONLY | O_DIRECTORY)));
    for (TreeStep step; (step = walk.next()) != TreeStep::End;)
        if (step == TreeStep::File)
            paths.append(QString::fromUtf8(walk.entry().relativePath));
    return paths;
}

/// A link whose failure the generated trees may ignore: the walks see the same tree either way.
bool makeSymlink(const QByteArray &content, const QString &path)
{
    return ::symlink(content.constData(), path.toUtf8().constData()) == 0;
}

/// A random tree with every kind of entry the walk must tell apart.
class TreeGenerator
{
public:
    TreeGenerator(quint32 seed, QString root) : m_random(seed), m_root(std::move(root)) {}

    void fill(const QString &dir, int depth)
    {
        QDir().mkpath(dir);
        const int count = int(m_random.bounded(1, 9));
        for (int i = 0; i < count; ++i) {
            const QString path = dir + QLatin1Char('/') + name(i);
            switch (m_random.bounded(depth < 4 ? 12 : 9)) {
            case 0:
            case 1:
            case 2:
                writeFile(path, "file");
                break;
            case 3:
                writeFile(dir + QStringLiteral("/.hidden-") + name(i), "hidden");
                break;
            case 4: // relative: a way through /tmp, which every user may write, is not trusted
                link(m_files.isEmpty() ? QStringLiteral("/nonexistent")
                                       : QDir(dir).relativeFilePath(pick(m_files)),
                     path);
                break;
            case 5:
                link(QStringLiteral("../") + name(i) + QStringLiteral("-gone"), path);
                break;
            case 6:
                link(m_dirs.isEmpty() ? m_root : pick(m_dirs), path);
                break;
            case 7:
                ::mkfifo(path.toUtf8().constData(), 0644);
                break;
            case 8:
                QDir().mkpath(path); // stays empty
                break;
            case 9:
                fill(dir + QStringLiteral("/.hidden-dir-") + name(i), depth + 1);
                break;
            default:
                fill(path, depth + 1);
                m_dirs.append(path);
                break;
            }
            if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
                m_files.append(path);
        }
    }

private:
    QString name(int i)
    {
        // The long stem makes names near NAME_MAX: 247 bytes, and 255 with ".hidden-" before it.
        static const QStringList stems{"a",           "B",
                                       "caf\u00e9",   "\u540d\u524d",
                                       "with blank",  "q\"uote",
                                       "back\\slash", "z-last",
                                       "0",           QString(246, QLatin1Char('l'))};
        return stems.at(int(m_random.bounded(stems.size()))) + QString::number(i);
    }
    QString pick(const QStringList &from) { return from.at(int(m_random.bounded(from.size()))); }
    static void link(const QString &content, const QString &path)
    {
        makeSymlink(content.toUtf8(), path);
    }

    QRandomGenerator m_random;
    QString m_root;
    QStringList m_files;
    QStringList m_dirs;
};

/// Puts, at some of the places the mirroring will link, what a system may already hold there.
void prepareTarget(quint32 seed, const QString &source, const QString &target)
{
    QRandomGenerator random(seed ^ 0x5a5a5a5au);
    for (const QString &relative : qtWalk(source)) {
        const QString place = target + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(place).path());
        const QByteArray entry = (source + QLatin1Char('/') + relative).toUtf8();
        switch (random.bounded(9)) {
        case 0:
            makeSymlink(entry, place); // already right
            break;
        case 1:
            makeSymlink("/elsewhere", place); // dangling
            break;
        case 2:
            writeFile(place, "a file of someone else's");
            break;
        case 3:
            QDir().mkpath(place + QStringLiteral("/kept")); // a directory in the way
            break;
        case 4:
            writeFile(place, bytesOf(QString::fromUtf8(entry))); // a copy
            break;
        case 5:
            makeSymlink("/etc/hostname", place); // someone else's live link
            break;
        default:
            break; // nothing there yet
        }
    }
}

} // namespace

// The system-call walk against Qt's iterator, on generated trees with every kind of entry.
class TreeWalkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generatedTrees_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void walksTheSameEntriesInTheSameOrder()
    {
        QFETCH(quint32, seed);
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source"));
        TreeGenerator(seed, source).fill(source, 0);
        QCOMPARE(syscallWalk(source), qtWalk(source));
        QCOMPARE(syscallWalk(source + QLatin1Char('/')), qtWalk(source));
    }
    void walksTheSameEntriesInTheSameOrder_data() { generatedTrees_data(); }

    void mirrorsToTheSameTreeWithTheSameMessages()
    {
        QFETCH(quint32, seed);
        if (::geteuid() != 0)
            QSKIP("only files that root alone can change are linked: run as root");
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source"));
        TreeGenerator(seed, source).fill(source, 0);
        QStringList trees[2];
        QStringList messages[2];
        for (int variant = 0; variant < 2; ++variant) {
            const QString target = work.filePath(QStringLiteral("target-%1").arg(variant));
            prepareTarget(seed, source, target);
            for (int run = 0; run < 2; ++run) { // the second run sees the first one's result
                MessageCapture capture;
                if (variant == 0)
                    straightforwardMirrorTree(source, target);
                else
                    mirrorTree(source, target);
                messages[variant] +=
                    capture.defaultMessages().replaceInStrings(target, QStringLiteral("TARGET"));
            }
            trees[variant] = treeOf(target);
        }
        QCOMPARE(trees[1], trees[0]);
        QCOMPARE(messages[1], messages[0]);
    }
    void mirrorsToTheSameTreeWithTheSameMessages_data() { generatedTrees_data(); }
};

QTEST_GUILESS_MAIN(TreeWalkTest)
#include "tree_walk_test.moc"
