#pragma once

#include <QString>

namespace operations {

class ProgressPage;

// The last look of the create, copy, move and import operations: the new site's home page is
// asked for over HTTP from the stack's web server (127.0.0.1, port 80) under the site's own
// name, as a browser on this machine would. "Done!" is shown only for a site that answers; for
// one that does not, the user is told why.
class SiteAnswer
{
public:
    // "" when http://<siteName>/ answers with a status below 400 (WordPress's install screen
    // answers with a redirect) and that answer is not the one the web server gives for a name it
    // has no site for (its default pages, which also answer a site whose virtual host is
    // missing); otherwise the reason, naming a folder on the way to root that the web server's
    // account cannot open when there is one. A server that is still starting (no connection,
    // 502 to 504) is asked again for a while.
    static QString problem(const QString &siteName, const QString &root);

    // The folder on the way to root (or root itself) that account cannot search, or root when
    // it cannot read it; "" when it can reach it, or when account is unknown.
    static QString closedFolder(const QString &root, const QString &account);

    // Progress end; "Done!" only when the site answers, otherwise the reason in an error box
    // and in the place of "Done!" on the page, and false: the road, whose site is registered, then
    // ends on its progress page (ProgressPage::endNotReady), never on its closing page.
    static bool finish(ProgressPage &progress, const QString &siteName, const QString &root);

    // How long a server that does not answer yet is waited for (seconds; 20).
    static int waitSeconds();
    static void setWaitSeconds(int seconds);
};

} // namespace operations
