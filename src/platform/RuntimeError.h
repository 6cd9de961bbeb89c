#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// The numbered run-time error that risky steps raise and their callers catch by type.
// It never crosses a signal/slot boundary: slots catch it and report it.
class RuntimeError : public std::runtime_error
{
public:
    RuntimeError(int number, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_number(number)
        , m_message(message)
    { }

    int number() const { return m_number; }
    QString message() const { return m_message; }

private:
    int m_number;
    QString m_message;
};

} // namespace platform
