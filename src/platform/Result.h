/*
 * Result<T> carries either a value or an Error. The value constructor fills the optional and the
 * Error constructor leaves it empty, so ok() is true exactly when the result was built from a
 * value. Result<void> keeps a flag instead. value() and the operators dereference without a check,
 * so callers test ok() first.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace platform {

// An expected failure: a code (0 when none applies) and a message meant for the user.
struct Error
{
    int code = 0;
    QString message;
};

template<typename T>
class Result
{
public:
    // Both constructors are implicit, so a function can simply return a T or an Error.
    Result(T value)
        : m_value(std::move(value))
    { }
    Result(Error error)
        : m_error(std::move(error))
    { }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    // After success, this is a default Error: code 0 and an empty message.
    const Error &error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

template<>
class Result<void>
{
public:
    // A default-constructed Result<void> means success.
    Result() = default;
    Result(Error error)
        : m_failed(true)
        , m_error(std::move(error))
    { }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

} // namespace platform
