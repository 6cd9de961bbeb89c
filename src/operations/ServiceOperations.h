#pragma once

#include <QString>

class QLabel;

namespace ui {
class winWizard;
}

namespace operations {

// Starting and stopping the local stack on pages 7 (pgStartServer) and 6 (pgStopServer), only
// through the stack's control command run with administrator rights by the privileged helper.
class ServiceOperations
{
public:
    explicit ServiceOperations(ui::winWizard &wizard);

    // Makes sure the helper runs (launching and probing it when it does not; page 1 and a box
    // that says so when it does not answer), regenerates the PHP settings and the server
    // configuration, then restarts the stack with a "start_services" notice to the runtime.
    // "Done!" only when both servers run and no step failed; otherwise the page says which
    // server did not start and why (the port another program holds, or the server's own words)
    // and keeps its Next disabled.
    void OpStartServices();
    // Stops the stack, cleans the stack's temporary folder and lets the helper quit. A server
    // still running, or a step that failed, is shown in the same way.
    void OpStopServices();

    // The command lines sent.
    static QString staleFilesCommand();
    static QString helperProgram();
    static QString restartCommand();
    static QString stopCommand();
    // What the helper's reply to a start or stop says went wrong ("Error - ..."), "" when
    // nothing did: no answer at all, a step the helper refused or a step that failed. A command
    // line in it is shown as it runs here, with the stack's folder, never in its Windows form.
    static QString outcome(const QString &reply, bool answered);
    // Deletes the items of the folder whose name's part after the last "." (the whole name when
    // it has none) is "tmp", in any letter case; false when the folder cannot be read or an item
    // cannot be deleted (the items after it are left alone).
    static bool cleanTemporaryFolder(const QString &folder);

private:
    // Busy: wheel shown, tick and result hidden, Close and Next disabled. Ended: the wheel hidden,
    // Close enabled; done ticks the step, shows "Done!" and enables Next; a failure shows why
    // in the result's place and leaves Next disabled, so the wizard stays on the page.
    void setStartBusy();
    void endStart(const QString &problem);
    void setStopBusy();
    void endStop(const QString &problem);
    static void showOutcome(QLabel *label, const QString &error);
    // Starts the helper program without waiting for it.
    static void launchHelper(const QString &program);

    ui::winWizard &m_wizard;
};

} // namespace operations
