#pragma once

#include "app/App.h"
#include "support/HelperChannel.h"

#include <memory>

// The shared stack as the stack suites drive it through an application object.
namespace testsupport {

// Whether the stack holds what its set-up leaves on a machine: the privileged channel's key and
// a hosts file.
bool readyStack();

// Starts the privileged helper when none runs (the stack's set-up starts one), kept in `own` and
// stopped when it goes. False when it does not start.
bool startHelper(App &app, std::unique_ptr<HelperProcess> &own);

// Whether the helper runs a command for `app`. The channel is one folder for every program on the
// stack, so a reply may go to another test program running at the same moment: the check takes
// a few rounds.
bool helperAnswers(App &app);

// All of the above for an application object made here on the ready stack: the preferences
// loaded, the stack's folder and its temporary folder, the database's administrator account. The
// helper started, if any, goes to `ownHelper`. False when a step fails.
bool openStackApp(std::unique_ptr<App> &app, std::unique_ptr<HelperProcess> &ownHelper);

} // namespace testsupport
