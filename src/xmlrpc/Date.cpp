#include "xmlrpc/Date.h"

namespace XMLRPC {

Date::Date()
    : d(std::make_shared<QDateTime>(QDateTime::currentDateTime()))
{ }

Date::Date(const QDateTime &when)
    : d(std::make_shared<QDateTime>(when))
{ }

int Date::year() const
{
    return d->date().year();
}

int Date::month() const
{
    return d->date().month();
}

int Date::day() const
{
    return d->date().day();
}

int Date::hour() const
{
    return d->time().hour();
}

int Date::minute() const
{
    return d->time().minute();
}

int Date::second() const
{
    return d->time().second();
}

void Date::setYear(int year)
{
    set(year, month(), day(), hour(), minute(), second());
}

void Date::setMonth(int month)
{
    set(year(), month, day(), hour(), minute(), second());
}

void Date::setDay(int day)
{
    set(year(), month(), day, hour(), minute(), second());
}

void Date::setHour(int hour)
{
    set(year(), month(), day(), hour, minute(), second());
}

void Date::setMinute(int minute)
{
    set(year(), month(), day(), hour(), minute, second());
}

void Date::setSecond(int second)
{
    set(year(), month(), day(), hour(), minute(), second);
}

// A field out of its range carries into the next larger one (month 13 is January of the next
// year), as a calendar date does when its fields are set one by one.
void Date::set(int year, int month, int day, int hour, int minute, int second)
{
    QDate date(year, month, day);
    QTime time(hour, minute, second);
    if (date.isValid() && time.isValid()) {
        d->setDate(date);
        d->setTime(time);
        return;
    }
    date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    const qint64 seconds = qint64(hour) * 3600 + qint64(minute) * 60 + second;
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    d->setDate(date.addDays(days));
    d->setTime(QTime(0, 0).addSecs(int(seconds - days * 86400)));
}

} // namespace XMLRPC
