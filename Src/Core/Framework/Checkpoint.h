#pragma once
// Named points in the reporter's work (an archive created, written,
// committed; an upload starting or done; files deleted) where a test can
// freeze the process to end it there and see that nothing was lost.
//
// DROPVANE_STOP_AT=name stops the process (Platform::SuspendProcess) the
// first time it passes `name`; "name#N" stops it on the N-th pass. Without
// the variable a checkpoint does nothing.
void Framework_Checkpoint(const char* name);
