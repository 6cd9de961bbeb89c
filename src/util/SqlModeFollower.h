#pragma once

#include "util/SqlTextRules.h"

#include <string>
#include <string_view>
#include <unordered_map>

// How SQL text is read where the SQL mode changes it, in one place for every reader of a dump:
// the check of the client's commands before a load, and the scan and the rewrite of the
// scrubber. Each reads the statements of a dump as the client and the server read them, and so
// each has to know the mode the server has when it runs a statement (it tells the client after
// each one): with NO_BACKSLASH_ESCAPES a backslash in a string is a byte like any other, and with
// ANSI_QUOTES a text in double quotes is a name, in which a backslash is a byte too.
namespace util::sqltext {

// The SQL mode through a dump's statements. A statement changes it when it is a SET (also one
// inside a comment the server runs, /*!40101 ... */) that assigns sql_mode (SQL_MODE, SESSION
// sql_mode, @@sql_mode, @@session.sql_mode): a quoted list of modes sets both flags from the
// modes it names (ANSI, ORACLE and the other modes of other servers include ANSI_QUOTES),
// DEFAULT clears both, @@sql_mode keeps them, and a user variable gives the mode it was given
// (SET @OLD_SQL_MODE=@@SQL_MODE saves the mode of the moment). Only a statement that names
// sql_mode can change the mode.
//
// What cannot be read here (a function, a list written with escapes, a prepared statement run
// by EXECUTE, a variable never given, the global mode) leaves the flags as they were, but for a
// variable never given, which is taken for the mode the dump is loaded with (the server refuses
// such a SET, and the load stops there). The follower then no longer vouches for its reading:
// followed() stays false from there on, for a reader that must refuse what it cannot be sure of.
class ModeFollower
{
public:
    explicit ModeFollower(bool backslashes = true)
        : m_loading(backslashes)
        , m_backslashes(backslashes)
    { }
    // Whether a backslash in a string escapes the byte after it.
    bool backslashes() const { return m_backslashes; }
    // Whether a text in double quotes is a name.
    bool ansiQuotes() const { return m_ansiQuotes; }
    // Whether every statement that named the mode could be read.
    bool followed() const { return m_followed; }
    // Whether a backslash escapes the byte after it inside a text opened by quote (' " or `).
    bool escapesIn(char quote) const
    {
        return sqltext::escapesIn(quote, m_backslashes, m_ansiQuotes);
    }

    // One statement the client sends, as the dump writes it (comments before and inside it
    // included), without its delimiter. True when it is (or holds) a SET or an EXECUTE, which
    // can change the mode.
    //
    // Under another delimiter than ";" the client sends everything up to it as one text, and the
    // server runs each statement of it in turn (a mode set by one is in force for the next): a
    // ";" outside strings, names and comments ends one, but inside the body of a stored program
    // (CREATE PROCEDURE ... BEGIN ... END) or a compound statement. A program created whole
    // (the text ends with the END of a BEGIN) runs nothing of its body; where the server's own
    // reading of a program or a compound statement would be needed to tell which SET runs, the
    // mode is not followed (followed() false).
    bool statement(std::string_view text, std::string_view delimiter = ";");
    // The same for a statement as the dump writes it with the client's own commands in
    // backslash form in it ("\\d ;;" inside a statement, or before it on its line): the client
    // sends none of their text (util::sqltext::afterBackslash).
    bool written(std::string_view text, std::string_view delimiter = ";");

    // The statement as the server reads its words: letters lowered, the comments it does not
    // run left out and the marks of those it runs ("/*!40101", "*/") read as blanks; strings
    // and names kept as they stand, read with the mode's escapes.
    std::string wordsOf(std::string_view text) const;

private:
    struct Value
    {
        bool known; // the mode can be told
        bool sure; // and the server takes it
        bool backslashes;
        bool ansiQuotes;
    };
    // One statement the server runs.
    bool oneStatement(std::string_view text);
    // The text the client sends of a statement as the dump writes it (see written()).
    std::string sentText(std::string_view text, std::string_view delimiter) const;
    // Where the first ";" outside strings, names and comments stands in text from from, read in
    // the mode of the moment; npos when none does.
    std::size_t semicolon(std::string_view text, std::size_t from) const;
    Value valueOf(std::string_view value) const;
    void assign(std::string_view assignment);

    bool m_loading;
    bool m_backslashes;
    bool m_ansiQuotes = false;
    bool m_followed = true;
    // The user variables given a mode, by name: looked up at each SET that names one (a dump may
    // save the mode in as many variables as it has statements).
    std::unordered_map<std::string, Value> m_variables;
};

} // namespace util::sqltext
