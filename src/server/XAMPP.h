#pragma once

#include <QString>

class App;

// The local web stack: whether it runs, and how to make Apache pick up a changed site list
// while telling the PHP runtime what just happened. Stateless; start-up keeps one instance in
// Common::myXAMPP.
class XAMPP
{
public:
    virtual ~XAMPP() = default;

    // True when the privileged helper, MySQL and Apache all run (asked in that order).
    virtual bool IsServerRunning();
    // Has Apache take its new configuration through the privileged helper (a graceful reload,
    // a restart when that fails) and, when a RuntimeAction is recorded in App.last_ui_event,
    // hands it to the runtime's blank.php. "" when Apache took it, or when the helper did not
    // answer within its poll limit (whether the site answers tells then); otherwise what went
    // wrong, in the control command's own words (reloadFailure).
    virtual QString Reload();

    // The command line Reload sends.
    static QString reloadCommand(const App &app);
    // What the reply to reloadCommand says went wrong with the reload (or the restart after
    // it): the lines the reload step printed, up to the helper's note that it failed; "" when
    // it did not fail (a notice the runtime did not take is not the web server's failure).
    static QString reloadFailure(const QString &reply);
};
