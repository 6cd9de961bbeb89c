#pragma once

// Settings of the privileged command channel (App::ShellElevated). The channel itself is a
// method of the application object.
namespace ElevatedChannel {

// How many seconds a request waits for its reply (60); the reply is looked for many times a
// second meanwhile. Tests shorten it.
int pollLimit();
void setPollLimit(int polls);

} // namespace ElevatedChannel
