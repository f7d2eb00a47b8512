#include "platform/win32/TaskXml.h"

#include "platform/win32/Com.h"
#include "platform/win32/Win32.h"

#include <msxml2.h>
#include <shellapi.h>

#include <array>
#include <memory>

namespace trelvani::platform::win32 {

namespace {

constexpr std::array<const wchar_t*, 7> DayNames = {L"Monday", L"Tuesday",  L"Wednesday", L"Thursday",
                                                    L"Friday", L"Saturday", L"Sunday"};

std::wstring Escaped(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::wstring Element(const wchar_t* name, std::wstring_view text) {
    return std::wstring(L"<") + name + L">" + Escaped(text) + L"</" + name + L">";
}

std::wstring Two(int n) {
    return {static_cast<wchar_t>(L'0' + n / 10), static_cast<wchar_t>(L'0' + n % 10)};
}

// The task's XML read back by the system's MSXML 6. The text comes from the scheduler, yet it is read
// as any text from outside: no DTD, nothing fetched or checked against a schema.
// mingw-w64's msxml2.h names neither the version 6 document nor IXMLDOMDocument2's interface id.
constexpr CLSID DomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID DomDocument2Id = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

bool SetProperty(IXMLDOMDocument2* document, const wchar_t* name, VARIANT value) {
    const Bstr property(name);
    return property && document->setProperty(property.Get(), value) == S_OK;
}

bool SetProperty(IXMLDOMDocument2* document, const wchar_t* name, const wchar_t* text) {
    const Bstr value(text);
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BSTR;
    variant.bstrVal = value.Get();
    return value && SetProperty(document, name, variant);
}

bool SetProperty(IXMLDOMDocument2* document, const wchar_t* name, bool on) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BOOL;
    variant.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return SetProperty(document, name, variant);
}

// The parsed task, asked by XPath with t: as the task schema's namespace; nothing for a text that is
// not well-formed or that carries a DTD.
ComPtr<IXMLDOMDocument2> Parsed(std::wstring_view xml) {
    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(DomDocument60, nullptr, CLSCTX_INPROC_SERVER, DomDocument2Id,
                                reinterpret_cast<void**>(document.GetAddressOf()))) ||
        !document)
        return nullptr;
    if (FAILED(document->put_async(VARIANT_FALSE)) || FAILED(document->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document->put_resolveExternals(VARIANT_FALSE)) ||
        !SetProperty(document.Get(), L"ProhibitDTD", true) ||
        !SetProperty(document.Get(), L"SelectionLanguage", L"XPath") ||
        !SetProperty(document.Get(), L"SelectionNamespaces",
                     L"xmlns:t='http://schemas.microsoft.com/windows/2004/02/mit/task'"))
        return nullptr;
    const Bstr text(xml);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!text || document->loadXML(text.Get(), &loaded) != S_OK || loaded != VARIANT_TRUE)
        return nullptr;
    // Wine's MSXML takes ProhibitDTD without keeping to it: a document type refuses the text here.
    ComPtr<IXMLDOMDocumentType> type;
    if (FAILED(document->get_doctype(type.GetAddressOf())) || type)
        return nullptr;
    return document;
}

ComPtr<IXMLDOMNode> Select(IXMLDOMNode* from, const wchar_t* path) {
    ComPtr<IXMLDOMNode> node;
    const Bstr query(path);
    if (!query || from->selectSingleNode(query.Get(), node.GetAddressOf()) != S_OK)
        return nullptr;
    return node;
}

long Count(IXMLDOMNode* from, const wchar_t* path) {
    ComPtr<IXMLDOMNodeList> nodes;
    const Bstr query(path);
    long count = 0;
    if (!query || from->selectNodes(query.Get(), nodes.GetAddressOf()) != S_OK || !nodes ||
        FAILED(nodes->get_length(&count)))
        return 0;
    return count;
}

// The text of the first node the path selects from the node; empty where it selects none.
std::wstring Text(IXMLDOMNode* from, const wchar_t* path) {
    const ComPtr<IXMLDOMNode> node = Select(from, path);
    Bstr text;
    if (!node || FAILED(node->get_text(text.Put())))
        return {};
    return text.Text();
}

