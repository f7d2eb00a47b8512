// Schedules as tasks of the Task Scheduler (2.0), in its folder "\Trelvani", one task per name. The task
// goes over as XML (ITaskFolder::RegisterTask) and comes back as XML (IRegisteredTask::get_Xml): the
// object model of triggers differs between the system's versions and Wine, the schema does not.
#include "platform/NativeSchedules.h"

#include "platform/Reasons.h"
#include "platform/win32/Com.h"
#include "platform/win32/TaskXml.h"
#include "platform/win32/Win32.h"

#include <taskschd.h>

#include <cstdio>

namespace trelvani::platform::native {

namespace {

using win32::Bstr;
using win32::ComPtr;
using win32::Utf8;
using win32::Wide;

constexpr const wchar_t* FolderPath = L"\\Trelvani";

// The calling thread in the multithreaded apartment for the call; one already in another apartment
// (a window's thread with OLE) is used as it is.
class Apartment {
public:
    Apartment()
        : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~Apartment() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    HRESULT Result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

private:
    HRESULT result_;
};

bool Missing(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The system's words for the result: its own table for its error numbers, the Task Scheduler's
// messages for its own results, the number where neither has a text.
std::string Reason(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return ReasonText(win32::Win32Error(static_cast<DWORD>(HRESULT_CODE(hr))));
    for (const HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleW(L"taskschd.dll")}) {
        const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                            (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(flags, module, static_cast<DWORD>(hr), 0,
                                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring_view w(text ? text : L"", n);
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
            w.remove_suffix(1);
        std::string out = Utf8(w);
        if (text)
            LocalFree(text);
        if (!out.empty())
            return out;
    }
    char number[32];
    std::snprintf(number, sizeof number, "Fehler 0x%08lX", static_cast<unsigned long>(hr));
    return number;
}

bool Fail(std::string* why, const char* sentence, HRESULT hr) {
    if (why)
        *why = std::string(sentence) + ": " + Reason(hr);
    return false;
}

constexpr const char* Unreachable = "Die Aufgabenplanung ist nicht erreichbar";
constexpr const char* NotTaken = "Die Aufgabenplanung hat den Zeitplan nicht angenommen";
constexpr const char* NotRemoved = "Die Aufgabenplanung hat den Zeitplan nicht entfernt";
constexpr const char* NotGiven = "Die Aufgabenplanung gibt den Zeitplan nicht heraus";

HRESULT Connect(ComPtr<ITaskService>& service) {
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  reinterpret_cast<void**>(service.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    VARIANT none;
    VariantInit(&none);
    return service->Connect(none, none, none, none);
}

// One call's apartment and connected service; the service goes before the apartment.
struct Session {
    Apartment apartment;
    ComPtr<ITaskService> service;

    HRESULT Open() { return FAILED(apartment.Result()) ? apartment.Result() : Connect(service); }
};

HRESULT OpenFolder(ITaskService* service, ComPtr<ITaskFolder>& folder) {
    return service->GetFolder(Bstr(FolderPath).Get(), folder.ReleaseAndGetAddressOf());
}

HRESULT MakeFolder(ITaskService* service, ComPtr<ITaskFolder>& folder) {
    HRESULT hr = OpenFolder(service, folder);
    if (!Missing(hr))
        return hr;
    ComPtr<ITaskFolder> root;
    if (FAILED(hr = service->GetFolder(Bstr(L"\\").Get(), root.ReleaseAndGetAddressOf())))
        return hr;
    VARIANT none;
    VariantInit(&none);
    hr = root->CreateFolder(Bstr(FolderPath).Get(), none, folder.ReleaseAndGetAddressOf());
    // Made by another caller in the meantime.
    if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
        hr = OpenFolder(service, folder);
    return hr;
}

// The folder goes with its last task; one that still holds a task is refused by the system.
void DropFolderIfEmpty(ITaskService* service) {
    ComPtr<ITaskFolder> root;
    if (SUCCEEDED(service->GetFolder(Bstr(L"\\").Get(), root.ReleaseAndGetAddressOf())))
        root->DeleteFolder(Bstr(FolderPath).Get(), 0);
}

// The logged-on user as the system names accounts in a task, "DOMAIN\name".
bool CurrentUser(std::wstring& user, std::string* why) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return Fail(why, NotTaken, HRESULT_FROM_WIN32(GetLastError()));
    const win32::Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return Fail(why, NotTaken, HRESULT_FROM_WIN32(GetLastError()));
    const SID_AND_ATTRIBUTES* sid = reinterpret_cast<const SID_AND_ATTRIBUTES*>(buffer.data());
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid->Sid, name, &nameSize, domain, &domainSize, &use))
        return Fail(why, NotTaken, HRESULT_FROM_WIN32(GetLastError()));
    user = domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return true;
}

std::string LocalTimeText(DATE when) {
    SYSTEMTIME time{};
    if (when == 0 || !VariantTimeToSystemTime(when, &time))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute);
    return text;
}

} // namespace

