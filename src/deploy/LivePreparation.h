#pragma once

#include <QString>
#include <QStringList>

class WPSite;

namespace ui {
class winWizard;
}

namespace deploy {

// Gets a staged copy of a local site ready for a live server. The local site itself is never
// changed, except that its blog_public option holds the live value for the length of the dump.
//
// The inputs are the wizard's: fiWPSource (the local site's folder), sSiteName (the live domain),
// fiWPSite (the archive or upload target), txtDocRoot and the live database fields of page 18.
class LivePreparation
{
public:
    // Steps 1 to 6, run once for an export or a deployment (by the scrub-option step when the
    // user customises the scrub list, else by the export or deploy operation):
    //  1. stages the local site as a new current site (Common::myWPSite), replacing any other;
    //     with databaseOnly only its wp-config.php;
    //  2. purges development leftovers from the copy: a "nbproject" folder and a
    //     "dreamweaver.ste" file directly in the site root, a transfer folder "qj-deploy" left
    //     there (the live plug-in refuses to receive one), every ".gitignore", ".gitconfig",
    //     "__MACOSX" and ".DS_Store" file and every ".git", ".svn", ".dropbox" and "_notes" folder;
    //  3.-5. dumps the local site's database into the copy's "database.sql", with blog_public
    //     set for the live site's search-engine visibility during the dump and put back after
    //     it (also when the dump fails); a local site without wp-config.php gets no dump;
    //  6. builds the default scrub list towards the live domain and DOCUMENT_ROOT.
    //     The copy keeps the links that stay inside the site and brings what the others lead
    //     to where the site's own account may read it (LeavingCopy); the links left out are
    //     listed to the user after step 2.
    // Failed steps are shown and the sequence goes on, except two: false when the site could
    // not be staged at all, or when its database could not be dumped (the reason has been
    // shown, the current site released); a site without its database goes nowhere.
    static bool prepare(ui::winWizard &w, bool visible, bool databaseOnly);

    // Step 7, run by the export and deploy operations every time: the live database settings of
    // page 18 go into the staged wp-config.php.
    static void writeLiveSettings(ui::winWizard &w);

    // True when the site has a staged folder to work on.
    static bool staged(const WPSite *site);
};

} // namespace deploy