bool IsTrimmable(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && IsTrimmable(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && IsTrimmable(text[start]))
        ++start;
    return text.substr(start);
}

// "THH:MM" of a StartBoundary ("2027-01-03T06:30:00", perhaps with a zone after it).
bool ReadTime(const std::wstring& boundary, ScheduleTime& when) {
    const auto t = boundary.find(L'T');
    if (t == std::wstring::npos || boundary.size() < t + 6 || boundary[t + 3] != L':')
        return false;
    const auto digit = [&](std::size_t i) { return boundary[i] >= L'0' && boundary[i] <= L'9'; };
    if (!digit(t + 1) || !digit(t + 2) || !digit(t + 4) || !digit(t + 5))
        return false;
    when.hour = (boundary[t + 1] - L'0') * 10 + (boundary[t + 2] - L'0');
    when.minute = (boundary[t + 4] - L'0') * 10 + (boundary[t + 5] - L'0');
    return when.hour <= 23 && when.minute <= 59;
}

std::optional<ScheduleTime> ReadTrigger(IXMLDOMNode* trigger) {
    ScheduleTime when;
    if (Select(trigger, L"self::t:LogonTrigger")) {
        when.kind = ScheduleKind::Logon;
        return when;
    }
    if (!Select(trigger, L"self::t:CalendarTrigger") ||
        !ReadTime(Trimmed(Text(trigger, L"t:StartBoundary")), when))
        return std::nullopt;
    if (Select(trigger, L"t:ScheduleByDay")) {
        const std::wstring interval = Trimmed(Text(trigger, L"t:ScheduleByDay/t:DaysInterval"));
        if (!interval.empty() && interval != L"1")
            return std::nullopt;
        when.kind = ScheduleKind::Daily;
        return when;
    }
    if (!Select(trigger, L"t:ScheduleByWeek"))
        return std::nullopt;
    const std::wstring interval = Trimmed(Text(trigger, L"t:ScheduleByWeek/t:WeeksInterval"));
    if ((!interval.empty() && interval != L"1") || Count(trigger, L"t:ScheduleByWeek/t:DaysOfWeek/*") != 1)
        return std::nullopt;
    for (std::size_t day = 0; day < DayNames.size(); ++day)
        if (Select(trigger, (std::wstring(L"t:ScheduleByWeek/t:DaysOfWeek/t:") + DayNames[day]).c_str())) {
            when.kind = ScheduleKind::Weekly;
            when.weekday = static_cast<int>(day);
            return when;
        }
    return std::nullopt;
}

} // namespace

std::wstring ArgumentsText(const std::vector<std::string>& arguments) {
    std::wstring out;
    for (const std::string& argument : arguments) {
        if (!out.empty())
            out += L' ';
        const std::wstring wide = Wide(argument);
        if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            out += wide;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled and the quote escaped,
        // and before the closing quote each is doubled.
        out += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : wide) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"')
                out.append(backslashes * 2 + 1, L'\\');
            else
                out.append(backslashes, L'\\');
            backslashes = 0;
            out += c;
        }
        out.append(backslashes * 2, L'\\');
        out += L'"';
    }
    return out;
}

std::vector<std::string> SplitArguments(std::wstring_view text) {
    // The first word follows the rules of a program's name, not those of its arguments.
    const std::wstring line = L"x " + std::wstring(text);
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> argv(CommandLineToArgvW(line.c_str(), &count),
                                                               &LocalFree);
    std::vector<std::string> out;
    for (int i = 1; argv && i < count; ++i)
        out.push_back(Utf8(argv.get()[i]));
    return out;
}

std::string ProgramFolder(const std::string& program) {
    const auto cut = program.find_last_of("\\/");
    if (cut == std::string::npos)
        return {};
    // The root keeps its separator: "C:" alone is the drive's current folder.
    if (cut == 2 && program[1] == ':')
        return program.substr(0, 3);
    return program.substr(0, cut);
}

