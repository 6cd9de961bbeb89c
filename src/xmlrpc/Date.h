#pragma once

#include <QDateTime>

#include <memory>

namespace XMLRPC {

// A date with year-to-second fields in its own time-zone offset. A new date holds the current
// local date and time. Copies share one date, as arrays do.
class Date
{
public:
    Date();
    explicit Date(const QDateTime &when);

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    void setYear(int year);
    void setMonth(int month);
    void setDay(int day);
    void setHour(int hour);
    void setMinute(int minute);
    void setSecond(int second);
    // All six fields at once; a field out of its range carries into the next larger one.
    void set(int year, int month, int day, int hour, int minute, int second);

    QDateTime toDateTime() const { return *d; }
    void setDateTime(const QDateTime &when) { *d = when; }

    bool sameAs(const Date &other) const { return d == other.d; }
    bool operator==(const Date &other) const { return *d == *other.d; }

private:
    std::shared_ptr<QDateTime> d;
};

} // namespace XMLRPC
