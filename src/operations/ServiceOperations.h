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

    // Makes sure the helper runs (launching and probing it when it does not; page 1 when it does
    // not answer), regenerates the PHP settings and the server configuration, then restarts the
    // stack with a "start_services" notice to the runtime.
    void OpStartServices();
    // Stops the stack, cleans the stack's temporary folder and lets the helper quit.
    void OpStopServices();

    // The command lines sent.
    static QString staleFilesCommand();
    static QString helperProgram();
    static QString restartCommand();
    static QString stopCommand();
    // What the helper's reply to a start or stop says went wrong ("Error - ..."), "" when
    // nothing did: no answer at all, a step the helper refused or a step that failed.
    static QString outcome(const QString &reply, bool answered);
    // Deletes the items of the folder whose name's part after the last "." (the whole name when
    // it has none) is "tmp", in any letter case; false when the folder cannot be read or an item
    // cannot be deleted (the items after it are left alone).
    static bool cleanTemporaryFolder(const QString &folder);

private:
    void setStartBusy(bool busy);
    void setStopBusy(bool busy);
    static void showOutcome(QLabel *label, const QString &error);
    // Starts the helper program without waiting for it.
    static void launchHelper(const QString &program);

    ui::winWizard &m_wizard;
};

} // namespace operations
