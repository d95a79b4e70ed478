#include "system/trust.h"
#include "system/unique_fd.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

struct stat statusOf(uid_t uid, gid_t gid, mode_t mode)
{
    struct stat status {
    };
    status.st_uid = uid;
    status.st_gid = gid;
    status.st_mode = mode;
    return status;
}

// An access ACL in the kernel's own form, naming this user beside the owner, as setfacl -m u:...
// would write it: header, then (tag, permissions, id) per entry.
QByteArray accessAclNamingMe()
{
    QByteArray acl;
    const auto add32 = [&acl](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            acl += char(value >> shift & 0xff);
    };
    const auto add = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
        acl += char(tag & 0xff);
        acl += char(tag >> 8);
        acl += char(permissions & 0xff);
        acl += char(permissions >> 8);
        add32(id);
    };
    add32(2);                         // version
    add(0x01, 6, ~0u);                // owner
    add(0x02, 6, uint32_t(getuid())); // a named user
    add(0x04, 4, ~0u);                // owning group
    add(0x10, 6, ~0u);                // mask
    add(0x20, 4, ~0u);                // others
    return acl;
}

} // namespace

// Who besides root could change a file, judged from its stat and, only where the group bits may
// be an ACL's mask, from the ACL itself.
class TrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reasonFromTheStatus_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("gid");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root's, 0644") << 0u << 0u << uint(S_IFREG | 0644) << QString();
        QTest::newRow("root's directory, 0755") << 0u << 0u << uint(S_IFDIR | 0755) << QString();
        QTest::newRow("a user's, 0644")
            << 1000u << 0u << uint(S_IFREG | 0644) << QStringLiteral("can be changed by uid 1000");
        QTest::newRow("a user's, read only")
            << 1000u << 0u << uint(S_IFREG | 0400) << QStringLiteral("can be changed by uid 1000");
        QTest::newRow("a user's link")
            << 1000u << 0u << uint(S_IFLNK | 0777) << QStringLiteral("can be changed by uid 1000");
        // A link's mode is always 0777 and grants nothing.
        QTest::newRow("root's link") << 0u << 0u << uint(S_IFLNK | 0777) << QString();
        QTest::newRow("root's link, another group")
            << 0u << 50u << uint(S_IFLNK | 0777) << QString();
        QTest::newRow("root's, writable by others")
            << 0u << 0u << uint(S_IFREG | 0646) << QStringLiteral("can be changed by every user");
        QTest::newRow("root's directory, 0777")
            << 0u << 0u << uint(S_IFDIR | 0777) << QStringLiteral("can be changed by every user");
        // The sticky bit keeps others from renaming root's entries, not from adding their own.
        QTest::newRow("sticky directory, 1777")
            << 0u << 0u << uint(S_IFDIR | 01777) << QStringLiteral("can be changed by every user");
        QTest::newRow("writable by others and a group")
            << 0u << 50u << uint(S_IFREG | 0666) << QStringLiteral("can be changed by every user");
        QTest::newRow("writable by group 50")
            << 0u << 50u << uint(S_IFREG | 0664) << QStringLiteral("can be changed by gid 50");
        QTest::newRow("directory writable by group 50")
            << 0u << 50u << uint(S_IFDIR | 0775) << QStringLiteral("can be changed by gid 50");
        QTest::newRow("group 50 may only read") << 0u << 50u << uint(S_IFREG | 0644) << QString();
        QTest::newRow("a user's, writable by others")
            << 1000u << 0u << uint(S_IFREG | 0666) << QStringLiteral("can be changed by uid 1000");
    }
    void reasonFromTheStatus()
    {
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        QFETCH(uint, mode);
        QFETCH(QString, reason);
        // No row reaches the ACL: a descriptor that is not open would count as one.
        QCOMPARE(whoElseCanChange(statusOf(uid, gid, mode), -1, "nothing"), reason);
    }

    // Writable by root's group: the group bits may be an ACL's mask, so the ACL is read, from the
    // name in its directory or from the file's own descriptor.
    void rootsGroupMayWrite_data()
    {
        QTest::addColumn<bool>("withAcl");
        QTest::addColumn<bool>("byName");
        QTest::addColumn<QString>("reason");
        const QString named = QStringLiteral("can be changed by whom its access ACL names");
        QTest::newRow("no ACL, by name") << false << true << QString();
        QTest::newRow("no ACL, by descriptor") << false << false << QString();
        QTest::newRow("ACL naming a user, by name") << true << true << named;
        QTest::newRow("ACL naming a user, by descriptor") << true << false << named;
    }
    void rootsGroupMayWrite()
    {
        QFETCH(bool, withAcl);
        QFETCH(bool, byName);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray path = QFile::encodeName(file.fileName());
        if (withAcl) {
            const QByteArray acl = accessAclNamingMe();
            if (::setxattr(path.constData(), "system.posix_acl_access", acl.constData(),
                           size_t(acl.size()), 0) != 0)
                QSKIP(qPrintable(QStringLiteral("no ACL can be set here: ") +
                                 QString::fromLocal8Bit(strerror(errno))));
        }
        const struct stat status = statusOf(0, 0, S_IFREG | 0664);
        if (byName) {
            const UniqueFd dirFd(::open(QFile::encodeName(dir.path()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            QVERIFY(dirFd.valid());
            QCOMPARE(whoElseCanChange(status, dirFd.get(), "file"), reason);
        } else {
            const UniqueFd fd(::open(path.constData(), O_PATH | O_CLOEXEC));
            QVERIFY(fd.valid());
            QCOMPARE(whoElseCanChange(status, fd.get()), reason);
        }
    }

    // When the ACL cannot be read at all, nobody can say that it names no one.
    void unreadableAclCountsAsOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const UniqueFd dirFd(
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(dirFd.valid());
        QCOMPARE(whoElseCanChange(statusOf(0, 0, S_IFREG | 0664), dirFd.get(), "missing"),
                 QStringLiteral("can be changed by whom its access ACL names"));
    }
};

QTEST_GUILESS_MAIN(TrustTest)
#include "trust_test.moc"
