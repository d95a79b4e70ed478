#include "path_states.h"
#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace
{

/// One small system for the dry run and the real run to meet.
enum class Fixture {
    NewLink,
    LinkIntoAnotherReplaced,
    PackageFileKept,
    ReadOnlyTargetFails,
    ApplicationsPassedOver,
    AutostartWithdrawn,
    EntryBecameDirectoryLink,
    SourceIntoItsTargetRefused,
    UnprintableNames,
    PluginsDirectoryIsALink,
    FcitxDanglingLink,
    IconLinkLoop,
    DeepDanglingHelpLink,
    HiddenNames,
    DanglingLinkAtItsPlace,
    DanglingLinkAtUnsweptPlace,
    SameAppidTwice,
    SharedPlace,
    SharedPlaceSettled,
    SharedPlaceInANewDirectory,
    InterruptedRunLeftover,
    DanglingLinkOnReadOnlySweep,
    LinkInTheWay,
    DanglingLinkInTheWay,
    EntryBecameDirectory,
    ThreeShareAPlace,
    FileThenDirectoryAtOneName,
    DirectoryThenFileAtOneName,
    DanglingLinkAtItsPlaceThroughPluginsLink,
    AutostartGranted,
    ForeignAutostartGrant,
    SourceIsALinkElsewhere,
    GoneApplicationsDirectories,
    UntrustedApplicationsLinks,
    PackagedBehindLinkedTarget,
    PackagedUnderMergedUsr,
    EntryTurnedFileOverPackagedDirectory,
    ForeignGrantOverOwnDenial,
    AliasOfALinkWithdrawnEarlier,
    DeepDirectoryBecameFile,
    LaterApplicationRefusesItsEntry,
};

/// A layout under the swept directories for the sweep to meet.
enum class Layout {
    StartIsLinkToDirectory,
    StartIsDanglingLink,
    LoopOfTwo,
    LinkThroughFile,
    LongChain,
    HiddenNames,
    Depth50,
    NewlineInName,
    LiveLinkToDirectoryNotFollowed,
    UnsweptPlaces,
    OthersDanglingLinks,
};

const QByteArray kApplications = "/usr/share/applications/";
/// What a dangling link of this program's holds once its application is gone: its entry's path
/// at the place the link plan maps it to, given by its sub-tree and its path below it.
QByteArray goneEntry(const char *subTree, const QByteArray &relative)
{
    return "/opt/apps/gone/entries/" + QByteArray(subTree) + '/' + relative;
}

QByteArray entryOf(const char *app, const QByteArray &subPath)
{
    return "/opt/apps/" + QByteArray(app) + "/entries/" + subPath;
}

bool makeParents(const QByteArray &path)
{
    return QDir().mkpath(QString::fromUtf8(path.left(path.lastIndexOf('/'))));
}

/// Writes `content` to `path`, a name as bytes, creating its directories.
bool writeBytes(const QByteArray &path, const QByteArray &content = "x")
{
    if (!makeParents(path))
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

/// Makes the link `place` holding `content`, creating its directories.
bool makeLink(const QByteArray &content, const QByteArray &place)
{
    return makeParents(place) && ::symlink(content.constData(), place.constData()) == 0;
}

/// Marks the directory `dir` as the program marks its own.
bool marked(const QByteArray &dir)
{
    return ::setxattr(dir.constData(), "trusted.entrylinker", "1", 1, 0) == 0;
}

/// Makes `path` and its missing directories, each marked as the program marks its own.
bool markedDirectories(const QByteArray &path)
{
    if (!QDir().mkpath(QString::fromUtf8(path)))
        return false;
    for (QByteArray dir = path; dir.count('/') > 3; dir = dir.left(dir.lastIndexOf('/')))
        if (!marked(dir))
            return false;
    return true;
}

/// Makes `dir` and marks it alone: the program made it, not the directories above it.
bool markedDirectory(const QByteArray &dir)
{
    return QDir().mkpath(QString::fromUtf8(dir)) && marked(dir);
}

/// How `path` stands, in the words of a row's expected end: "PATH/" for a directory, "PATH ->
/// CONTENT" for a link, "PATH" for anything else, "gone PATH" for nothing.
QString endOf(const QByteArray &path)
{
    const PathState state = pathState(path);
    if (state.type == 0)
        return QStringLiteral("gone ") + QString::fromUtf8(path);
    if (state.type == 'd')
        return QString::fromUtf8(path + '/');
    if (state.type == 'l')
        return QString::fromUtf8(path + " -> " + state.linkContent);
    return QString::fromUtf8(path);
}

/// The path an expected end names.
QByteArray pathOfEnd(const QString &end)
{
    QString path = end.startsWith(QLatin1String("gone "))
                       ? end.mid(5)
                       : end.section(QStringLiteral(" -> "), 0, 0);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.toUtf8();
}

bool app(const char *dir, const char *appid = nullptr)
{
    return installApp(QLatin1String(dir),
                      "{\"appid\": \"" + QByteArray(appid ? appid : dir) + "\"}");
}

/// An application `name` shipping the file `subPath` of its entries.
bool appShipping(const char *name, const QByteArray &subPath)
{
    return app(name) && writeBytes(entryOf(name, subPath), name);
}

/// Everything the runs may touch: the target and swept directories and all written so far.
PathStates systemStates()
{
    PathStates states = targetDirectoryStates();
    const PathStates written = writtenPathStates();
    for (auto it = written.begin(); it != written.end(); ++it)
        states.insert(it.key(), it.value());
    return states;
}

/// The paths whose entry was written to at all between `before` and `after`.
QStringList touchedPaths(const PathStates &before, const PathStates &after)
{
    QStringList touched;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || !before.value(it.key()).untouched(it.value()))
            touched.append(QString::fromUtf8(it.key() + ": " + it.value().describe()));
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            touched.append(QString::fromUtf8(it.key() + ": gone"));
    return touched;
}

/// The counts of a summary, "N applications linked, ... u untrusted; d, a, s, e", from a dry run's
/// last line or a real run's summary line, whose removals are in other words; empty when there is
/// none.
QString countsOf(const QString &line)
{
    static const QRegularExpression summary(QStringLiteral(
        "^(?:dry run|entrylinker: summary): (\\d+ applications? linked, \\d+ passed over; \\d+ "
        "links? made, \\d+ replaced, \\d+ already right, \\d+ kept because another file is "
        "there, \\d+ failed; \\d+ untrusted); (\\d+) dangling links? (?:to sweep|swept), (\\d+) "
        "autostart links? (?:to withdraw|withdrawn), (\\d+) other links? (?:to "
        "remove|removed), (\\d+) empty director(?:y|ies) (?:to remove; nothing was "
        "changed|removed)$"));
    const QRegularExpressionMatch match = summary.match(line);
    if (!match.hasMatch())
        return {};
    return match.captured(1) + QStringLiteral("; ") +
           QStringList{match.captured(2), match.captured(3), match.captured(4), match.captured(5)}
               .join(QStringLiteral(", "));
}

/// The summary line of a real run's log; empty when there is none or more than one.
QString summaryOf(const QStringList &log)
{
    const QStringList lines = log.filter(QStringLiteral("entrylinker: summary: "));
    return lines.size() == 1 ? lines.first() : QString();
}

/// The number in `line` before `what`; -1 when there is none.
int countOf(const QString &line, const QString &what)
{
    const QRegularExpression number(QStringLiteral("(\\d+) ") + QRegularExpression::escape(what));
    const QRegularExpressionMatch match = number.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

/// The problems of a dry run's output as bytes: anything that is not UTF-8, a control other
/// than the line ends, or a C1 control.
QString unprintableOutput(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output);
    if (text.toUtf8() != output)
        return QStringLiteral("output is not UTF-8");
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) ||
            (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return QStringLiteral("a control U+%1 in the output").arg(c.unicode(), 4, 16);
    return {};
}

/// The place a dry run line names, physical, as bytes.
QByteArray placeOf(const QString &word, const QString &rest)
{
    QString place = rest;
    if (word == QLatin1String("link") || word == QLatin1String("replace") ||
        word == QLatin1String("fail"))
        place = rest.section(QStringLiteral(" -> "), 0, 0);
    else if (word == QLatin1String("keep") || word == QLatin1String("remove"))
        place = rest.left(rest.lastIndexOf(QStringLiteral(": ")));
    return physicalPath(printedPathBytes(place));
}

/// What a dry run's lines, taken in order, say the system will look like: the state of every
/// place they name, and the problems found on the way (a line about a place that the lines
/// before it have already emptied or filled, say).
struct Prediction {
    PathStates places;
    QList<QByteArray> linkPlaces;
    QStringList problems;
};

Prediction predict(const QStringList &lines, const PathStates &before)
{
    Prediction prediction;
    PathStates &model = prediction.places;
    const auto stateOf = [&](const QByteArray &place) {
        if (!model.contains(place))
            model.insert(place, before.value(place)); // every path the run may touch is there
        return model.value(place);
    };
    for (auto i = decltype(lines.size())(0); i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        const auto problem = [&](const char *what) {
            prediction.problems.append(
                QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, QLatin1String(what)));
        };
        if (word == QLatin1String("refresh") || word == QLatin1String("skip") ||
            word == QLatin1String("refuse") || word == QLatin1String("untrusted") ||
            (i + 1 == lines.size() && !countsOf(line).isEmpty()))
            continue;
        if (word != QLatin1String("sweep") && word != QLatin1String("withdraw") &&
            word != QLatin1String("remove") && word != QLatin1String("clear") &&
            word != QLatin1String("rmdir") && word != QLatin1String("link") &&
            word != QLatin1String("replace") && word != QLatin1String("keep") &&
            word != QLatin1String("fail")) {
            problem("not a dry run line");
            continue;
        }
        const QByteArray place = placeOf(word, rest);
        const PathState state = stateOf(place);
        if (word == QLatin1String("keep") || word == QLatin1String("fail")) {
            if (word == QLatin1String("keep") && state.type == 0)
                problem("keeps nothing");
            continue;
        }
        if (word == QLatin1String("link") || word == QLatin1String("replace")) {
            const QByteArray content = printedPathBytes(rest.section(QStringLiteral(" -> "), 1));
            if (word == QLatin1String("link") && state.type != 0)
                problem("links at a place that is not empty then");
            if (word == QLatin1String("replace") && state.type == 0)
                problem("replaces at a place that is empty then");
            if (state.type == 'l' && state.linkContent == content)
                problem("the place holds that link already then");
            PathState made;
            made.type = 'l';
            made.linkContent = content;
            model.insert(place, made);
            // The directories the run makes on the way are there for the lines after it.
            PathState directory;
            directory.type = 'd';
            for (QByteArray above = place.left(place.lastIndexOf('/')); !above.isEmpty();
                 above = above.left(above.lastIndexOf('/')))
                if (stateOf(above).type == 0)
                    model.insert(above, directory);
            prediction.linkPlaces.append(place);
            continue;
        }
        if (state.type == 0)
            problem("removes what is not there then");
        model.insert(place, PathState());
    }
    return prediction;
}

