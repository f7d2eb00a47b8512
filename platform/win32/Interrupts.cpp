#include "platform/Interrupts.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

namespace {

std::atomic<std::atomic<bool>*> cancelFlag{nullptr};

// The system calls this on a thread of its own for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    std::atomic<bool>* flag = cancelFlag.load();
    if (!flag)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // Asked twice: the user wants out now. Ended with the status the system's own handling gives, so
    // that a script never reads it as success (Wine's own handling would end with 0).
    if (flag->exchange(true))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    // After a close, logoff or shutdown the system ends the process as soon as this returns: wait
    // here, so that the run stops in order and writes its report until the process ends itself
    // (or the system's own time limit runs out).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

// No loop of the window program watches interrupts on Windows yet.
int NotifyOnInterrupt() {
    return -1;
}

bool TakeInterruptNotice() {
    return false;
}

void CancelOnInterrupt(std::atomic<bool>& flag) {
    // A console program started with Ctrl+C ignored (start /b) inherits that: take it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    cancelFlag.store(&flag);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void StopCancelOnInterrupt() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    cancelFlag.store(nullptr);
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace trelvani::platform
