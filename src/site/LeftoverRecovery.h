#pragma once

#include <QStringList>

// What site roads of programs that ended midway left behind: their staging folders, and the
// databases, accounts and folders their journals name (SiteJournal). Run at start-up and before
// each new staging; what a registered site uses is never touched, and what cannot be removed
// now (the database server is not running) stays in its journal for the next time.
class LeftoverRecovery
{
public:
    // Removes the leftovers and, when anything went, tells the user in one message. Returns
    // what was removed ("the database x", "the folder /y"), in journal order.
    static QStringList run();
};
