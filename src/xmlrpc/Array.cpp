/*
 * Keeps its values in a Data block held by shared pointer, so copies of an Array see each other's
 * appends, sets and clears. Reads and writes by index ignore any index outside 0 to count() - 1.
 */
#include "xmlrpc/Array.h"

#include "xmlrpc/Value.h"

#include <QList>

namespace XMLRPC {

struct Array::Data
{
    QList<Value> items;
};

Array::Array()
    : d(std::make_shared<Data>())
{ }

Array::Array(std::initializer_list<Value> values)
    : d(std::make_shared<Data>(Data { QList<Value>(values) }))
{ }

int Array::count() const
{
    return int(d->items.size());
}

Value Array::at(int index) const
{
    return index >= 0 && index < d->items.size() ? d->items.at(index) : Value();
}

void Array::append(const Value &value)
{
    d->items.append(value);
}

void Array::set(int index, const Value &value)
{
    if (index >= 0 && index < d->items.size())
        d->items[index] = value;
}

void Array::clear()
{
    d->items.clear();
}

bool Array::operator==(const Array &other) const
{
    // Handles sharing one block are equal at once; otherwise the two lists are compared element by
    // element.
    return d == other.d || d->items == other.d->items;
}

} // namespace XMLRPC
