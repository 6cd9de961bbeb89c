#include "scrub/DumpWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scrub {

DumpWriter::~DumpWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DumpWriter::create(const QString &path, unsigned mode)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  mode);
    if (m_fd < 0) {
        m_failed = true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_buf.reserve(BufferSize + (BufferSize >> 2));
    return true;
}

void DumpWriter::flush()
{
    const char *p = m_buf.data();
    std::size_t left = m_buf.size();
    while (left > 0 && !m_failed) {
        const ssize_t put = ::write(m_fd, p, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            m_failed = true;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        p += put;
        left -= std::size_t(put);
    }
    m_buf.clear();
}

bool DumpWriter::finish()
{
    if (m_fd < 0)
        return false;
    if (!m_failed)
        flush();
    if (::close(m_fd) != 0 && !m_failed) {
        m_failed = true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    m_fd = -1;
    return !m_failed;
}

} // namespace scrub
