#include "scrub/DumpReader.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scrub {

DumpReader::~DumpReader()
{
    close();
}

bool DumpReader::open(const QString &path)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_failed = true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_buf.resize(ChunkSize);
    m_beg = m_end = 0;
    m_eof = m_failed = false;
    return true;
}

void DumpReader::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Moves what is left to the front and reads until the buffer is full or the dump ends.
bool DumpReader::fill()
{
    if (m_beg > 0) {
        std::memmove(m_buf.data(), m_buf.data() + m_beg, m_end - m_beg);
        m_end -= m_beg;
        m_beg = 0;
    }
    while (!m_eof && m_end < m_buf.size()) {
        const ssize_t got = ::read(m_fd, m_buf.data() + m_end, m_buf.size() - m_end);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_failed = true;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (got == 0)
            m_eof = true;
        m_end += std::size_t(got);
    }
    return true;
}

LineEnd DumpReader::detectLineEnd()
{
    LineEnd result = LineEnd::LF;
    if (m_fd < 0)
        return result;
    ::lseek(m_fd, 0, SEEK_SET);
    m_beg = m_end = 0;
    m_eof = false;
    for (;;) {
        if (!fill())
            break;
        const char *data = m_buf.data();
        const void *lf = std::memchr(data, '\n', m_end);
        const void *cr = std::memchr(
            data, '\r', lf ? std::size_t(static_cast<const char *>(lf) - data) : m_end);
        if (cr) {
            const std::size_t at = std::size_t(static_cast<const char *>(cr) - data);
            if (at + 1 < m_end || m_eof)
                result = (at + 1 < m_end && data[at + 1] == '\n') ? LineEnd::CRLF : LineEnd::CR;
            else {
                m_buf.resize(m_buf.size() + ChunkSize); // the byte after the CR is not read yet
                continue;
            }
            break;
        }
        if (lf || m_eof)
            break;
        m_buf.resize(m_buf.size() + ChunkSize); // a first line longer than the buffer
    }
    ::lseek(m_fd, 0, SEEK_SET);
    m_beg = m_end = 0;
    m_eof = false;
    m_buf.resize(ChunkSize);
    m_buf.shrink_to_fit();
    return result;
}

std::string_view DumpReader::nextBlock(char sep)
{
    if (m_fd < 0 || m_failed)
        return {};
    for (;;) {
        if (!fill())
            return {};
        if (m_end == 0)
            return {};
        const void *last = memrchr(m_buf.data(), sep, m_end);
        if (last) {
            const std::size_t end = std::size_t(static_cast<const char *>(last) - m_buf.data()) + 1;
            m_beg = end;
            return { m_buf.data(), end };
        }
        if (m_eof) {
            m_beg = m_end;
            return { m_buf.data(), m_end };
        }
        // One line longer than the buffer: make room for it and read on.
        m_buf.resize(m_buf.size() + ChunkSize);
    }
}

} // namespace scrub