bool RegisterSchedule(const std::string& name, const ScheduleAction& action, const ScheduleTime& when,
                      std::string* why) {
    Session session;
    if (const HRESULT hr = session.Open(); FAILED(hr))
        return Fail(why, Unreachable, hr);
    ComPtr<ITaskFolder> folder;
    if (const HRESULT hr = MakeFolder(session.service.Get(), folder); FAILED(hr))
        return Fail(why, NotTaken, hr);
    std::wstring user;
    if (!CurrentUser(user, why))
        return false;
    const Bstr taskName(Wide(name));
    const Bstr xml(win32::TaskXml(name, action, when, Utf8(user), win32::FirstDay(when, [] {
                                      SYSTEMTIME now{};
                                      GetLocalTime(&now);
                                      return now;
                                  }())));
    VARIANT none;
    VariantInit(&none);
    ComPtr<IRegisteredTask> task;
    if (const HRESULT hr =
            folder->RegisterTask(taskName.Get(), xml.Get(), TASK_CREATE_OR_UPDATE, none, none,
                                 TASK_LOGON_INTERACTIVE_TOKEN, none, task.ReleaseAndGetAddressOf());
        FAILED(hr))
        return Fail(why, NotTaken, hr);
    // The system may take a task and keep less of it than it was given (Wine keeps neither trigger nor
    // command): what it holds is read back, and a task that would not run as asked goes again.
    Bstr held;
    const HRESULT hr = task ? task->get_Xml(held.Put()) : E_POINTER;
    const auto content = SUCCEEDED(hr) ? win32::ReadTaskXml(held.Text()) : std::nullopt;
    if (content && content->when == when && content->action.program == action.program &&
        content->action.arguments == action.arguments)
        return true;
    folder->DeleteTask(taskName.Get(), 0);
    DropFolderIfEmpty(session.service.Get());
    if (FAILED(hr))
        return Fail(why, NotTaken, hr);
    if (why)
        *why =
            "Die Aufgabenplanung hat den Zeitplan nicht vollständig übernommen: Zeitpunkt oder Befehl fehlen "
            "in der Aufgabe, die sie hält.";
    return false;
}

bool RemoveSchedule(const std::string& name, std::string* why) {
    Session session;
    if (const HRESULT hr = session.Open(); FAILED(hr))
        return Fail(why, Unreachable, hr);
    ComPtr<ITaskFolder> folder;
    HRESULT hr = OpenFolder(session.service.Get(), folder);
    if (Missing(hr))
        return true;
    if (FAILED(hr))
        return Fail(why, NotRemoved, hr);
    hr = folder->DeleteTask(Bstr(Wide(name)).Get(), 0);
    if (FAILED(hr) && !Missing(hr))
        return Fail(why, NotRemoved, hr);
    DropFolderIfEmpty(session.service.Get());
    return true;
}

std::optional<RegisteredAction> ReadRegistered(const std::string& name, std::string* why) {
    Session session;
    HRESULT hr = session.Open();
    if (FAILED(hr)) {
        Fail(why, Unreachable, hr);
        return std::nullopt;
    }
    ComPtr<ITaskFolder> folder;
    ComPtr<IRegisteredTask> task;
    hr = OpenFolder(session.service.Get(), folder);
    if (SUCCEEDED(hr))
        hr = folder->GetTask(Bstr(Wide(name)).Get(), task.ReleaseAndGetAddressOf());
    if (Missing(hr))
        return RegisteredAction{};
    Bstr xml;
    if (SUCCEEDED(hr))
        hr = task->get_Xml(xml.Put());
    if (FAILED(hr)) {
        Fail(why, NotGiven, hr);
        return std::nullopt;
    }
    const auto content = win32::ReadTaskXml(xml.Text());
    if (!content) {
        if (why)
            *why = "Die Aufgabe „" + name +
                   "“ in der Aufgabenplanung hat eine Form, die Trelvani nicht lesen kann; sie lässt sich "
                   "ersetzen oder entfernen.";
        return std::nullopt;
    }
    RegisteredAction registered;
    registered.when = content->when;
    registered.action = content->action;
    // The system's own next start; zero or none where it computes none (Wine).
    DATE next = 0;
    if (SUCCEEDED(task->get_NextRunTime(&next)))
        registered.nextRun = LocalTimeText(next);
    return registered;
}

} // namespace trelvani::platform::native