std::wstring TaskXml(const std::string& name, const native::ScheduleAction& action, const ScheduleTime& when,
                     const std::string& userId, const std::string& firstDay) {
    std::wstring trigger;
    if (when.kind == ScheduleKind::Logon) {
        trigger =
            L"<LogonTrigger><Enabled>true</Enabled>" + Element(L"UserId", Wide(userId)) + L"</LogonTrigger>";
    } else {
        const std::wstring start = Wide(firstDay) + L"T" + Two(when.hour) + L":" + Two(when.minute) + L":00";
        trigger = L"<CalendarTrigger>" + Element(L"StartBoundary", start) + L"<Enabled>true</Enabled>";
        if (when.kind == ScheduleKind::Weekly)
            trigger += std::wstring(L"<ScheduleByWeek><WeeksInterval>1</WeeksInterval><DaysOfWeek><") +
                       DayNames.at(static_cast<std::size_t>(when.weekday)) +
                       L" /></DaysOfWeek></ScheduleByWeek>";
        else
            trigger += L"<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>";
        trigger += L"</CalendarTrigger>";
    }
    // No XML declaration: Wine's reader takes none, the system needs none for a text handed over.
    return L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
           L"<RegistrationInfo><Author>Trelvani</Author>" +
           Element(L"Description", L"Sicherung der Konfiguration " + Wide(name)) +
           L"</RegistrationInfo><Triggers>" + trigger + L"</Triggers><Principals><Principal id=\"Author\">" +
           Element(L"UserId", Wide(userId)) +
           L"<LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></"
           L"Principals>"
           // Below normal, so that a backup gives way; a missed start is made up, and a laptop on battery
           // is not skipped for good.
           L"<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
           L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
           L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"
           L"<StartWhenAvailable>true</StartWhenAvailable><Enabled>true</Enabled><Priority>7</Priority>"
           L"</Settings><Actions Context=\"Author\"><Exec>" +
           Element(L"Command", Wide(action.program)) +
           Element(L"Arguments", ArgumentsText(action.arguments)) +
           Element(L"WorkingDirectory", Wide(ProgramFolder(action.program))) + L"</Exec></Actions></Task>";
}

std::optional<TaskContent> ReadTaskXml(std::wstring_view xml) {
    const ComPtr<IXMLDOMDocument2> document = Parsed(xml);
    if (!document)
        return std::nullopt;
    const ComPtr<IXMLDOMNode> trigger = Select(document.Get(), L"/t:Task/t:Triggers/*[1]");
    const ComPtr<IXMLDOMNode> exec = Select(document.Get(), L"/t:Task/t:Actions/t:Exec");
    if (!trigger || !exec)
        return std::nullopt;
    const auto when = ReadTrigger(trigger.Get());
    if (!when)
        return std::nullopt;
    std::wstring command = Trimmed(Text(exec.Get(), L"t:Command"));
    // A command entered in the system's own dialog may stand in quotes.
    if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"')
        command = command.substr(1, command.size() - 2);
    if (command.empty())
        return std::nullopt;
    return TaskContent{*when, {Utf8(command), SplitArguments(Text(exec.Get(), L"t:Arguments"))}};
}

// The day of the first start: today while the time is still ahead, else the next day that fits. A start
// boundary already past could count as a missed start, which the task makes up at once.
std::string FirstDay(const ScheduleTime& when, const SYSTEMTIME& now) {
    const bool passed = now.wHour * 60 + now.wMinute >= when.hour * 60 + when.minute;
    int days = passed ? 1 : 0;
    if (when.kind == ScheduleKind::Weekly) {
        const int wanted = (when.weekday + 1) % 7; // the system counts from Sunday
        days = (wanted - now.wDayOfWeek + 7) % 7;
        if (days == 0 && passed)
            days = 7;
    }
    FILETIME file{};
    SystemTimeToFileTime(&now, &file);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = file.dwLowDateTime;
    ticks.HighPart = file.dwHighDateTime;
    ticks.QuadPart += static_cast<ULONGLONG>(days) * 24 * 60 * 60 * 10'000'000ULL;
    file.dwLowDateTime = ticks.LowPart;
    file.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME day{};
    FileTimeToSystemTime(&file, &day);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
    return text;
}

} // namespace trelvani::platform::win32
