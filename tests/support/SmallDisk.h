#pragma once

#include <QString>

namespace testsupport {

// A small file system of its own (tmpfs) mounted at a folder, for tests of a full disk. Needs
// root in a mount namespace of its own (the tests run under the isolated runner); otherwise
// reason() tells why there is none and the test skips. Unmounted when the object goes.
class SmallDisk
{
public:
    SmallDisk(const QString &mountPoint, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};

} // namespace testsupport
