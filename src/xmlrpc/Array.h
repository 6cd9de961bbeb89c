#pragma once

#include <initializer_list>
#include <memory>

namespace XMLRPC {

class Value;

// An ordered list of general values. Copies share one list: a message holds the array it was
// given, so what the owner appends before the call is serialised is what goes out.
class Array
{
public:
    Array();
    Array(std::initializer_list<Value> values);

    int count() const;
    bool isEmpty() const { return count() == 0; }
    Value at(int index) const; // nothing when the index is out of range
    void append(const Value &value);
    void set(int index, const Value &value);
    void clear();

    // True when both handles share one list.
    bool sameAs(const Array &other) const { return d == other.d; }
    // Element by element.
    bool operator==(const Array &other) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace XMLRPC
