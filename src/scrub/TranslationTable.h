#pragma once

#include <QList>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace scrub {

// A search text and its replacement, as bytes, in the order the rewrite applies them.
struct BytePair
{
    std::string from;
    std::string to;
    // The entry that turns a private token back into its replacement (see forRewrite): it must
    // run wherever the token was written.
    bool restoresToken = false;
};

// The translation table of the scrubbers: search text to replacement, one replacement per
// search text, kept in the order the search texts were first added (the site model's scrub
// list and the base-folder placeholder chain depend on that order). Search texts are compared
// byte for byte: two that differ only in letter case are two entries.
class TranslationTable
{
public:
    int Count() const { return int(m_entries.size()); }
    // The i-th search text, i from 0 to Count() - 1.
    QString Key(int i) const { return m_entries.at(i).first; }
    // The replacement of a search text; "" when it is not in the table.
    QString Value(const QString &key) const;
    bool HasKey(const QString &key) const { return indexOf(key) >= 0; }

    // Stores key -> value: a new key goes to the end, a known key keeps its place.
    void insert(const QString &key, const QString &value);
    void remove(const QString &key);
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<std::pair<QString, QString>> &entries() const { return m_entries; }

    // The table as the rewrite applies it. Empty search texts are dropped (they would change
    // nothing). A replacement that contains the search text of a later entry would be
    // rewritten again by that entry (a new site folder named after the old domain loses its
    // name to the domain translation), so such a replacement is first written as a private
    // token (of bytes no UTF-8 search text holds) and the token is turned into the replacement
    // after every other entry has run. A
    // replacement that IS a later search text is a deliberate chain (old folder -> placeholder
    // -> new folder) and stays as it is.
    std::vector<BytePair> forRewrite() const;

private:
    int indexOf(const QString &key) const;

    QList<std::pair<QString, QString>> m_entries;
};

} // namespace scrub
