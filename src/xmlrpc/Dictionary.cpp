/*
 * Keeps the entries in one shared list in the order keys were first set. Every lookup goes through
 * indexOf, a linear scan using Value equality, so the kind counts: a 32-bit 1 and a 64-bit 1 are
 * different keys.
 */
#include "xmlrpc/Dictionary.h"

#include "xmlrpc/Value.h"

#include <QList>

#include <utility>

namespace XMLRPC {

struct Dictionary::Data
{
    QList<std::pair<Value, Value>> entries;
};

Dictionary::Dictionary()
    : d(std::make_shared<Data>())
{ }

int Dictionary::count() const
{
    return int(d->entries.size());
}

Value Dictionary::key(int index) const
{
    // An index outside 0..count()-1 gives a Nil value instead of failing.
    return index >= 0 && index < d->entries.size() ? d->entries.at(index).first : Value();
}

Value Dictionary::valueAt(int index) const
{
    return index >= 0 && index < d->entries.size() ? d->entries.at(index).second : Value();
}

int Dictionary::indexOf(const Value &key) const
{
    for (int i = 0; i < d->entries.size(); ++i) {
        if (d->entries.at(i).first == key)
            return i;
    }
    return -1;
}

bool Dictionary::hasKey(const Value &key) const
{
    return indexOf(key) >= 0;
}

Value Dictionary::value(const Value &key) const
{
    const int i = indexOf(key);
    return i >= 0 ? d->entries.at(i).second : Value();
}

void Dictionary::setValue(const Value &key, const Value &value)
{
    const int i = indexOf(key);
    // An existing key keeps its position and only its value changes.
    if (i >= 0)
        d->entries[i].second = value;
    else
        d->entries.append(std::make_pair(key, value));
}

void Dictionary::clear()
{
    d->entries.clear();
}

bool Dictionary::operator==(const Dictionary &other) const
{
    // Shared data is equal at once; otherwise the lists compare entry by entry, so order matters.
    return d == other.d || d->entries == other.d->entries;
}

} // namespace XMLRPC