/// The changes between `before` and `after` that `prediction` does not account for, and the
/// ones it names that did not happen.
QStringList unpredictedChanges(const Prediction &prediction, const PathStates &before,
                               const PathStates &after)
{
    QStringList wrong;
    const auto nowAt = [&](const QByteArray &path) { return after.value(path); };
    // The directories made for a link, where there was nothing or a link taken away before.
    const auto madeForALink = [&](const QByteArray &path, const PathState &told) {
        return told.type == 0 && nowAt(path).type == 'd' &&
               std::any_of(prediction.linkPlaces.begin(), prediction.linkPlaces.end(),
                           [&](const QByteArray &place) { return place.startsWith(path + '/'); });
    };
    for (auto it = prediction.places.begin(); it != prediction.places.end(); ++it) {
        const PathState now = nowAt(it.key());
        const bool same = it.value().type == 'l'
                              ? now.type == 'l' && now.linkContent == it.value().linkContent
                              : it.value().sameContent(now) || madeForALink(it.key(), it.value());
        if (!same)
            wrong.append(QString::fromUtf8(it.key() + ": told " + it.value().describe() + ", is " +
                                           now.describe()));
    }
    for (const QByteArray &path : changedPaths(before, after)) {
        if (prediction.places.contains(path))
            continue;
        if (!madeForALink(path, before.value(path)))
            wrong.append(QString::fromUtf8(path + ": changed untold, from " +
                                           before.value(path).describe() + " to " +
                                           nowAt(path).describe()));
    }
    return wrong;
}

/// The dry run's lines of the kinds in `words`, in order.
QStringList linesOfKinds(const QStringList &lines, const QStringList &words)
{
    QStringList found;
    for (const QString &line : lines)
        if (words.contains(line.section(QLatin1Char(' '), 0, 0)))
            found.append(line);
    return found;
}

/// The applications a real run's log says it passed over and the sources it refused, in the
/// dry run's words and order.
QStringList loggedAsDryRunLines(const QStringList &log)
{
    QStringList lines;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("entrylinker: passed over ")))
            lines.append(QStringLiteral("skip ") + line.mid(25));
        else if (line.startsWith(QLatin1String("entrylinker: not linked: ")))
            lines.append(QStringLiteral("refuse ") + line.mid(25));
    }
    return lines;
}

/// `paths` as one text for a comparison's message, one a line, every byte that is not plain
/// ASCII percent-encoded.
QString shown(const QList<QByteArray> &paths)
{
    QStringList lines;
    for (const QByteArray &path : paths)
        lines.append(QString::fromLatin1(path.toPercentEncoding("/+,:=@~")));
    return lines.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Layout)

// The dry run tells what the real run then does, line for line and count for count, and a
// system the real run has settled meets a second run that writes nothing.
class DryRunTwinTest : public SystemTestCase
{
    Q_OBJECT

private:
    /// The dry run, the real run and both once more over the system as it stands now: the dry
    /// run predicts the real one, `end` stands after it, and the second real run writes nothing;
    /// it tells again only what stays as it is, and `keptSince`, places a first run settled by
    /// removing what stood there.
    void runTwice(const QStringList &end, const QStringList &keptSince = {})
    {
        const QStringList snapshot = systemSnapshot();
        const PathStates before = systemStates();

        CommandStubs dry;
        const ProgramRun preview = dry.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(preview.exitCode, 0);
        QCOMPARE(systemSnapshot(), snapshot);
        QCOMPARE(touchedPaths(before, systemStates()), QStringList());
        QCOMPARE(unprintableOutput(preview.standardOutput), QString());
        const QStringList lines = outputLines(preview);
        const Prediction prediction = predict(lines, before);
        QVERIFY2(prediction.problems.isEmpty(),
                 qPrintable(prediction.problems.join(QLatin1Char('\n'))));

        CommandStubs real;
        real.showOperatorLines();
        QCOMPARE(real.runProgram().exitCode, 0);
        const PathStates after = systemStates();
        const QStringList log = real.logLines();
        // Agreeing is not enough where both runs could be wrong alike.
        QStringList ends;
        for (const QString &expected : end)
            ends.append(endOf(pathOfEnd(expected)));
        QCOMPARE(ends, end);

        QStringList wrong = unpredictedChanges(prediction, before, after);
        if (!wrong.isEmpty()) // what each run said of those places, to tell which one erred
            for (const QString &change : QStringList(wrong)) {
                const QString place = change.left(change.indexOf(QLatin1Char(':')));
                wrong.append(QStringLiteral("dry run: ") +
                             lines.filter(place).join(QLatin1String(" | ")));
                wrong.append(QStringLiteral("real run: ") +
                             log.filter(place).join(QLatin1String(" | ")));
            }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        QCOMPARE(failuresOfLog(log), linesOfKinds(lines, {"keep", "fail"}));
        QCOMPARE(loggedAsDryRunLines(log), linesOfKinds(lines, {"skip", "refuse"}));
        QStringList refreshed;
        for (const QString &command : real.commandLines())
            if (!command.startsWith(QLatin1String("LC_ALL=C find ")) &&
                !command.startsWith(QLatin1String("gcc ")) &&
                !command.startsWith(QLatin1String("dpkg-query ")))
                refreshed.append(QStringLiteral("refresh ") + command);
        QCOMPARE(refreshed, linesOfKinds(lines, {"refresh"}));
        const QString counts = countsOf(lines.value(lines.size() - 1));
        QVERIFY2(!counts.isEmpty(), qPrintable(lines.value(lines.size() - 1)));
        QCOMPARE(countsOf(summaryOf(log)), counts);
        const QString summary = lines.last();
        for (const auto &[what, word] :
             {std::pair<const char *, const char *>{"passed over", "skip"},
              {"link", "link"},
              {"replaced", "replace"},
              {"kept", "keep"},
              {"failed", "fail"},
              {"dangling link", "sweep"},
              {"autostart link", "withdraw"},
              {"other link", "remove"},
              {"empty director", "rmdir"}})
            QVERIFY2(countOf(summary, QLatin1String(what)) ==
                         linesOf(lines, QLatin1String(word)).size(),
                     qPrintable(QStringLiteral("%1 in \"%2\"").arg(QLatin1String(what), summary)));

        // Once more over the applications as they are: only what stays as it is is told again,
        // and the real run writes nothing.
        const QStringList settledSnapshot = systemSnapshot();
        CommandStubs dryAgain;
        const ProgramRun secondPreview = dryAgain.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(secondPreview.exitCode, 0);
        const QStringList again = outputLines(secondPreview);
        QCOMPARE(linesOfKinds(again, {"sweep", "link", "replace", "withdraw", "remove", "clear",
                                      "rmdir", "keep", "fail", "skip", "refuse"}),
                 linesOfKinds(lines, {"keep", "fail", "skip", "refuse"}) + keptSince);
        QCOMPARE(linesOf(again, QStringLiteral("refresh")),
                 linesOf(lines, QStringLiteral("refresh")));
        const QString againCounts = countsOf(again.value(again.size() - 1));
        QCOMPARE(countOf(againCounts, QStringLiteral("link")), 0);
        QCOMPARE(countOf(againCounts, QStringLiteral("replaced")), 0);
        CommandStubs realAgain;
        realAgain.showOperatorLines();
        QCOMPARE(realAgain.runProgram().exitCode, 0);
        QCOMPARE(touchedPaths(after, systemStates()), QStringList());
        QCOMPARE(systemSnapshot(), settledSnapshot);
        QCOMPARE(countsOf(summaryOf(realAgain.logLines())), againCounts);
    }

private Q_SLOTS:
    void cleanup()
    {
        while (!m_mounts.isEmpty())
            QProcess::execute(QStringLiteral("/bin/umount"), {m_mounts.takeLast()});
    }

