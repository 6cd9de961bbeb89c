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
    // hands it to the runtime's blank.php.
    virtual void Reload();

    // The command line Reload sends.
    static QString reloadCommand(const App &app);
};
