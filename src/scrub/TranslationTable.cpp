/*
 * Keeps the table as a list of pairs in which each key appears once, found by a linear search that
 * insert, remove and Value all share. forRewrite turns it into byte pairs and routes each
 * replacement that contains a later search text through a random token, restored after all other
 * pairs.
 */
#include "scrub/TranslationTable.h"

#include <QRandomGenerator>

namespace scrub {

int TranslationTable::indexOf(const QString &key) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        // Exact comparison: keys differing only in case are distinct.
        if (m_entries.at(i).first == key)
            return i;
    }
    return -1;
}

QString TranslationTable::Value(const QString &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_entries.at(i).second;
}

void TranslationTable::insert(const QString &key, const QString &value)
{
    const int i = indexOf(key);
    if (i >= 0)
        m_entries[i].second = value;
    else
        m_entries.append({ key, value });
}

void TranslationTable::remove(const QString &key)
{
    const int i = indexOf(key);
    if (i >= 0)
        m_entries.removeAt(i);
}

std::vector<BytePair> TranslationTable::forRewrite() const
{
    std::vector<BytePair> pairs;
    for (const auto &[key, value] : m_entries) {
        if (!key.isEmpty())
            pairs.push_back({ key.toStdString(), value.toStdString() });
    }
    std::vector<BytePair> finals;
    const std::size_t n = pairs.size();
    for (std::size_t i = 0; i < n; ++i) {
        bool chained = false;
        bool shielded = false;
        for (std::size_t j = i + 1; j < n; ++j) {
            const std::string &later = pairs[j].from;
            // An exact match is a chain and wins over containment; for example "/a"->"x.org/b"
            // followed by "x.org"->"y.org" is shielded.
            if (pairs[i].to == later)
                chained = true;
            else if (pairs[i].to.find(later) != std::string::npos)
                shielded = true;
        }
        if (chained || !shielded)
            continue;
        // Bytes that never stand in UTF-8 (0xF8 to 0xFF), so no search text can find any part of
        // the token; random, so that no dump or file holds it.
        std::string token;
        for (int k = 0; k < 24; ++k)
            token += char(0xF8 + QRandomGenerator::global()->bounded(8));
        // The restoring pair is kept back until every original pair has run.
        finals.push_back({ token, pairs[i].to, true });
        pairs[i].to = token;
    }
    // Restoring pairs go last, in the order of their entries.
    pairs.insert(pairs.end(), finals.begin(), finals.end());
    return pairs;
}

} // namespace scrub