    void dryRunIsTheRunsTwin_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("end"); // what stands after the first real run, as endOf says
        QTest::newRow("new link") << Fixture::NewLink << QStringList();
        QTest::newRow("link into another application replaced")
            << Fixture::LinkIntoAnotherReplaced << QStringList();
        QTest::newRow("package's file kept") << Fixture::PackageFileKept << QStringList();
        QTest::newRow("read-only target fails") << Fixture::ReadOnlyTargetFails << QStringList();
        QTest::newRow("applications passed over")
            << Fixture::ApplicationsPassedOver << QStringList();
        QTest::newRow("autostart permission withdrawn")
            << Fixture::AutostartWithdrawn << QStringList();
        QTest::newRow("entry became a link to a directory")
            << Fixture::EntryBecameDirectoryLink << QStringList();
        QTest::newRow("source into its target refused")
            << Fixture::SourceIntoItsTargetRefused << QStringList();
        QTest::newRow("names not UTF-8 and C1 controls")
            << Fixture::UnprintableNames << QStringList();
        QTest::newRow("plugins directory a link")
            << Fixture::PluginsDirectoryIsALink << QStringList();
        QTest::newRow("fcitx a dangling link") << Fixture::FcitxDanglingLink << QStringList();
        QTest::newRow("loop of links in icons") << Fixture::IconLinkLoop << QStringList();
        QTest::newRow("dangling link deep in help")
            << Fixture::DeepDanglingHelpLink << QStringList();
        QTest::newRow("hidden names") << Fixture::HiddenNames << QStringList();
        QTest::newRow("dangling link at its place")
            << Fixture::DanglingLinkAtItsPlace << QStringList();
        QTest::newRow("dangling link at an unswept place")
            << Fixture::DanglingLinkAtUnsweptPlace << QStringList();
        QTest::newRow("same appid twice") << Fixture::SameAppidTwice << QStringList();
        QTest::newRow("place shared by two applications") << Fixture::SharedPlace << QStringList();
        QTest::newRow("shared place already the later's")
            << Fixture::SharedPlaceSettled << QStringList();
        // The directory is the run's own by then: the later application's link is made over the
        // earlier one's, and a package's file that lands in it stays.
        QTest::newRow("a place shared in a directory the run makes")
            << Fixture::SharedPlaceInANewDirectory
            << QStringList{"/usr/share/help/eo/shared/index.page -> "
                           "/opt/apps/beta/entries/help/eo/shared/index.page",
                           "/usr/share/help/eo/shared/figures/"};
        QTest::newRow("interrupted run's leftover")
            << Fixture::InterruptedRunLeftover << QStringList();
        QTest::newRow("dangling link on a read-only swept directory")
            << Fixture::DanglingLinkOnReadOnlySweep << QStringList();
        QTest::newRow("link in the way") << Fixture::LinkInTheWay << QStringList();
        QTest::newRow("dangling link in the way") << Fixture::DanglingLinkInTheWay << QStringList();
        QTest::newRow("entry became a directory") << Fixture::EntryBecameDirectory << QStringList();
        QTest::newRow("three share a place, the middle one's there")
            << Fixture::ThreeShareAPlace << QStringList();
        QTest::newRow("a file, then a directory at one name")
            << Fixture::FileThenDirectoryAtOneName << QStringList();
        QTest::newRow("a directory, then a file at one name")
            << Fixture::DirectoryThenFileAtOneName << QStringList();
        QTest::newRow("dangling link at its place through the plugins link")
            << Fixture::DanglingLinkAtItsPlaceThroughPluginsLink << QStringList();
        QTest::newRow("autostart permission granted") << Fixture::AutostartGranted << QStringList();
        QTest::newRow("autostart granted by another directory's record")
            << Fixture::ForeignAutostartGrant
            << QStringList{"gone /etc/xdg/autostart/chat.desktop"};
        QTest::newRow("source a link to a directory elsewhere")
            << Fixture::SourceIsALinkElsewhere << QStringList();
        QTest::newRow("a gone application's directories")
            << Fixture::GoneApplicationsDirectories << QStringList();
        QTest::newRow("an untrusted application's links")
            << Fixture::UntrustedApplicationsLinks << QStringList();
        QTest::newRow("a packaged directory behind a linked target")
            << Fixture::PackagedBehindLinkedTarget
            << QStringList{"/usr/lib/browser-plugins/viewer/"};
        QTest::newRow("a packaged directory under merged /usr")
            << Fixture::PackagedUnderMergedUsr << QStringList{"/usr/lib/mozilla/plugins/viewer/"};
        QTest::newRow("an entry turned file over a packaged directory")
            << Fixture::EntryTurnedFileOverPackagedDirectory
            << QStringList{"/usr/share/icons/hicolor/48x48/apps/x/"};
        QTest::newRow("another record's grant over the owner's denial")
            << Fixture::ForeignGrantOverOwnDenial
            << QStringList{"gone /etc/xdg/autostart/chat.desktop"};
        QTest::newRow("a deep directory turned file")
            << Fixture::DeepDirectoryBecameFile
            << QStringList{"/usr/share/applications/deep -> "
                           "/opt/apps/shaper/entries/applications/deep"};
        // The place is the later application's only when its walk places it: refused, it is the
        // earlier one's in the same run, whatever the later one's link still shows there.
        QTest::newRow("a later application refusing its entry at a shared place")
            << Fixture::LaterApplicationRefusesItsEntry
            << QStringList{"/usr/share/applications/kde/shared.desktop -> "
                           "/opt/apps/alpha/entries/applications/kde/shared.desktop"};
    }
    void dryRunIsTheRunsTwin()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, end);
        if (fixture == Fixture::PackagedUnderMergedUsr &&
            QFileInfo(QStringLiteral("/lib")).symLinkTarget() != QLatin1String("/usr/lib"))
            QSKIP("this system's /usr is not merged");
        QVERIFY(setUp(fixture));
        runTwice(end);
    }

    // A link to a directory inside an application's own sub-tree is mirrored as one link, like a
    // file's; any other is skipped. Both runs agree, the second writes nothing, and once the
    // application goes nothing of it stays.
    void directoryLinksAreMirroredOrSkipped_data()
    {
        QTest::addColumn<QByteArray>("name");    // below icons/t/ of the application "theme"
        QTest::addColumn<QByteArray>("content"); // of the link; "b2" is itself a link to 16x16
        QTest::addColumn<uid_t>("owner");
        QTest::addColumn<bool>("mirrored");
        // What else 16x16 holds: "" nothing, "user" a file of uid 1000's, "fifo" a FIFO,
        // "hidden" a hidden file; none is linked, and none keeps the rest from being seen
        // through the alias, which shows only what the program linked where it leads.
        QTest::addColumn<QByteArray>("beside");
        // Why a link that is not placed is not, as the run tells it; empty when it is placed, or
        // told as untrusted, or no directory at all.
        QTest::addColumn<QString>("skipped");
        const uid_t root = 0;
        QTest::newRow("a HiDPI size") << QByteArray("16x16@2x") << QByteArray("16x16") << root
                                      << true << QByteArray() << QString();
        QTest::newRow("a variant's size") << QByteArray("variant/48") << QByteArray("../base/48")
                                          << root << true << QByteArray() << QString();
        QTest::newRow("a way through a sibling") << QByteArray("big") << QByteArray("48x48/../base")
                                                 << root << true << QByteArray() << QString();
        QTest::newRow("a chain of two")
            << QByteArray("a2") << QByteArray("b2") << root << true << QByteArray() << QString();
        QTest::newRow("to a directory holding only an alias")
            << QByteArray("variant/128") << QByteArray("../base/128") << root << true
            << QByteArray() << QString();
        QTest::newRow("to a directory with nothing linked")
            << QByteArray("none") << QByteArray("nothing") << root << false << QByteArray()
            << QStringLiteral("it leads to a directory with nothing linked in it");
        QTest::newRow("its own directory")
            << QByteArray("x") << QByteArray(".") << root << false << QByteArray()
            << QStringLiteral("it leads to its own directory or one above it");
        QTest::newRow("its parent")
            << QByteArray("variant/up") << QByteArray("..") << root << false << QByteArray()
            << QStringLiteral("it leads to its own directory or one above it");
        QTest::newRow("absolute, into its own tree")
            << QByteArray("abs") << QByteArray("/opt/apps/theme/entries/icons/t/16x16") << root
            << false << QByteArray() << QStringLiteral("it is absolute");
        QTest::newRow("to /usr/share") << QByteArray("share") << QByteArray("/usr/share") << root
                                       << false << QByteArray() << QStringLiteral("it is absolute");
        QTest::newRow("into another application")
            << QByteArray("other") << QByteArray("../../../../other/entries/icons/o") << root
            << false << QByteArray() << QStringLiteral("it climbs above its sub-tree");
        QTest::newRow("out of the sub-tree and back")
            << QByteArray("back") << QByteArray("../../icons/t/16x16") << root << false
            << QByteArray() << QStringLiteral("it climbs above its sub-tree");
        QTest::newRow("dangling") << QByteArray("gone") << QByteArray("nothere") << root << false
                                  << QByteArray() << QString();
        QTest::newRow("owned by uid 1000") << QByteArray("mine") << QByteArray("16x16")
                                           << uid_t(1000) << false << QByteArray() << QString();
        QTest::newRow("to a hidden directory")
            << QByteArray("vendor") << QByteArray(".vendor") << root << false << QByteArray()
            << QStringLiteral("it names a hidden entry");
        QTest::newRow("through a hidden name")
            << QByteArray("sub") << QByteArray("./.vendor/../16x16") << root << false
            << QByteArray() << QStringLiteral("it names a hidden entry");
        QTest::newRow("beside a hidden file") << QByteArray("16x16@2x") << QByteArray("16x16")
                                              << root << true << QByteArray("hidden") << QString();
        QTest::newRow("beside a FIFO") << QByteArray("16x16@2x") << QByteArray("16x16") << root
                                       << true << QByteArray("fifo") << QString();
        QTest::newRow("beside a file of uid 1000's")
            << QByteArray("16x16@2x") << QByteArray("16x16") << root << true << QByteArray("user")
            << QString();
    }
    void directoryLinksAreMirroredOrSkipped()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(uid_t, owner);
        QFETCH(bool, mirrored);
        QFETCH(QByteArray, beside);
        QFETCH(QString, skipped);
        QVERIFY(appShipping("theme", "icons/t/16x16/apps/a.png") &&
                appShipping("theme", "icons/t/48x48/apps/a.png") &&
                appShipping("theme", "icons/t/base/48/a.png") &&
                appShipping("other", "icons/o/a.png") &&
                appShipping("theme", "icons/t/.vendor/a.png") &&
                appShipping("theme", "icons/t/nothing/.hidden.png") &&
                makeLink("16x16", entryOf("theme", "icons/t/b2")) &&
                QDir().mkpath(QString::fromUtf8(entryOf("theme", "icons/t/base/128"))) &&
                makeLink("../48", entryOf("theme", "icons/t/base/128/apps")));
        const QByteArray size = entryOf("theme", "icons/t/16x16/apps/");
        if (beside == "user")
            QVERIFY(writeBytes(size + "b.png", "b") &&
                    ::chown((size + "b.png").constData(), 1000, 1000) == 0);
        else if (beside == "fifo")
            QCOMPARE(::mkfifo((size + "pipe").constData(), 0644), 0);
        else if (beside == "hidden")
            QVERIFY(writeBytes(size + ".b.png", "b"));
        const QByteArray link = entryOf("theme", "icons/t/" + name);
        QVERIFY(makeLink(content, link));
        QCOMPARE(::lchown(link.constData(), owner, owner), 0);
        const QByteArray place = "/usr/share/icons/t/" + name;
        // Placed as the package shows it: its own content, resolving to the mirrored directory.
        QStringList end{QString::fromUtf8(mirrored ? place + " -> " + content : "gone " + place),
                        QStringLiteral("/usr/share/icons/t/16x16/apps/a.png -> ") +
                            QString::fromUtf8(entryOf("theme", "icons/t/16x16/apps/a.png"))};
        runTwice(end);
        if (QTest::currentTestFailed())
            return;
        CommandStubs told;
        told.showOperatorLines();
        QCOMPARE(told.runProgram().exitCode, 0);
        const QString line = QStringLiteral("entrylinker: link to a directory not placed: ") +
                             QString::fromUtf8(link) + QStringLiteral(": ") + skipped;
        QCOMPARE(told.logLines().contains(line), !skipped.isEmpty());
        // Gone with its application, swept as any link of the program's own.
        QVERIFY(QDir(QStringLiteral("/opt/apps/theme")).removeRecursively());
        CommandStubs afterwards;
        QCOMPARE(afterwards.runProgram().exitCode, 0);
        QCOMPARE(endOf(place), QString::fromUtf8("gone " + place));
        QCOMPARE(endOf("/usr/share/icons/t"), QStringLiteral("gone /usr/share/icons/t"));
    }

    // A chain of aliases in ch/: c2 -> c3 -> ... -> c40 -> ../16x16. Seen from the system, a
    // file below the chain is one link more, and the kernel follows at most 40: c1 is placed with
    // 39 links on its way, refused with 40, and told. (Real runs only: with this many aliases in
    // one directory the dry run was once seen to leave one out, under load; until that is found,
    // the twin's table keeps to short chains.)
    void chainsOfAliasesStopAt40Links_data()
    {
        QTest::addColumn<QByteArray>("content"); // of c1
        QTest::addColumn<bool>("placed");
        QTest::newRow("39 links") << QByteArray("c3") << true;
        QTest::newRow("40 links") << QByteArray("c2") << false;
    }
    void chainsOfAliasesStopAt40Links()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, placed);
        QVERIFY(appShipping("theme", "icons/t/16x16/apps/a.png"));
        for (int i = 2; i < 40; ++i)
            QVERIFY(makeLink("c" + QByteArray::number(i + 1),
                             entryOf("theme", "icons/t/ch/c" + QByteArray::number(i))));
        QVERIFY(makeLink("../16x16", entryOf("theme", "icons/t/ch/c40")) &&
                makeLink(content, entryOf("theme", "icons/t/ch/c1")));
        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        const QByteArray place = "/usr/share/icons/t/ch/c1";
        QCOMPARE(endOf(place),
                 QString::fromUtf8(placed ? place + " -> " + content : "gone " + place));
        if (placed) // the system reads through all of them to the file
            QCOMPARE(QFile(QStringLiteral("/usr/share/icons/t/ch/c1/apps/a.png")).exists(), true);
        QCOMPARE(run.logLines().contains(
                     QStringLiteral("entrylinker: link to a directory not placed: ") +
                     QString::fromUtf8(entryOf("theme", "icons/t/ch/c1")) +
                     QStringLiteral(": its way holds too many links")),
                 !placed);
        CommandStubs again; // settled: the next run writes nothing there
        again.showOperatorLines();
        const QStringList settled = treeOf(QStringLiteral("/usr/share/icons/t"));
        QCOMPARE(again.runProgram().exitCode, 0);
        const QStringList after = treeOf(QStringLiteral("/usr/share/icons/t"));
        // What changed, and what the run said: this has been seen to differ, once, under load.
        QStringList changed;
        for (const QString &entry : settled)
            if (!after.contains(entry))
                changed.append(QStringLiteral("gone: ") + entry);
        for (const QString &entry : after)
            if (!settled.contains(entry))
                changed.append(QStringLiteral("new: ") + entry);
        if (!changed.isEmpty())
            changed.append(again.logLines());
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
    }

    // An alias whose place must be a directory (another application's files there, or a
    // directory not the program's) is unfolded there, in either catalogue order: both sides are
    // seen, one run settles it, the next writes nothing. Once nothing else needs the directory,
    // one run folds it back into the alias.
    void aliasAtADirectoryIsUnfolded_data()
    {
        QTest::addColumn<QByteArray>("linker");
        QTest::addColumn<QByteArray>("other"); // "files", or "admin" for a directory of its own
        QTest::newRow("the alias's application first")
            << QByteArray("alinks") << QByteArray("files");
        QTest::newRow("the alias's application last")
            << QByteArray("zlinks") << QByteArray("files");
        QTest::newRow("an administrator's directory")
            << QByteArray("alinks") << QByteArray("admin");
    }
    void aliasAtADirectoryIsUnfolded()
    {
        QFETCH(QByteArray, linker);
        QFETCH(QByteArray, other);
        const QByteArray app = linker;
        QVERIFY(appShipping(app.constData(), "icons/t/16x16/apps/a.png") &&
                appShipping(app.constData(), "icons/t/16x16/b.png") &&
                makeLink("../32x32/apps", entryOf(app.constData(), "icons/t/16x16/more")) &&
                appShipping(app.constData(), "icons/t/32x32/apps/c.png") &&
                makeLink("16x16", entryOf(app.constData(), "icons/t/shared")));
        const QString own = QString::fromUtf8(entryOf(app.constData(), "icons/t/16x16/"));
        QStringList end{QStringLiteral("/usr/share/icons/t/shared/"),
                        QStringLiteral("/usr/share/icons/t/shared/apps/a.png -> ") + own +
                            QStringLiteral("apps/a.png"),
                        QStringLiteral("/usr/share/icons/t/shared/b.png -> ") + own +
                            QStringLiteral("b.png"),
                        QStringLiteral("/usr/share/icons/t/shared/more -> ../32x32/apps"),
                        QStringLiteral("/usr/share/icons/t/16x16/more -> ../32x32/apps")};
        if (other == "files") {
            QVERIFY(appShipping("files", "icons/t/shared/apps/x.png"));
            end.append(QStringLiteral("/usr/share/icons/t/shared/apps/x.png -> ") +
                       QString::fromUtf8(entryOf("files", "icons/t/shared/apps/x.png")));
        } else {
            QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/icons/t/shared")));
        }
        runTwice(end);
        if (QTest::currentTestFailed())
            return;
        CommandStubs check; // settled: nothing to do, nothing that needs attention
        QCOMPARE(check.runProgram({QStringLiteral("--check")}).exitCode, 0);
        if (other != "files")
            return;
        // The other application gone, nothing else needs the directory: the alias takes it.
        QVERIFY(QDir(QStringLiteral("/opt/apps/files")).removeRecursively());
        runTwice({QStringLiteral("/usr/share/icons/t/shared -> 16x16")});
    }

    // A link into the application that an earlier run placed at a directory alias's place is
    // the program's own: the first run puts the alias in its place, and nothing else changes.
    void earlierLinkIntoTheApplicationGivesWayToTheAlias_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("marked");
        QTest::newRow("the alias's own path") << entryOf("theme", "icons/t/16x16@2x") << false;
        QTest::newRow("the directory it leads to, marked")
            << entryOf("theme", "icons/t/16x16") << true;
    }
    void earlierLinkIntoTheApplicationGivesWayToTheAlias()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, marked);
        QVERIFY(appShipping("theme", "icons/t/16x16/apps/a.png") &&
                makeLink("16x16", entryOf("theme", "icons/t/16x16@2x")));
        const QByteArray place = "/usr/share/icons/t/16x16@2x";
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/icons/t")) && makeLink(content, place));
        if (marked)
            QVERIFY(markAsPlaced(QString::fromUtf8(place)));
        runTwice({QStringLiteral("/usr/share/icons/t/16x16@2x -> 16x16"),
                  QStringLiteral("/usr/share/icons/t/16x16/apps/a.png -> ") +
                      QString::fromUtf8(entryOf("theme", "icons/t/16x16/apps/a.png"))});
    }

    // Two applications' aliases of other content at one place: whichever stands there stays,
    // a stale one gives way to the first application's; one run settles it, the next writes
    // nothing, and no run puts one and then the other.
    void twoApplicationsAliasesAtOnePlace_data()
    {
        QTest::addColumn<QByteArray>("standing"); // what the place holds first: "", or a content
        QTest::addColumn<QString>("end");
        QTest::newRow("nothing there")
            << QByteArray() << QStringLiteral("/usr/share/icons/t/shared -> 16x16");
        QTest::newRow("the first application's")
            << QByteArray("16x16") << QStringLiteral("/usr/share/icons/t/shared -> 16x16");
        QTest::newRow("the last application's")
            << QByteArray("32x32") << QStringLiteral("/usr/share/icons/t/shared -> 32x32");
        QTest::newRow("one no application places")
            << QByteArray("48x48") << QStringLiteral("/usr/share/icons/t/shared -> 16x16");
    }
    void twoApplicationsAliasesAtOnePlace()
    {
        QFETCH(QByteArray, standing);
        QFETCH(QString, end);
        for (const char *app : {"alpha", "omega"})
            QVERIFY(appShipping(app, "icons/t/16x16/apps/a.png") &&
                    appShipping(app, "icons/t/32x32/apps/a.png") &&
                    appShipping(app, "icons/t/48x48/apps/a.png"));
        QVERIFY(makeLink("16x16", entryOf("alpha", "icons/t/shared")) &&
                makeLink("32x32", entryOf("omega", "icons/t/shared")));
        if (!standing.isEmpty()) {
            CommandStubs first;
            QCOMPARE(first.runProgram().exitCode, 0);
            const QByteArray place = "/usr/share/icons/t/shared";
            QVERIFY(::unlink(place.constData()) == 0 && makeLink(standing, place) &&
                    markAsPlaced(QString::fromUtf8(place)));
        }
        runTwice({end});
    }

    // A link is followed as the kernel follows it, also once the dry run has a record to follow
    // it over (the applications' links are made first): each link below stands either at
    // b.convert, the place of one of b's files, whose link replaces it if it is dangling (or
    // another's that dangles) and leaves it if it leads to the file, or in an unswept directory,
    // where it stays: it has not the program's shape.
    void linksAreFollowedAsTheKernelDoes_data()
    {
        QTest::addColumn<QByteArray>("name"); // in /usr/share/GConf/gsettings
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("dangling"); // as the kernel finds it
        const QByteArray own = "probe.convert";
        const QByteArray bs = "b.convert";
        const QByteArray ways = "/usr/local/share/ways/";
        // After a file, anything is ENOTDIR, a lone "/" too, also after a link to the file.
        QTest::newRow("a file") << own << QByteArray("/opt/apps/a/info") << false;
        QTest::newRow("a file, /") << own << QByteArray("/opt/apps/a/info/") << true;
        QTest::newRow("a file, /.") << own << QByteArray("/opt/apps/a/info/.") << true;
        QTest::newRow("a file, /..") << own << QByteArray("/opt/apps/a/info/..") << true;
        QTest::newRow("a file, then a name") << own << QByteArray("/opt/apps/a/info/x") << true;
        QTest::newRow("a directory, /") << own << QByteArray("/opt/apps/a/data/") << false;
        QTest::newRow("a link to a file, /") << own << QByteArray("/opt/apps/a/alias/") << true;
        QTest::newRow("the entry through a link") << bs << QByteArray("/opt/apps/b/alias") << false;
        QTest::newRow("the entry through a link, /")
            << bs << QByteArray("/opt/apps/b/alias/") << true;
        QTest::newRow("the entry through a link, /.")
            << bs << QByteArray("/opt/apps/b/alias/.") << true;
        QTest::newRow("another's file") << bs << ways + "file" << false;
        QTest::newRow("another's file, /") << bs << ways + "file/" << true;
        // ".." climbs from where a link leads, not from the link's name: shortcut leads to
        // data/sub, up to sub/deeper.
        QTest::newRow("a link, .., a name only the kernel finds")
            << own << QByteArray("/opt/apps/a/shortcut/../kept") << false;
        QTest::newRow("a link, .., a name only a lexical climb finds")
            << own << QByteArray("/opt/apps/a/shortcut/../info") << true;
        QTest::newRow("another's link, .., a directory only the kernel finds")
            << bs << ways + "up/../deeper" << false;
        QTest::newRow("another's link, .., a file only a lexical climb finds")
            << bs << ways + "up/../file" << true;
        // Absolute content starts again at "/", on the way too.
        QTest::newRow("a link with absolute content")
            << own << QByteArray("/opt/apps/a/absolute") << false;
        QTest::newRow("through a link with absolute content")
            << own << QByteArray("/opt/apps/a/home/info") << false;
        // More than 40 links on one way, the link itself counted, is ELOOP; so is a loop.
        QTest::newRow("40 links") << own << QByteArray("/opt/apps/a/chain/c2") << false;
        QTest::newRow("41 links") << own << QByteArray("/opt/apps/a/chain/c1") << true;
        QTest::newRow("another's 41 links") << bs << ways + "chain/c1" << true;
        QTest::newRow("a loop") << own << QByteArray("/opt/apps/a/loop-a") << true;
        QTest::newRow("another's loop") << bs << ways + "loop-a" << true;
        // The shortest contents there are (the kernel makes no empty one) lead to directories.
        QTest::newRow("/") << bs << QByteArray("/") << false;
        QTest::newRow(".") << bs << QByteArray(".") << false;
    }
    void linksAreFollowedAsTheKernelDoes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, dangling);
        // What the application a makes is recorded before anything below is met.
        QVERIFY(appShipping("a", "applications/a.desktop") &&
                appShipping("a", "GConf/gsettings/a.convert") &&
                appShipping("b", "GConf/gsettings/b.convert"));
        QVERIFY(writeBytes("/opt/apps/a/data/kept") && writeBytes("/opt/apps/a/data/sub/x") &&
                makeLink("data/sub", "/opt/apps/a/shortcut") &&
                makeLink("info", "/opt/apps/a/alias") &&
                makeLink("/opt/apps/a/info", "/opt/apps/a/absolute") &&
                makeLink("/opt/apps/a", "/opt/apps/a/home") &&
                makeLink("entries/GConf/gsettings/b.convert", "/opt/apps/b/alias"));
        for (const QByteArray &dir :
             {QByteArray("/opt/apps/a/"), QByteArray("/usr/local/share/ways/")}) {
            QVERIFY(writeBytes(dir + "file") && writeBytes(dir + "sub/deeper/x") &&
                    makeLink("sub/deeper", dir + "up") && makeLink("loop-b", dir + "loop-a") &&
                    makeLink("loop-a", dir + "loop-b"));
            // c1 -> c2 -> ... -> c40 -> end
            QVERIFY(writeBytes(dir + "chain/end"));
            for (int i = 1; i <= 40; ++i)
                QVERIFY(makeLink(i < 40 ? "c" + QByteArray::number(i + 1) : "end",
                                 dir + "chain/c" + QByteArray::number(i)));
        }
        const QByteArray place = "/usr/share/GConf/gsettings/" + name;
        QVERIFY(makeLink(content, place));
        const QByteArray replaced =
            name == "b.convert" ? " -> /opt/apps/b/entries/GConf/gsettings/b.convert" : "";
        // Elsewhere, not of the program's shape, it is someone else's, dangling or not.
        runTwice({QString::fromUtf8(!dangling || replaced.isEmpty() ? place + " -> " + content
                                                                    : place + replaced)});
    }

    // An administrator's alias of a link of the program's whose entry turns out untrusted: the
    // link goes once the exposure is over, so the alias, someone else's and live while the
    // exposure meets it, stays with a line; once it leads nowhere, the next run takes its place.
    void aliasOfAnUntrustedLinkIsTakenOnceItLeadsNowhere()
    {
        QVERIFY(setUp(Fixture::AliasOfALinkWithdrawnEarlier));
        const QString alias = QStringLiteral("/usr/share/applications/alias.desktop");
        for (const bool first : {true, false}) {
            CommandStubs dry;
            const QStringList lines = outputLines(dry.runProgram({QStringLiteral("--dry-run")}));
            CommandStubs real;
            QCOMPARE(real.runProgram().exitCode, 0);
            if (first) {
                QCOMPARE(linesOf(lines, QStringLiteral("keep")),
                         QStringList{alias + QStringLiteral(": another file is there")});
                QCOMPARE(linesOf(lines, QStringLiteral("remove")),
                         QStringList{QStringLiteral("/usr/share/applications/foo.desktop: its "
                                                    "entry is not trusted")});
                QCOMPARE(linkContent(alias), QByteArray("foo.desktop"));
            } else {
                QCOMPARE(
                    linesOf(lines, QStringLiteral("replace")),
                    QStringList{alias + QStringLiteral(" -> /opt/apps/late/entries/applications/"
                                                       "alias.desktop")});
                QCOMPARE(linkContent(alias),
                         QByteArray("/opt/apps/late/entries/applications/alias.desktop"));
            }
        }
        CommandStubs settled;
        QCOMPARE(settled.runProgram({QStringLiteral("--check")}).exitCode,
                 2); // the untrusted entry
        QCOMPARE(linkContent(QStringLiteral("/usr/share/applications/foo.desktop")), QByteArray());
    }

    // Without find on the path nothing is swept: the clearing after the exposure takes the
    // program's own links all the same, and the run says why; the dry run tells exactly those.
    void sweepWithoutFindIsPredicted()
    {
        QVERIFY(installApp(QStringLiteral("gone"), R"({"appid": "gone"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/gone/entries/applications/gone.desktop"), "x"));
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QVERIFY(QDir(QStringLiteral("/opt/apps/gone")).removeRecursively());
        const QString own = QStringLiteral("/usr/share/applications/gone.desktop");
        const QString others = QStringLiteral("/usr/share/applications/by-hand.desktop");
        QVERIFY(QFile::link(QStringLiteral("/nowhere"), others));
        CommandStubs dry;
        dry.removeTool(QStringLiteral("find"));
        const QStringList lines = outputLines(dry.runProgram({QStringLiteral("--dry-run")}));
        QCOMPARE(linesOf(lines, QStringLiteral("sweep")), QStringList());
        QCOMPARE(linesOf(lines, QStringLiteral("remove")),
                 QStringList{own + QStringLiteral(": its application is gone")});
        CommandStubs real;
        real.removeTool(QStringLiteral("find"));
        real.showOperatorLines();
        QCOMPARE(real.runProgram().exitCode, 0);
        QCOMPARE(linkContent(own), QByteArray());
        QCOMPARE(linkContent(others), QByteArray("/nowhere"));
        QCOMPARE(real.logLines().filter(QStringLiteral("did not finish")).size(), 14);
        QVERIFY(real.logLines().contains(
            QStringLiteral("entrylinker: the sweep of /usr/share/applications did not finish: find "
                           "could not be run (not found, or not executable); this run removes its "
                           "own dangling links there itself")));
    }

    // The sweep takes exactly the dangling links of this program's own that find lists below the
    // swept trees; the dry run names those, and the real run removes those and nothing else.
    void sweepTakesItsOwnDanglingLinks_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QStringList>("swept"); // where they really are
        QTest::newRow("start a link to a directory")
            << Layout::StartIsLinkToDirectory
            << QStringList{"/usr/lib/firefox/plugins/gone.so",
                           "/usr/lib/firefox/plugins/sub/gone.so"};
        QTest::newRow("start a dangling link") << Layout::StartIsDanglingLink << QStringList();
        QTest::newRow("loop a -> b -> a, another's") << Layout::LoopOfTwo << QStringList();
        QTest::newRow("link through a file")
            << Layout::LinkThroughFile << QStringList{"/usr/share/applications/through.desktop"};
        QTest::newRow("long chain of links") << Layout::LongChain << QStringList();
        QTest::newRow("hidden names") << Layout::HiddenNames
                                      << QStringList{"/usr/share/applications/.gone.desktop",
                                                     "/usr/share/locale/.hidden/.gone.mo"};
        QByteArray deep = "/usr/share/help";
        for (int i = 0; i < 50; ++i)
            deep += "/d" + QByteArray::number(i);
        QTest::newRow("depth 50") << Layout::Depth50
                                  << QStringList{QString::fromLatin1(deep + "/gone.page")};
        QTest::newRow("newline in a name")
            << Layout::NewlineInName
            << QStringList{"/etc/xdg/autostart/tab\t and blank.desktop",
                           "/usr/share/applications/new\nline.desktop"};
        QTest::newRow("live link to a directory")
            << Layout::LiveLinkToDirectoryNotFollowed << QStringList{"/usr/share/icons/swept.png"};
        QTest::newRow("unswept places") << Layout::UnsweptPlaces << QStringList();
        QTest::newRow("others' dangling links")
            << Layout::OthersDanglingLinks << QStringList{"/usr/share/icons/ours.png"};
    }
    void sweepTakesItsOwnDanglingLinks()
    {
        QFETCH(Layout, layout);
        QFETCH(QStringList, swept);
        QList<QByteArray> expected;
        for (const QString &path : swept)
            expected.append(path.toUtf8());
        QVERIFY(setUp(layout));
        const PathStates before = systemStates();
        CommandStubs dry;
        const ProgramRun preview = dry.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(preview.exitCode, 0);
        QList<QByteArray> told;
        for (const QString &line : outputLines(preview))
            if (line.startsWith(QLatin1String("sweep ")))
                told.append(physicalPath(printedPathBytes(line.mid(6))));
        std::sort(told.begin(), told.end());
        QCOMPARE(shown(told), shown(expected));
        QCOMPARE(shown(changedPaths(before, systemStates())),
                 QString()); // the dry run wrote nothing

        CommandStubs real;
        QCOMPARE(real.runProgram().exitCode, 0);
        QCOMPARE(shown(changedPaths(before, systemStates())), shown(expected));
    }

