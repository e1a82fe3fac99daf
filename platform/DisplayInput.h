#pragma once
// Where the user's input comes from: the descriptor of the display connection when the program
// shows its windows on an X server, -1 elsewhere (another platform, or before the application is
// made). Something to read on it means an event (a click, a key, a move) is on its way.

namespace vp {

int displayInputDescriptor();

} // namespace vp
