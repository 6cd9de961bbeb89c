#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace scrub {

// Writes a rewritten dump through one large buffer.
class DumpWriter
{
public:
    static constexpr std::size_t BufferSize = std::size_t(4) << 20;

    DumpWriter() = default;
    ~DumpWriter();
    DumpWriter(const DumpWriter &) = delete;
    DumpWriter &operator=(const DumpWriter &) = delete;

    // Creates (or truncates) the file with the given permission bits.
    bool create(const QString &path, unsigned mode = 0644);
    void append(std::string_view bytes)
    {
        m_buf.append(bytes);
        if (m_buf.size() >= BufferSize)
            flush();
    }
    void append(char c)
    {
        m_buf.push_back(c);
        if (m_buf.size() >= BufferSize)
            flush();
    }
    // Writes what is buffered and closes the file; false when any write failed.
    bool finish();
    bool failed() const { return m_failed; }
    QString errorText() const { return m_error; }
    int fd() const { return m_fd; }

private:
    void flush();

    int m_fd = -1;
    std::string m_buf;
    bool m_failed = false;
    QString m_error;
};

} // namespace scrub