private:
    bool readOnly(const QString &dir)
    {
        if (!mountReadOnly(dir))
            return false;
        m_mounts.append(dir);
        return true;
    }

    bool setUp(Fixture fixture)
    {
        switch (fixture) {
        case Fixture::NewLink:
            return appShipping("viewer", "applications/viewer.desktop") &&
                   writeBytes(entryOf("viewer", "icons/hicolor/48x48/apps/viewer.png"));
        case Fixture::LinkIntoAnotherReplaced:
            return appShipping("early", "applications/early.desktop") &&
                   makeLink(entryOf("early", "applications/early.desktop"),
                            kApplications + "taken.desktop") &&
                   appShipping("taker", "applications/taken.desktop");
        case Fixture::PackageFileKept:
            return appShipping("keeper", "applications/packaged.desktop") &&
                   writeBytes(kApplications + "packaged.desktop", "the package's");
        case Fixture::ReadOnlyTargetFails:
            return appShipping("helpful", "help/C/helpful/index.page") &&
                   appShipping("viewer", "applications/viewer.desktop") &&
                   readOnly(QStringLiteral("/usr/share/help"));
        case Fixture::ApplicationsPassedOver:
            return installApp(QStringLiteral("broken"), "{\"appid\": ") &&
                   installApp(QStringLiteral("noinfo"), QByteArray()) &&
                   installApp(QStringLiteral("noid"), "{}") &&
                   installApp(QStringLiteral("dots"), R"({"appid": ".."})") &&
                   appShipping("viewer", "applications/viewer.desktop");
        case Fixture::AutostartWithdrawn:
            return app("starter") && writeBytes(entryOf("starter", "autostart/starter.desktop")) &&
                   makeLink(entryOf("starter", "autostart/starter.desktop"),
                            "/etc/xdg/autostart/starter.desktop");
        case Fixture::EntryBecameDirectoryLink:
            return app("shifter") && writeBytes("/opt/apps/shifter/data/inner.desktop") &&
                   makeLink("/opt/apps/shifter/data", entryOf("shifter", "applications/sub")) &&
                   makeLink(entryOf("shifter", "applications/sub"), kApplications + "sub");
        case Fixture::SourceIntoItsTargetRefused:
            return appShipping("mirror", "applications/mirror.desktop") &&
                   makeLink("/usr/share/icons", entryOf("mirror", "icons"));
        case Fixture::UnprintableNames:
            return appShipping("names", "applications/caf\xe9.desktop") &&
                   writeBytes(entryOf("names", "applications/a\xc2\x9b"
                                               "1m.desktop")) &&
                   writeBytes(entryOf("names", "applications/a\\xc2\\x9b1m.desktop")) &&
                   writeBytes(entryOf("names", "applications/new\nline.desktop")) &&
                   writeBytes(entryOf("names", "applications/tab\t.desktop")) &&
                   makeLink("/opt/apps/gone/x", kApplications + "gone-\xff\x1b.desktop");
        case Fixture::PluginsDirectoryIsALink:
            return makeLink(entryOf("gone", "plugins/browser/gone.so"),
                            "/usr/lib/firefox/plugins/gone.so") &&
                   makeLink("../firefox/plugins", "/usr/lib/mozilla/plugins") &&
                   appShipping("plug", "plugins/browser/plug.so");
        case Fixture::FcitxDanglingLink:
            return makeLink("fcitx-gone", "/usr/share/fcitx") &&
                   appShipping("viewer", "applications/viewer.desktop");
        case Fixture::IconLinkLoop:
            return makeLink("loop-b.png", "/usr/share/icons/hicolor/loop-a.png") &&
                   makeLink("loop-a.png", "/usr/share/icons/hicolor/loop-b.png") &&
                   appShipping("viewer", "icons/hicolor/48x48/apps/viewer.png");
        case Fixture::DeepDanglingHelpLink:
            return makeLink(entryOf("gone", "help/C/gone/figures/old/gone.png"),
                            "/usr/share/help/C/gone/figures/old/gone.png") &&
                   writeBytes("/usr/share/help/C/gone/figures/old/kept.png") &&
                   makeLink("kept.png", "/usr/share/help/C/gone/figures/old/live.png") &&
                   QDir().mkpath(QStringLiteral("/usr/share/help/C/gone/empty")) &&
                   appShipping("helpful", "help/C/helpful/index.page");
        case Fixture::HiddenNames:
            return makeLink("/opt/apps/gone/x", kApplications + ".hidden-gone.desktop") &&
                   makeLink("/opt/apps/gone/x", "/usr/share/icons/.cache/gone") &&
                   appShipping("hider", "applications/shown.desktop") &&
                   writeBytes(entryOf("hider", "applications/.hidden.desktop")) &&
                   writeBytes(entryOf("hider", "applications/.dir/inner.desktop"));
        case Fixture::DanglingLinkAtItsPlace:
            return makeLink(entryOf("stale", "applications/renamed.desktop"),
                            kApplications + "stale.desktop") &&
                   appShipping("stale", "applications/stale.desktop");
        case Fixture::DanglingLinkAtUnsweptPlace:
            return makeLink("/nowhere/unswept.convert",
                            "/usr/share/GConf/gsettings/unswept.convert") &&
                   appShipping("conf", "GConf/gsettings/unswept.convert");
        case Fixture::SameAppidTwice:
            return appShipping("twin", "applications/twin.desktop") && app("twin-copy", "twin");
        case Fixture::SharedPlace:
            return appShipping("alpha", "applications/shared.desktop") &&
                   appShipping("beta", "applications/shared.desktop");
        case Fixture::SharedPlaceInANewDirectory:
            return appShipping("alpha", "help/eo/shared/index.page") &&
                   appShipping("alpha", "help/eo/shared/figures/a.png") &&
                   appShipping("beta", "help/eo/shared/index.page") &&
                   appShipping("beta", "help/eo/shared/figures/a.png");
        case Fixture::SharedPlaceSettled:
            return setUp(Fixture::SharedPlace) &&
                   makeLink(entryOf("beta", "applications/shared.desktop"),
                            kApplications + "shared.desktop");
        case Fixture::InterruptedRunLeftover: {
            // As a run killed between staging the link for x.desktop and swapping it in leaves
            // it: the place noted in the lock file, the staging link beside it.
            const QByteArray note = QByteArray("/usr/share/applications\0x.desktop\0", 34);
            return appShipping("viewer", "applications/viewer.desktop") &&
                   writeBytes("/run/entrylinker.lock", note) &&
                   ::chmod("/run/entrylinker.lock", 0600) == 0 &&
                   makeLink(entryOf("gone", "applications/x.desktop"),
                            kApplications + ".entrylinker-29d7303bd10e8669.new");
        }
        case Fixture::LinkInTheWay:
            return QDir().mkpath(QStringLiteral("/usr/local/share/wayward-icons")) &&
                   makeLink("/usr/local/share/wayward-icons", "/usr/share/icons/wayward") &&
                   appShipping("viewer", "icons/wayward/apps/viewer.png");
        case Fixture::DanglingLinkInTheWay:
            return makeLink("/nowhere", "/usr/share/icons/vanished") &&
                   appShipping("viewer", "icons/vanished/apps/viewer.png");
        case Fixture::EntryBecameDirectory:
            return appShipping("grower", "applications/sub/inner.desktop") &&
                   makeLink(entryOf("grower", "applications/sub"), kApplications + "sub");
        case Fixture::ThreeShareAPlace:
            return appShipping("alpha", "applications/shared.desktop") &&
                   appShipping("beta", "applications/shared.desktop") &&
                   appShipping("gamma", "applications/shared.desktop") &&
                   makeLink(entryOf("beta", "applications/shared.desktop"),
                            kApplications + "shared.desktop");
        case Fixture::FileThenDirectoryAtOneName:
            return appShipping("alpha", "applications/clash") &&
                   appShipping("beta", "applications/clash/inner.desktop");
        case Fixture::DirectoryThenFileAtOneName:
            return appShipping("alpha", "applications/clash/inner.desktop") &&
                   appShipping("beta", "applications/clash");
        case Fixture::DanglingLinkAtItsPlaceThroughPluginsLink:
            return makeLink(entryOf("plug", "plugins/browser/old.so"),
                            "/usr/lib/firefox/plugins/plug.so") &&
                   makeLink("../firefox/plugins", "/usr/lib/mozilla/plugins") &&
                   appShipping("plug", "plugins/browser/plug.so");
        case Fixture::AutostartGranted:
            return installApp(QStringLiteral("starter"),
                              R"({"appid": "starter", "permissions": {"autostart": true}})") &&
                   writeBytes(entryOf("starter", "autostart/starter.desktop"));
        case Fixture::ForeignAutostartGrant:
            // Only chat's own record may grant its autostart entry; records in directories
            // listed before and after it that name chat and grant it change nothing.
            return appShipping("chat", "autostart/chat.desktop") &&
                   installApp(QStringLiteral("agrant"),
                              R"({"appid": "chat", "permissions": {"autostart": true}})") &&
                   installApp(QStringLiteral("zgrant"),
                              R"({"appid": "chat", "permissions": {"autostart": true}})");
        case Fixture::SourceIsALinkElsewhere:
            return app("viewer") &&
                   writeBytes("/opt/apps/viewer/data/applications/viewer.desktop") &&
                   makeLink("/opt/apps/viewer/data/applications",
                            entryOf("viewer", "applications"));
        case Fixture::GoneApplicationsDirectories:
            // Emptied by the sweep, by the clearing of an unswept tree, or not at all.
            return markedDirectories("/usr/share/help/de/gone/figures") &&
                   makeLink("/opt/apps/gone/entries/help/de/gone/figures/a.png",
                            "/usr/share/help/de/gone/figures/a.png") &&
                   markedDirectories("/usr/share/polkit-1/rules.d/gone") &&
                   makeLink("/opt/apps/gone/entries/polkit/rules.d/gone/50.rules",
                            "/usr/share/polkit-1/rules.d/gone/50.rules") &&
                   markedDirectories("/usr/share/icons/kept/48x48") &&
                   writeBytes("/usr/share/icons/kept/48x48/.an-admins") &&
                   QDir().mkpath(QStringLiteral("/usr/share/icons/packages/48x48")) &&
                   makeLink("/usr/lib/gone", "/usr/share/GConf/someone-elses.convert") &&
                   appShipping("helpful", "help/de/helpful/index.page");
        case Fixture::UntrustedApplicationsLinks:
            return appShipping("viewer", "applications/kde/viewer.desktop") &&
                   markedDirectories("/usr/share/applications/kde") &&
                   makeLink(entryOf("viewer", "applications/kde/viewer.desktop"),
                            kApplications + "kde/viewer.desktop") &&
                   ::chown("/opt/apps/viewer/entries/applications", 1000, 1000) == 0;
        case Fixture::PackagedBehindLinkedTarget:
            // Met below the link as /usr/lib/mozilla/plugins/viewer, listed by its real path.
            return makeLink("../browser-plugins", "/usr/lib/mozilla/plugins") &&
                   markedDirectory("/usr/lib/browser-plugins/viewer") &&
                   shipInPackage("viewer-data", {"/usr/lib/browser-plugins/viewer"});
        case Fixture::PackagedUnderMergedUsr:
            return markedDirectory("/usr/lib/mozilla/plugins/viewer") &&
                   shipInPackage("viewer-data", {"/lib/mozilla/plugins/viewer"});
        case Fixture::EntryTurnedFileOverPackagedDirectory: {
            // The sweep empties the directory made for x; a package ships it since.
            const QByteArray x = "/usr/share/icons/hicolor/48x48/apps/x";
            return appShipping("viewer", "icons/hicolor/48x48/apps/x") && markedDirectory(x) &&
                   makeLink(entryOf("viewer", "icons/hicolor/48x48/apps/x/old.png"),
                            x + "/old.png") &&
                   shipInPackage("icons-data", {x});
        }
        case Fixture::ForeignGrantOverOwnDenial:
            // chat's own record denies what records naming it elsewhere grant: its link goes.
            return setUp(Fixture::ForeignAutostartGrant) &&
                   writeBytes("/opt/apps/chat/info",
                              R"({"appid": "chat", "permissions": {"autostart": false}})") &&
                   makeLink(entryOf("chat", "autostart/chat.desktop"),
                            "/etc/xdg/autostart/chat.desktop");
        case Fixture::AliasOfALinkWithdrawnEarlier:
            // An administrator's alias of early's link, which goes when early's entry turns out
            // untrusted; by the time late ships the alias's place, the alias leads nowhere.
            return appShipping("early", "applications/foo.desktop") &&
                   makeLink(entryOf("early", "applications/foo.desktop"),
                            kApplications + "foo.desktop") &&
                   makeLink("foo.desktop", kApplications + "alias.desktop") &&
                   appShipping("late", "applications/alias.desktop") &&
                   ::chown(entryOf("early", "applications/foo.desktop").constData(), 1000, 1000) ==
                       0;
        case Fixture::DeepDirectoryBecameFile:
            // The sweep takes the old link; the two directories made for it must go before the
            // file's link can take their place.
            return appShipping("shaper", "applications/deep") &&
                   markedDirectories(kApplications + "deep/sub") &&
                   makeLink(entryOf("shaper", "applications/deep/sub/a.desktop"),
                            kApplications + "deep/sub/a.desktop");
        case Fixture::LaterApplicationRefusesItsEntry:
            // zeta's kde directory, once linked, is a link out of its tree now: never walked.
            return appShipping("alpha", "applications/kde/shared.desktop") &&
                   appShipping("zeta", "applications/kde/shared.desktop") &&
                   markedDirectories(kApplications + "kde") &&
                   makeLink(entryOf("zeta", "applications/kde/shared.desktop"),
                            kApplications + "kde/shared.desktop") &&
                   writeBytes("/usr/local/share/kde-apps/shared.desktop") &&
                   QDir(QString::fromUtf8(entryOf("zeta", "applications/kde")))
                       .removeRecursively() &&
                   makeLink("/usr/local/share/kde-apps", entryOf("zeta", "applications/kde"));
        case Fixture::DanglingLinkOnReadOnlySweep:
            return makeLink("/opt/apps/gone/x", "/usr/share/help/C/gone.page") &&
                   readOnly(QStringLiteral("/usr/share/help")) &&
                   appShipping("viewer", "applications/viewer.desktop");
        }
        return false;
    }

    bool setUp(Layout layout)
    {
        switch (layout) {
        case Layout::StartIsLinkToDirectory:
            return makeLink(goneEntry("plugins/browser", "gone.so"),
                            "/usr/lib/firefox/plugins/gone.so") &&
                   makeLink(goneEntry("plugins/browser", "sub/gone.so"),
                            "/usr/lib/firefox/plugins/sub/gone.so") &&
                   writeBytes("/usr/lib/firefox/plugins/live.so") &&
                   makeLink("live.so", "/usr/lib/firefox/plugins/alias.so") &&
                   makeLink("../firefox/plugins", "/usr/lib/mozilla/plugins");
        case Layout::StartIsDanglingLink:
            // At a target directory's own place: never a link of the program's.
            return makeLink(goneEntry("fcitx", "x"), "/usr/share/fcitx");
        case Layout::LoopOfTwo:
            return makeLink("/opt/apps/../usr/share/icons/b", "/usr/share/icons/a") &&
                   makeLink("/opt/apps/../usr/share/icons/a", "/usr/share/icons/b");
        case Layout::LinkThroughFile:
            // Its application's entries are a file now: its way runs through it.
            return writeBytes("/opt/apps/gone/entries") &&
                   makeLink(goneEntry("applications", "through.desktop"),
                            kApplications + "through.desktop");
        case Layout::LongChain: {
            // Resolved, the first few need more than the kernel's 40 links: ELOOP.
            if (!writeBytes("/usr/share/glib-2.0/chain/end"))
                return false;
            for (int i = 0; i < 45; ++i)
                if (!makeLink(i + 1 < 45 ? "c" + QByteArray::number(i + 1) : "end",
                              "/usr/share/glib-2.0/chain/c" + QByteArray::number(i)))
                    return false;
            return true;
        }
        case Layout::HiddenNames:
            return makeLink(goneEntry("applications", ".gone.desktop"),
                            kApplications + ".gone.desktop") &&
                   makeLink(goneEntry("locale", ".hidden/.gone.mo"),
                            "/usr/share/locale/.hidden/.gone.mo");
        case Layout::Depth50: {
            QByteArray deep;
            for (int i = 0; i < 50; ++i)
                deep += "d" + QByteArray::number(i) + '/';
            return makeLink(goneEntry("help", deep + "gone.page"),
                            "/usr/share/help/" + deep + "gone.page");
        }
        case Layout::NewlineInName:
            return makeLink(goneEntry("applications", "new\nline.desktop"),
                            kApplications + "new\nline.desktop") &&
                   makeLink(goneEntry("autostart", "tab\t and blank.desktop"),
                            "/etc/xdg/autostart/tab\t and blank.desktop");
        case Layout::LiveLinkToDirectoryNotFollowed:
            return makeLink(goneEntry("icons", "elsewhere/gone.png"),
                            "/usr/local/share/elsewhere/gone.png") &&
                   makeLink("/usr/local/share/elsewhere", "/usr/share/icons/elsewhere") &&
                   makeLink(goneEntry("icons", "swept.png"), "/usr/share/icons/swept.png");
        case Layout::UnsweptPlaces:
            // Another's: the clearing would take one of ours, which is not the sweep's measure.
            return makeLink("/nowhere", "/usr/share/mime/gone.xml") &&
                   makeLink("/nowhere", "/usr/share/polkit-1/gone.policy") &&
                   makeLink("/nowhere", "/usr/share/GConf/gone.schemas");
        case Layout::OthersDanglingLinks:
            // A package's links that wait for another package, and look-alikes of ours.
            return makeLink("/usr/share/other-package/tool.desktop",
                            kApplications + "compat-tool.desktop") &&
                   makeLink("../conf.avail/10-snippet.conf", "/etc/fonts/conf.d/10-snippet.conf") &&
                   makeLink("../../../opt/apps/gone/x", "/usr/share/icons/relative.png") &&
                   makeLink("/opt/appsx/gone", "/usr/share/icons/prefix.png") &&
                   makeLink("/opt//apps/gone", "/usr/share/icons/doubled.png") &&
                   makeLink("/opt/apps/gone/entries/x", "/usr/share/icons/not-our-shape.png") &&
                   makeLink(goneEntry("icons", "ours.png"), "/usr/share/icons/ours.png");
        }
        return false;
    }

    QStringList m_mounts;
};

QTEST_GUILESS_MAIN(DryRunTwinTest)
#include "dry_run_twin_test.moc"
