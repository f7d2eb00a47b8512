#pragma once

namespace trelvani::gui {
class Prompt;
}

namespace trelvani::netdrive {

class TSambaForm;

// Before each run command: connects the dialog's drive when its automatic connection is on. A
// failure is told and the run goes on; its drive check stops it when the destination needs the drive.
// While the dialog's own connection still waits, its outcome is taken.
void AutoConnectDrive(TSambaForm& form, gui::Prompt& prompt);

// First step of Exit: disconnects the dialog's drive when its automatic connection is on, after any
// call of the dialog that still waits. A failure is told and the program still closes.
void AutoDisconnectDrive(TSambaForm& form, gui::Prompt& prompt);

} // namespace trelvani::netdrive
