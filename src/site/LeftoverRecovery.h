#pragma once

#include <QStringList>

// What site roads of programs that ended midway left behind, as their journals (SiteJournal)
// name it. Run at start-up and before each new staging. Only journals no running process holds
// are taken, and of what they name only what such a road could have made in this stack:
// - work folders and files below the stack's or the data folder's temporary folder,
// - folders the road made for a site, and the entries it put into a folder that existed,
//   each still the very folder the road made or found (its identity, or, when the road died
//   before noting that, a folder holding no files),
// - databases and accounts named the way the program names them, that no registered site uses,
// - the root the destination check made for a new site, once it holds no files (what the road
//   placed there goes first) and no registered site has it,
// - the old site of a move, or a site being removed: put back whole (served again) while the road
//   had not begun to remove it and its record still names it; once the road had begun, or the
//   new site took its name, what is left of it goes: its record, its database and account, and
//   its folder (still the very folder), a moved site's repository going along to the new site
//   first,
// - a server configuration installed with a new site the registry does not name, or one that
//   may still serve the old root of a move and not the new site (unless the registry names the
//   new site's name at the old root): installed again from the registry (once, however many
//   entries ask for it, while the registry stays as it is),
// - a site a road registered and had the web server serve, stopped before it checked that the
//   root's path still leads to the folder it held: checked now (the folder at that path, reached
//   without following a link, and the registered path, by identity); a root lost meanwhile takes
//   the site's record out and installs the configuration without it, and its database goes
//   unless it was a moved site's whose old site was gone,
// - a web server reload a road owed (it was stopped before the running server took the
//   configuration it installed): asked for once, after all the above, when the server runs;
//   said only when it fails.
// What a registered site uses is never touched; anything else a journal names is left alone and
// named in the message; what cannot be removed now (the database server is not running) stays
// in its journal for the next time, and a folder whose removal stopped midway (a folder in it was
// moved meanwhile) is named in the message with what it left.
class LeftoverRecovery
{
public:
    // Removes the leftovers and tells the user in one message what went, by the site it was made
    // for (databases and folders; what went into a folder that was there, by that folder; work in
    // the temporary folders goes without a word), each site kept or removed, and what was left
    // alone. Returns all that
    // was removed ("the database x", "the folder /y"), in the order it went (a journal's later
    // entries first).
    static QStringList run();

    // The repository at the root of a moved site goes along to the new root (the site model
    // leaves it out of the copy), unless one stands there already. False when it could not.
    static bool keepRepository(const QString &oldRoot, const QString &newRoot);
};
