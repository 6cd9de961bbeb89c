#pragma once

#include <memory>

namespace XMLRPC {

class Value;

// Two general values. In a message the left one names the XML-RPC type and the right one is
// the value.
class Pair
{
public:
    Pair(const Value &left, const Value &right);

    Value left() const;
    Value right() const;

    bool operator==(const Pair &other) const;

private:
    struct Data;
    std::shared_ptr<const Data> d;
};

} // namespace XMLRPC
