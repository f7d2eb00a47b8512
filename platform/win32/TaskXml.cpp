#include "platform/win32/TaskXml.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <array>
#include <cwchar>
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

// Enough of XML for what the Task Scheduler gives back of a task: elements, their text, entities;
// attributes, comments, declarations and namespace prefixes are passed over.
struct Node {
    std::wstring name;
    std::wstring text;
    std::vector<Node> children;

    const Node* Child(std::wstring_view wanted) const {
        for (const Node& child : children)
            if (child.name == wanted)
                return &child;
        return nullptr;
    }
    std::wstring ChildText(std::wstring_view wanted) const {
        const Node* child = Child(wanted);
        return child ? child->text : std::wstring();
    }
};

class Reader {
public:
    explicit Reader(std::wstring_view xml)
        : xml_(xml) {}

    std::optional<Node> Document() {
        SkipMarkup();
        Node root;
        if (!ElementAt(root, 0))
            return std::nullopt;
        return root;
    }

private:
    // Passes over declarations, comments and white space before an element.
    void SkipMarkup() {
        for (;;) {
            while (at_ < xml_.size() && std::iswspace(xml_[at_]))
                ++at_;
            if (xml_.substr(at_, 4) == L"<!--") {
                const auto end = xml_.find(L"-->", at_);
                at_ = end == std::wstring_view::npos ? xml_.size() : end + 3;
            } else if (xml_.substr(at_, 2) == L"<?" || xml_.substr(at_, 2) == L"<!") {
                const auto end = xml_.find(L'>', at_);
                at_ = end == std::wstring_view::npos ? xml_.size() : end + 1;
            } else {
                return;
            }
        }
    }

    static std::wstring LocalName(std::wstring_view name) {
        const auto colon = name.find(L':');
        return std::wstring(colon == std::wstring_view::npos ? name : name.substr(colon + 1));
    }

    bool ElementAt(Node& node, int depth) {
        if (depth > 32 || at_ >= xml_.size() || xml_[at_] != L'<')
            return false;
        const auto close = xml_.find(L'>', at_);
        if (close == std::wstring_view::npos)
            return false;
        std::wstring_view tag = xml_.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
        const bool empty = !tag.empty() && tag.back() == L'/';
        if (empty)
            tag.remove_suffix(1);
        const auto nameEnd = tag.find_first_of(L" \t\r\n");
        const std::wstring_view qualified = tag.substr(0, nameEnd);
        node.name = LocalName(qualified);
        if (node.name.empty())
            return false;
        if (empty)
            return true;
        for (;;) {
            const auto next = xml_.find(L'<', at_);
            if (next == std::wstring_view::npos)
                return false;
            if (!AppendText(node.text, xml_.substr(at_, next - at_)))
                return false;
            at_ = next;
            if (xml_.substr(at_, 2) == L"</") {
                const auto end = xml_.find(L'>', at_);
                if (end == std::wstring_view::npos)
                    return false;
                const bool matches = xml_.substr(at_ + 2, end - at_ - 2) == qualified;
                at_ = end + 1;
                return matches;
            }
            if (xml_.substr(at_, 2) == L"<!" || xml_.substr(at_, 2) == L"<?") {
                SkipMarkup();
                continue;
            }
            Node child;
            if (!ElementAt(child, depth + 1))
                return false;
            node.children.push_back(std::move(child));
        }
    }

    static bool AppendText(std::wstring& out, std::wstring_view raw) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'&') {
                out += raw[i];
                continue;
            }
            const auto end = raw.find(L';', i);
            if (end == std::wstring_view::npos)
                return false;
            const std::wstring_view entity = raw.substr(i + 1, end - i - 1);
            if (entity == L"amp")
                out += L'&';
            else if (entity == L"lt")
                out += L'<';
            else if (entity == L"gt")
                out += L'>';
            else if (entity == L"quot")
                out += L'"';
            else if (entity == L"apos")
                out += L'\'';
            else if (entity.size() > 1 && entity[0] == L'#') {
                const bool hex = entity[1] == L'x';
                const std::wstring digits(entity.substr(hex ? 2 : 1));
                const unsigned long code = std::wcstoul(digits.c_str(), nullptr, hex ? 16 : 10);
                if (code == 0 || code > 0x10FFFF)
                    return false;
                if (code >= 0x10000) {
                    out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
                    out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
                } else {
                    out += static_cast<wchar_t>(code);
                }
            } else {
                return false;
            }
            i = end;
        }
        return true;
    }

    std::wstring_view xml_;
    std::size_t at_ = 0;
};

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

std::optional<ScheduleTime> ReadTrigger(const Node& trigger) {
    ScheduleTime when;
    if (trigger.name == L"LogonTrigger") {
        when.kind = ScheduleKind::Logon;
        return when;
    }
    if (trigger.name != L"CalendarTrigger" || !ReadTime(Trimmed(trigger.ChildText(L"StartBoundary")), when))
        return std::nullopt;
    if (const Node* daily = trigger.Child(L"ScheduleByDay")) {
        const std::wstring interval = Trimmed(daily->ChildText(L"DaysInterval"));
        if (!interval.empty() && interval != L"1")
            return std::nullopt;
        when.kind = ScheduleKind::Daily;
        return when;
    }
    const Node* weekly = trigger.Child(L"ScheduleByWeek");
    if (!weekly)
        return std::nullopt;
    const std::wstring interval = Trimmed(weekly->ChildText(L"WeeksInterval"));
    const Node* days = weekly->Child(L"DaysOfWeek");
    if ((!interval.empty() && interval != L"1") || !days || days->children.size() != 1)
        return std::nullopt;
    for (std::size_t day = 0; day < DayNames.size(); ++day)
        if (days->children.front().name == DayNames[day]) {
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
    const auto task = Reader(xml).Document();
    if (!task || task->name != L"Task")
        return std::nullopt;
    const Node* triggers = task->Child(L"Triggers");
    const Node* actions = task->Child(L"Actions");
    if (!triggers || triggers->children.empty() || !actions)
        return std::nullopt;
    const auto when = ReadTrigger(triggers->children.front());
    const Node* exec = actions->Child(L"Exec");
    if (!when || !exec)
        return std::nullopt;
    std::wstring command = Trimmed(exec->ChildText(L"Command"));
    // A command entered in the system's own dialog may stand in quotes.
    if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"')
        command = command.substr(1, command.size() - 2);
    if (command.empty())
        return std::nullopt;
    return TaskContent{*when, {Utf8(command), SplitArguments(exec->ChildText(L"Arguments"))}};
}

} // namespace trelvani::platform::win32
