/*
 * Holds two Values in immutable shared data, so copies of a pair share it; equality first checks
 * for the same data, then compares both sides.
 */
#include "xmlrpc/Pair.h"

#include "xmlrpc/Value.h"

namespace XMLRPC {

struct Pair::Data
{
    Value left;
    Value right;
};

Pair::Pair(const Value &left, const Value &right)
    : d(std::make_shared<const Data>(Data { left, right }))
{ }

Value Pair::left() const
{
    return d->left;
}

Value Pair::right() const
{
    return d->right;
}

bool Pair::operator==(const Pair &other) const
{
    return d == other.d || (d->left == other.d->left && d->right == other.d->right);
}

} // namespace XMLRPC
