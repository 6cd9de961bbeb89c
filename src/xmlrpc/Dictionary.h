#pragma once

#include <memory>

namespace XMLRPC {

class Value;

// General values keyed by general values, in the order the keys were first set. Copies share
// one dictionary, as arrays do. Keys compare exactly (kind and content).
class Dictionary
{
public:
    Dictionary();

    int count() const;
    Value key(int index) const; // nothing when the index is out of range
    Value valueAt(int index) const;
    bool hasKey(const Value &key) const;
    // The value of a key; nothing when the key is absent.
    Value value(const Value &key) const;
    // Replaces the value of a present key in its place, else appends the key.
    void setValue(const Value &key, const Value &value);
    void clear();

    bool sameAs(const Dictionary &other) const { return d == other.d; }
    // Same keys in the same order with equal values.
    bool operator==(const Dictionary &other) const;

private:
    int indexOf(const Value &key) const;

    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace XMLRPC
