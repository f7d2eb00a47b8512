// Schedules through the real Task Scheduler (under Wine in CI), their task XML read with the system's own
// XML parser (MSXML), and a task's command run as the scheduler would run it, with the real trelvani-cli.
#include "platform/Schedules.h"
#include "platform/win32/Com.h"
#include "platform/win32/TaskXml.h"
#include "platform/win32/Win32.h"
#include "tests/win32/WineSide.h"

#include <gtest/gtest.h>

#include <msxml2.h>
#include <shellapi.h>
#include <taskschd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace trelvani::platform {
namespace {

using win32::Bstr;
using win32::ComPtr;
using win32::Utf8;
using win32::Wide;

// What the backend says where the scheduler keeps less of a task than it was given (as Wine 8 does).
constexpr const char* Incomplete =
    "Die Aufgabenplanung hat den Zeitplan nicht vollständig übernommen: Zeitpunkt "
    "oder Befehl fehlen in der Aufgabe, die sie hält.";

// Keeps the thread in the multithreaded apartment for a test's length. Tests declare it first, so
// that it is destroyed last and the COM pointers declared after it are released before
// CoUninitialize. A copy would leave the apartment a second time, hence none can be made.
class ComThread {
public:
    ComThread() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComThread() { CoUninitialize(); }
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
};

// A task's XML as MSXML parses it, asked by XPath; t: is the task schema's namespace.
class TaskDocument {
public:
    // Leaves loaded_ false when the parser cannot be made, the text does not parse or the prefix
    // cannot be bound. Text and Count look at loaded_ before they touch doc_, which may be null
    // then.
    explicit TaskDocument(const std::wstring& xml) {
        CLSID document{};
        IID documentInterface{};
        if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &document)) ||
            FAILED(IIDFromString(L"{2933BF95-7B36-11d2-B20E-00C04F983E60}", &documentInterface)) ||
            FAILED(CoCreateInstance(document, nullptr, CLSCTX_INPROC_SERVER, documentInterface,
                                    reinterpret_cast<void**>(doc_.GetAddressOf()))))
            return;
        doc_->put_async(VARIANT_FALSE);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        doc_->loadXML(Bstr(xml).Get(), &loaded);
        // Binds the prefix t: for the queries. In XPath a name without a prefix means no
        // namespace, so a plain /Task would find nothing in a document of the task schema.
        const Bstr spaces(L"xmlns:t='http://schemas.microsoft.com/windows/2004/02/mit/task'");
        VARIANT value;
        VariantInit(&value);
        // The variant only borrows the string that spaces owns, so it is not cleared here;
        // VariantClear would free the string a second time.
        value.vt = VT_BSTR;
        value.bstrVal = spaces.Get();
        loaded_ =
            loaded == VARIANT_TRUE && SUCCEEDED(doc_->setProperty(Bstr(L"SelectionNamespaces").Get(), value));
    }

    bool Loaded() const { return loaded_; }

    // The text of the first node the path selects; nothing when it selects none.
    std::optional<std::string> Text(const std::wstring& path) const {
        // The comparison is with S_OK and not SUCCEEDED, because a query that finds nothing
        // answers S_FALSE, which counts as success.
        ComPtr<IXMLDOMNode> node;
        if (!loaded_ || doc_->selectSingleNode(Bstr(path).Get(), node.GetAddressOf()) != S_OK || !node)
            return std::nullopt;
        Bstr text;
        node->get_text(text.Put());
        return Utf8(text.Text());
    }

    // The number of nodes the path selects, or -1 when the document did not load or the query
    // failed. An expected count of 0 is therefore not met by a document that could not be read.
    long Count(const std::wstring& path) const {
        ComPtr<IXMLDOMNodeList> nodes;
        long count = -1;
        if (loaded_ && doc_->selectNodes(Bstr(path).Get(), nodes.GetAddressOf()) == S_OK && nodes)
            nodes->get_length(&count);
        return count;
    }

private:
    ComPtr<IXMLDOMDocument2> doc_;
    bool loaded_ = false;
};

// Splits an argument text as a started program would see it. The word "program" is put in front
// because CommandLineToArgvW reads the first item by the simpler rules for a program name, and
// would answer an empty text with the running program's path; the loop then starts behind it at 1.
std::vector<std::string> ArgvOf(const std::string& arguments) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(Wide("program " + arguments).c_str(), &count);
    std::vector<std::string> out;
    for (int i = 1; argv && i < count; ++i)
        out.push_back(Utf8(argv[i]));
    // The pointers and their strings are one block, so a single LocalFree releases both; out
    // already has its own copies.
    LocalFree(argv);
    return out;
}

std::string UserName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    GetUserNameW(name, &size);
    return Utf8(name);
}

// "THH:MM:00", the time part of a trigger's StartBoundary.
std::string BoundaryTime(const ScheduleTime& when) {
    // Two digits each with leading zeros: 6:05 gives "T06:05:00", nine characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d:00", when.hour, when.minute);
    return text;
}

// Indexed by ScheduleTime's weekday, where 0 is Monday and 6 is Sunday. SYSTEMTIME counts from
// Sunday as 0, so the two must not be mixed.
const char* const DayElements[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                   "Friday", "Saturday", "Sunday"};

// The task XML holds the trigger, the user's interactive logon, the settings and the command of the
// schedule.
void CheckTask(const std::wstring& xml, const ScheduleTime& when, const native::ScheduleAction& action) {
    // A failed ASSERT leaves this function only; the test that called it goes on with its next
    // statement.
    const TaskDocument task(xml);
    ASSERT_TRUE(task.Loaded()) << Utf8(xml);
    const std::wstring calendar = L"/t:Task/t:Triggers/t:CalendarTrigger/";
    const std::string user = UserName();
    if (when.kind == ScheduleKind::Logon) {
        const auto id = task.Text(L"/t:Task/t:Triggers/t:LogonTrigger/t:UserId");
        ASSERT_TRUE(id);
        // The user may stand alone or behind a computer or domain name. The backslash in the
        // compared ending keeps the match to a whole name: for the user "test", "RECHNER\test"
        // fits and "RECHNER\mytest" does not.
        EXPECT_TRUE(*id == user || id->ends_with("\\" + user)) << *id;
        EXPECT_EQ(task.Count(L"/t:Task/t:Triggers/t:CalendarTrigger"), 0);
    } else {
        const auto start = task.Text(calendar + L"t:StartBoundary");
        ASSERT_TRUE(start);
        // 19 is the length of "2027-01-03T06:30:00", so a zone or fractions of a second at the end
        // would show. The check also comes before substr(10), which throws on a text shorter than
        // ten characters. The date is left out of the comparison, as it depends on the day the
        // task is made.
        ASSERT_EQ(start->size(), 19u) << *start;
        EXPECT_EQ(start->substr(10), BoundaryTime(when));
        if (when.kind == ScheduleKind::Weekly) {
            EXPECT_EQ(task.Text(calendar + L"t:ScheduleByWeek/t:WeeksInterval"), "1");
            // Counts the day elements of whatever name first, so a second day beside the right one
            // fails too; the next check then asks for the day by its name.
            EXPECT_EQ(task.Count(calendar + L"t:ScheduleByWeek/t:DaysOfWeek/*"), 1);
            EXPECT_EQ(
                task.Count(calendar + L"t:ScheduleByWeek/t:DaysOfWeek/t:" + Wide(DayElements[when.weekday])),
                1);
        } else {
            EXPECT_EQ(task.Text(calendar + L"t:ScheduleByDay/t:DaysInterval"), "1");
        }
    }
    const auto principal = task.Text(L"/t:Task/t:Principals/t:Principal/t:UserId");
    ASSERT_TRUE(principal);
    EXPECT_TRUE(*principal == user || principal->ends_with("\\" + user)) << *principal;
    EXPECT_EQ(task.Text(L"/t:Task/t:Principals/t:Principal/t:LogonType"), "InteractiveToken");
    const std::wstring settings = L"/t:Task/t:Settings/";
    // Text gives an empty optional for a missing element, and that equals no string, so these
    // checks fail for a setting left out as well as for a wrong one. StartWhenAvailable lets a
    // missed start be made up for, and IgnoreNew drops a start while the task is still running.
    EXPECT_EQ(task.Text(settings + L"t:Priority"), "7");
    EXPECT_EQ(task.Text(settings + L"t:StartWhenAvailable"), "true");
    EXPECT_EQ(task.Text(settings + L"t:DisallowStartIfOnBatteries"), "false");
    EXPECT_EQ(task.Text(settings + L"t:StopIfGoingOnBatteries"), "false");
    EXPECT_EQ(task.Text(settings + L"t:MultipleInstancesPolicy"), "IgnoreNew");
    EXPECT_EQ(task.Text(L"/t:Task/t:Actions/t:Exec/t:Command"), action.program);
    const auto arguments = task.Text(L"/t:Task/t:Actions/t:Exec/t:Arguments");
    ASSERT_TRUE(arguments);
    // Compared after splitting, not as text, because the same arguments can be quoted in more than
    // one way.
    EXPECT_EQ(ArgvOf(*arguments), action.arguments) << *arguments;
}

// Wine usually maps Z: to the Unix root, which makes an absolute Unix path behind it a Windows
// path.
const std::string Cli = "Z:" + std::string(TRELVANI_TEST_CLI);

// The command-line program's path with Windows separators: "Z:/build/cli" becomes "Z:\build\cli".
// Tests pass this spelling to SetSchedule and expect the same one back from ReadSchedule and from
// the task's XML.
std::string WindowsCli() {
    std::string path = Cli;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Arguments that CommandLineToArgvW treats apart: blanks, backslashes before a closing or an inner quote,
// quotes inside, empty ones, tabs.
TEST(TaskArguments, ComeBackAsTheyWereGiven) {
    // Backslashes count as escapes only in front of a quote. In "C:\Ordner mit Leerzeichen\" the
    // blanks call for quotes, so the last backslash has to be doubled, or it would escape the
    // closing quote and draw the next argument in. Two backslashes before an inner quote become
    // five: four for the pair and one for the quote. An empty argument needs a pair of quotes to
    // be there at all.
    const std::vector<std::vector<std::string>> cases = {
        ScheduleArguments("C:\\Users\\Jörg Müller\\Eigene Dateien\\Bücher sichern.ini"),
        {"C:\\Ordner mit Leerzeichen\\", "C:\\zwei\\\\"},
        {"a\\\\b", "endet\\\\", "C:\\ohne\\Leerzeichen\\"},
        {"sagt \"hallo\"", "\"", "\\\"", "vor\\\\\"Anführung\\\\"},
        {"", "mit\tTab", "\"\""},
    };
    for (const auto& arguments : cases) {
        // One text goes through two readers, the system's CommandLineToArgvW and the backend's
        // SplitArguments. If they disagreed, ReadSchedule could report other arguments than the
        // started program gets.
        const std::wstring text = win32::ArgumentsText(arguments);
        EXPECT_EQ(ArgvOf(Utf8(text)), arguments) << Utf8(text);
        EXPECT_EQ(win32::SplitArguments(text), arguments) << Utf8(text);
    }
}

// The XML the backend hands the scheduler, as MSXML reads it, and back through the backend's own reader;
// names and paths with what XML must escape.
TEST(TaskXml, HoldsTheScheduleAndReadsBack) {
    const ComThread com;
    struct Case {
        std::string name, config;
        ScheduleTime when;
    };
    // The second configuration has a quote and an ampersand in its path, so it needs the escapes
    // of the command line and then those of XML. The third ends in a backslash and uses the lowest
    // hour, minute and weekday, where a zero taken for "not set" would show.
    const Case cases[] = {
        {"Bücher sichern", "C:\\Users\\Jörg\\Bücher sichern.ini", {ScheduleKind::Daily, 6, 5, 0}},
        {"Fotos & <Musik>", "C:\\A & B\\\"'x'\\Fotos & <Musik>.ini", {ScheduleKind::Weekly, 23, 59, 6}},
        {"Montag", "D:\\Montag\\", {ScheduleKind::Weekly, 0, 0, 0}},
        {"Anmeldung", "C:\\Anmeldung.ini", {ScheduleKind::Logon, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const native::ScheduleAction action{"C:\\Program Files\\Trelvani\\trelvani-cli.exe",
                                            ScheduleArguments(c.config)};
        // The user is given with a computer name in front and the first day is fixed, so the text
        // does not depend on the day of the run.
        const std::wstring xml =
            win32::TaskXml(c.name, action, c.when, "RECHNER\\" + UserName(), "2027-01-03");
        // MSXML judges the text before the backend's own reader does. A mistake that the writer
        // and the reader share would survive the round trip below, but not this check.
        CheckTask(xml, c.when, action);
        const TaskDocument task(xml);
        EXPECT_EQ(task.Text(L"/t:Task/t:RegistrationInfo/t:Description"),
                  "Sicherung der Konfiguration " + c.name);
        // The working folder is the program's path up to its last backslash, without that
        // backslash.
        EXPECT_EQ(task.Text(L"/t:Task/t:Actions/t:Exec/t:WorkingDirectory"), "C:\\Program Files\\Trelvani");
        const auto back = win32::ReadTaskXml(xml);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->when, c.when);
        EXPECT_EQ(back->action.program, action.program);
        EXPECT_EQ(back->action.arguments, action.arguments);
    }
}

constexpr const wchar_t* TaskNamespace = L"http://schemas.microsoft.com/windows/2004/02/mit/task";
// Names no user, unlike the trigger CheckTask expects of the backend; the reader has to accept it
// all the same.
constexpr const wchar_t* LogonTrigger = L"<LogonTrigger><Enabled>true</Enabled></LogonTrigger>";
// Read back as daily at 6:30, the atHalfPastSix of the table below; the date in the boundary has
// no place in a ScheduleTime.
constexpr const wchar_t* DailyTrigger =
    L"<CalendarTrigger><StartBoundary>2027-01-03T06:30:00</StartBoundary>"
    L"<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>";
// Holds the Arguments element as well as the Command, so it is the whole content of an Exec. The
// quoted path has a blank in it and must come back as one argument.
constexpr const wchar_t* Command = L"<Command>C:\\Trelvani\\trelvani-cli.exe</Command>"
                                   L"<Arguments>--config \"C:\\A B\\x.ini\"</Arguments>";

// A task of the schema in its default namespace, with the triggers and the content of its one Exec.
std::wstring Task(const std::wstring& triggers, const std::wstring& exec) {
    // The namespace on the root covers the unprefixed elements passed in, so a snippet leaves the
    // schema only by an xmlns of its own, as one case below does.
    return std::wstring(L"<Task version=\"1.2\" xmlns=\"") + TaskNamespace + L"\"><Triggers>" + triggers +
           L"</Triggers><Actions Context=\"Author\"><Exec>" + exec + L"</Exec></Actions></Task>";
}

// Task XML as others than the backend may write it, and what the backend's reader makes of it: the
// first trigger and the first command, nothing for a text that is not well-formed or carries a DTD.
// The first start is never in the past: a start boundary gone by could count as a missed start.
TEST(TaskXml, TheFirstStartIsTheNextOneToCome) {
    using trelvani::platform::ScheduleKind;
    using trelvani::platform::ScheduleTime;
    // Sunday 2027-01-03, 19:20; and New Year's Eve 2027 (a Friday), 23:00.
    const SYSTEMTIME sunday{2027, 1, 0, 3, 19, 20, 0, 0};
    // The third field is SYSTEMTIME's day of the week, 5 for Friday with Sunday as 0, while the
    // weekday in the schedules below counts from Monday as 0, which makes Friday 4.
    const SYSTEMTIME newYearsEve{2027, 12, 5, 31, 23, 0, 0, 0};
    // A start at the present minute no longer counts as to come: daily at 19:20, asked at 19:20,
    // moves to the 4th. A weekly start takes the days up to its weekday: from Sunday (6) to
    // Saturday (5) is six days, 3 + 6 = the 9th. When today is the day but the hour has passed, it
    // is a full week, from the 3rd to the 10th. The last two rows carry the date over the end of
    // the month and the year.
    const struct {
        SYSTEMTIME now;
        ScheduleTime when;
        const char* day;
    } cases[] = {
        {sunday, {ScheduleKind::Daily, 21, 0}, "2027-01-03"},
        {sunday, {ScheduleKind::Daily, 19, 20}, "2027-01-04"},
        {sunday, {ScheduleKind::Daily, 6, 30}, "2027-01-04"},
        {sunday, {ScheduleKind::Weekly, 21, 0, 6}, "2027-01-03"},
        {sunday, {ScheduleKind::Weekly, 6, 0, 6}, "2027-01-10"},
        {sunday, {ScheduleKind::Weekly, 6, 0, 0}, "2027-01-04"},
        {sunday, {ScheduleKind::Weekly, 23, 0, 5}, "2027-01-09"},
        {newYearsEve, {ScheduleKind::Daily, 6, 0}, "2028-01-01"},
        {newYearsEve, {ScheduleKind::Weekly, 6, 0, 4}, "2028-01-07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trelvani::platform::win32::FirstDay(c.when, c.now), c.day)
            << c.when.hour << ":" << c.when.minute << " day " << c.when.weekday;
}

TEST(TaskXml, ReadsWhatTheSchemaAllowsAndRefusesTheRest) {
    // ReadTaskXml makes its parser in the caller's apartment, so the thread has to join one before
    // the first case is read.
    const ComThread com;
    const tests::TempFolder temp;
    // An external entity's target that exists: were it fetched, its text would come back as the command.
    const std::string outside = temp.path() + "outside.txt";
    ASSERT_TRUE(tests::WriteFile(outside, "C:\\Outside\\fetched.exe"));
    std::wstring outsideUrl = L"file:///" + Wide(outside);
    for (wchar_t& c : outsideUrl)
        if (c == L'\\')
            c = L'/';
    const std::wstring daily = Task(DailyTrigger, Command);
    // The command stands between line breaks and blanks here, yet the case expects the bare path,
    // so the reader has to trim it. The logon trigger is an empty element, which must count as
    // much as one with content.
    const std::wstring spaced = L"<?xml version=\"1.0\"?>\r\n<!-- written by hand -->\r\n<Task xmlns=\"" +
                                std::wstring(TaskNamespace) +
                                L"\">\r\n  <!-- when -->\r\n  <Triggers>\r\n    <LogonTrigger />\r\n  "
                                L"</Triggers>\r\n  <Actions>\r\n    <!-- what -->\r\n    <Exec>\r\n      "
                                L"<Command>\r\n        C:\\Trelvani\\trelvani-cli.exe\r\n      </Command>\r\n"
                                L"      <Arguments>--config \"C:\\A B\\x.ini\"</Arguments>\r\n    </Exec>\r\n"
                                L"  </Actions>\r\n</Task>\r\n";
    const std::string program = "C:\\Trelvani\\trelvani-cli.exe";
    const std::vector<std::string> arguments = {"--config", "C:\\A B\\x.ini"};
    const ScheduleTime atHalfPastSix{ScheduleKind::Daily, 6, 30, 0};
    const ScheduleTime atLogon{ScheduleKind::Logon, 0, 0, 0};
    struct Case {
        const char* what;
        std::wstring xml;
        // Empty where the reader must refuse the text.
        std::optional<win32::TaskContent> expected;
    };
    // "</Task>" has seven characters, so cutting seven off the daily task leaves its root open. In
    // the CDATA case the section and the escaped text behind it join into one argument text, which
    // splits into three arguments, "]]>" being the last. A BootTrigger in first place is refused
    // although a logon trigger follows: the reader does not go on to look for one it knows. Every
    // second day and two days a week are refused too, since a ScheduleTime holds neither and the
    // nearest match would misreport the task.
    const Case cases[] = {
        {"as written by hand", daily, win32::TaskContent{atHalfPastSix, {program, arguments}}},
        // As the system gives a task back.
        {"declared as UTF-16", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + daily,
         win32::TaskContent{atHalfPastSix, {program, arguments}}},
        {"the task left open", daily.substr(0, daily.size() - 7), std::nullopt},
        {"end tags crossed", Task(L"<LogonTrigger><Enabled>true</LogonTrigger></Enabled>", Command),
         std::nullopt},
        {"an entity XML does not know", Task(LogonTrigger, L"<Command>C:\\A&nbsp;B.exe</Command>"),
         std::nullopt},
        {"a bare ampersand", Task(LogonTrigger, L"<Command>C:\\A & B.exe</Command>"), std::nullopt},
        {"two roots", daily + daily, std::nullopt},
        {"a DTD with an entity of its own",
         L"<!DOCTYPE Task [<!ENTITY program \"C:\\Trelvani\\trelvani-cli.exe\">]>" +
             Task(LogonTrigger, L"<Command>&program;</Command>"),
         std::nullopt},
        {"a DTD with an entity from outside",
         L"<!DOCTYPE Task [<!ENTITY program SYSTEM \"" + outsideUrl + L"\">]>" +
             Task(LogonTrigger, L"<Command>&program;</Command>"),
         std::nullopt},
        {"a DTD declared and not used", L"<!DOCTYPE Task>" + daily, std::nullopt},
        {"the schema under the prefix t:",
         std::wstring(L"<t:Task xmlns:t=\"") + TaskNamespace +
             L"\"><t:Triggers><t:LogonTrigger/></t:Triggers><t:Actions><t:Exec><t:Command>" + Wide(program) +
             L"</t:Command><t:Arguments>--config \"C:\\A B\\x.ini\"</t:Arguments>" +
             L"</t:Exec></t:Actions></t:Task>",
         win32::TaskContent{atLogon, {program, arguments}}},
        {"a weekly trigger under another prefix",
         std::wstring(L"<s:Task xmlns:s=\"") + TaskNamespace +
             L"\"><s:Triggers><s:CalendarTrigger><s:StartBoundary>2027-01-03T21:15:00</s:StartBoundary>"
             L"<s:ScheduleByWeek><s:WeeksInterval>1</s:WeeksInterval><s:DaysOfWeek><s:Sunday/>"
             L"</s:DaysOfWeek></s:ScheduleByWeek></s:CalendarTrigger></s:Triggers><s:Actions><s:Exec>"
             L"<s:Command>C:\\x.exe</s:Command></s:Exec></s:Actions></s:Task>",
         win32::TaskContent{{ScheduleKind::Weekly, 21, 15, 6}, {"C:\\x.exe", {}}}},
        {"the schema's names in no namespace",
         L"<Task><Triggers>" + std::wstring(LogonTrigger) + L"</Triggers><Actions><Exec>" + Command +
             L"</Exec></Actions></Task>",
         std::nullopt},
        {"a trigger of another namespace",
         Task(L"<LogonTrigger xmlns=\"urn:trelvani:other\"/>" + std::wstring(DailyTrigger), Command),
         std::nullopt},
        {"comments and white space between the elements", spaced,
         win32::TaskContent{atLogon, {program, arguments}}},
        {"a comment inside the command",
         Task(LogonTrigger, L"<Command>C:\\Trelvani\\<!-- the program -->trelvani-cli.exe</Command>"),
         win32::TaskContent{atLogon, {program, {}}}},
        {"the arguments as CDATA",
         Task(LogonTrigger, L"<Command>C:\\x.exe</Command><Arguments><![CDATA[--config \"C:\\A & B\\<x>.ini\""
                            L"]]> ]]&gt;</Arguments>"),
         win32::TaskContent{atLogon, {"C:\\x.exe", {"--config", "C:\\A & B\\<x>.ini", "]]>"}}}},
        {"a BootTrigger first",
         Task(L"<BootTrigger><Enabled>true</Enabled></BootTrigger>" + std::wstring(LogonTrigger), Command),
         std::nullopt},
        {"a BootTrigger after the first", Task(DailyTrigger + std::wstring(L"<BootTrigger/>"), Command),
         win32::TaskContent{atHalfPastSix, {program, arguments}}},
        {"no trigger", Task(L"", Command), std::nullopt},
        {"a ComHandler and no Exec",
         std::wstring(L"<Task xmlns=\"") + TaskNamespace + L"\"><Triggers>" + LogonTrigger +
             L"</Triggers><Actions><ComHandler><ClassId>{00000000-0000-0000-0000-000000000000}</ClassId>"
             L"</ComHandler></Actions></Task>",
         std::nullopt},
        {"an Exec without a command", Task(LogonTrigger, L"<Arguments>--config x.ini</Arguments>"),
         std::nullopt},
        {"the command in quotes", Task(LogonTrigger, L"<Command>\"C:\\Program Files\\x.exe\"</Command>"),
         win32::TaskContent{atLogon, {"C:\\Program Files\\x.exe", {}}}},
        {"every second day",
         Task(L"<CalendarTrigger><StartBoundary>2027-01-03T06:30:00</StartBoundary>"
              L"<ScheduleByDay><DaysInterval>2</DaysInterval></ScheduleByDay></CalendarTrigger>",
              Command),
         std::nullopt},
        {"two days of the week",
         Task(L"<CalendarTrigger><StartBoundary>2027-01-03T06:30:00</StartBoundary><ScheduleByWeek>"
              L"<DaysOfWeek><Monday/><Friday/></DaysOfWeek></ScheduleByWeek></CalendarTrigger>",
              Command),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto back = win32::ReadTaskXml(c.xml);
        // A wrong verdict is reported here; the contents are compared only when both sides have
        // one, as reading an empty optional would be undefined.
        EXPECT_EQ(back.has_value(), c.expected.has_value()) << Utf8(c.xml);
        if (!back || !c.expected)
            continue;
        EXPECT_EQ(back->when, c.expected->when);
        EXPECT_EQ(back->action.program, c.expected->action.program);
        EXPECT_EQ(back->action.arguments, c.expected->action.arguments);
    }
}

// The reader makes its parser in the caller's apartment, whichever kind the thread joined.
TEST(TaskXml, ReadsInEitherApartment) {
    const native::ScheduleAction action{"C:\\Program Files\\Trelvani\\trelvani-cli.exe",
                                        ScheduleArguments("C:\\Bücher & Fotos.ini")};
    const ScheduleTime when{ScheduleKind::Weekly, 7, 45, 2};
    const std::wstring xml = win32::TaskXml("Bücher", action, when, "RECHNER\\" + UserName(), "2027-01-03");
    // Each kind gets a thread of its own, because a thread that has joined one kind of apartment
    // cannot change to the other while it is in it.
    for (const COINIT model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
        SCOPED_TRACE(model);
        HRESULT joined = E_FAIL;
        std::optional<win32::TaskContent> back;
        std::thread caller([&] {
            joined = CoInitializeEx(nullptr, model);
            back = win32::ReadTaskXml(xml);
            CoUninitialize();
        });
        // The results are plain values that outlast the apartment. They are read after the join,
        // so the two threads do not touch them at the same time.
        caller.join();
        // S_OK and not S_FALSE: the thread was in no apartment before, so the one under test is
        // the kind asked for.
        EXPECT_EQ(joined, S_OK);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->when, when);
        EXPECT_EQ(back->action.program, action.program);
        EXPECT_EQ(back->action.arguments, action.arguments);
    }
}

// The raw task the scheduler holds under the name.
std::optional<std::wstring> RegisteredXml(const std::string& name) {
    // Goes to the scheduler directly, past ReadSchedule, so that the tests see what is really
    // held. The calling thread must have joined an apartment. A missing task and a failed call
    // both give nothing.
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> folder;
    ComPtr<IRegisteredTask> task;
    Bstr xml;
    // Empty variants make Connect use the local computer and the current user.
    VARIANT none;
    VariantInit(&none);
    // Each call needs the pointer the one before it filled, so the chain has to stop at the first
    // failure.
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(service.GetAddressOf()))) ||
        FAILED(service->Connect(none, none, none, none)) ||
        FAILED(service->GetFolder(Bstr(L"\\Trelvani").Get(), folder.GetAddressOf())) ||
        FAILED(folder->GetTask(Bstr(Wide(name)).Get(), task.GetAddressOf())) ||
        FAILED(task->get_Xml(xml.Put())))
        return std::nullopt;
    return xml.Text();
}

// The process id keeps test runs going on at the same time from replacing each other's tasks in
// the one scheduler they share. Within a run the same base gives the same name, so a later call
// finds the task again.
std::string OwnName(const char* base) {
    return std::string(base) + " " + std::to_string(GetCurrentProcessId());
}

// Registered, read back, replaced and removed through the public calls. A scheduler that keeps less
// than it was given (Wine 8 drops every trigger and the command) is refused, and nothing of it stays.
TEST(TaskScheduler, RegistersReadsReplacesAndRemoves) {
    const ComThread com;
    const std::string name = OwnName("Bücher sichern");
    const std::string config = "C:\\Users\\Jörg Müller\\Trelvani\\Bücher sichern.ini";
    // All four go under one name, so from the second on each replaces the one before. The kind
    // changes every time, which would show a trigger left over from the earlier task.
    const ScheduleTime times[] = {
        {ScheduleKind::Daily, 6, 30, 0},
        {ScheduleKind::Weekly, 21, 15, 6},
        {ScheduleKind::Logon, 0, 0, 0},
        {ScheduleKind::Daily, 12, 0, 0},
    };
    for (const ScheduleTime& when : times) {
        // Shows a failing schedule as one number: the kind times 10000 plus the time, to which
        // 21:15 adds 2115.
        SCOPED_TRACE(static_cast<int>(when.kind) * 10000 + when.hour * 100 + when.minute);
        std::string why;
        const bool set = SetSchedule({name, config, WindowsCli(), when}, &why);
        std::string readWhy;
        const auto read = ReadSchedule(name, &readWhy);
        ASSERT_TRUE(read) << readWhy;
        // A refused schedule must leave nothing half registered: reading still succeeds, but
        // reports Off and no program. On real Windows a refusal fails the test with its reason.
        if (!set) {
            EXPECT_TRUE(tests::UnderWine()) << why;
            EXPECT_EQ(why, Incomplete);
            EXPECT_EQ(read->when.kind, ScheduleKind::Off);
            EXPECT_TRUE(read->program.empty());
            continue;
        }
        EXPECT_EQ(read->when, when);
        EXPECT_EQ(read->configFile, config);
        EXPECT_EQ(read->program, WindowsCli());
        // ReadSchedule could hide a setting it does not report, so the raw task is checked as
        // well.
        const auto xml = RegisteredXml(name);
        ASSERT_TRUE(xml);
        CheckTask(*xml, when, {WindowsCli(), ScheduleArguments(config)});
    }
    // The empty time stands for no schedule, which takes the task away. The second round finds
    // nothing to remove and has to succeed just the same. The first also clears up what the loop
    // above registered.
    for (int i = 0; i < 2; ++i) {
        std::string why;
        EXPECT_TRUE(SetSchedule({name, config, WindowsCli(), {}}, &why)) << why;
        const auto read = ReadSchedule(name, &why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->when.kind, ScheduleKind::Off);
        EXPECT_TRUE(read->configFile.empty());
        EXPECT_FALSE(RegisteredXml(name));
    }
}

// A thread already in a single-threaded apartment (a window's thread with OLE) is asked in it, and
// keeps it afterwards.
TEST(TaskScheduler, AnswersOnAWindowThreadAndLeavesItsApartment) {
    // Both start as failures, so a thread that never got that far cannot pass.
    HRESULT before = E_FAIL;
    HRESULT after = E_FAIL;
    std::optional<RegisteredSchedule> read;
    std::string why;
    std::thread window([&] {
        before = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        read = ReadSchedule(OwnName("Nie geplant"), &why);
        // Joining again shows whether ReadSchedule left the apartment alone: had it called
        // CoUninitialize once too often, this would set up a new one and give S_OK.
        after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // One call for each of the two joins; S_FALSE has to be balanced like S_OK.
        CoUninitialize();
        CoUninitialize();
    });
    window.join();
    EXPECT_EQ(before, S_OK);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->when.kind, ScheduleKind::Off);
    // S_FALSE: the apartment was still there.
    EXPECT_EQ(after, S_FALSE);
}

// Reads a file byte for byte. One that cannot be opened gives "<missing>", an empty one gives an
// empty text, so a failed comparison tells the two apart.
std::string ReadAll(const std::string& path) {
    std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return in ? content.str() : std::string("<missing>");
}

// The task's command, run as the scheduler runs it (its program with its arguments, in its working
// folder), copies the configuration's tree. Wine's scheduler keeps no command and starts no task
// (IRegisteredTask::Run is not implemented): there the command is taken from the XML the backend hands it.
TEST(TaskAction, CopiesTheConfiguredTree) {
    const ComThread com;
    const tests::TempFolder temp;
    const std::string source = temp.path() + "Quelle";
    const std::string destination = temp.path() + "Ziel";
    const std::string configFolder = temp.path() + "Konfig mit Leerzeichen";
    const std::string config = configFolder + "\\Bücher & Fotos.ini";
    // CreateDirectoryW makes one level only, so the source has to come before the folder inside
    // it.
    for (const std::string& folder : {source, source + "\\Bücher", destination, configFolder})
        ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr)) << folder;
    // A blank and an umlaut in the names, and one file a level down, so that the copy has to go
    // into subfolders.
    const std::pair<std::string, std::string> files[] = {{"\\a.txt", "erste"},
                                                         {"\\Bücher\\b c.txt", "zweite"}};
    for (const auto& [file, content] : files)
        ASSERT_TRUE(tests::WriteFile(source + file, content));
    ASSERT_TRUE(
        tests::WriteFile(config, "[Konfiguration]\r\nQuelle=" + source + "\r\nZiel=" + destination + "\r\n"));

    const std::string name = OwnName("Kopie");
    const ScheduleTime when{ScheduleKind::Daily, 3, 0, 0};
    std::string why;
    std::wstring xml;
    if (SetSchedule({name, config, WindowsCli(), when}, &why)) {
        const auto held = RegisteredXml(name);
        // Removed before the assertion on what was read, so that a failure there does not leave a
        // task behind that starts daily at 3:00.
        SetSchedule({name, config, WindowsCli(), {}});
        ASSERT_TRUE(held);
        xml = *held;
    } else {
        ASSERT_TRUE(tests::UnderWine()) << why;
        // Stands in for the held task with the text the backend would have registered, so the
        // steps below are the same on both systems.
        xml = win32::TaskXml(name, {WindowsCli(), ScheduleArguments(config)}, when, UserName(), "2027-01-03");
    }
    const TaskDocument task(xml);
    const auto command = task.Text(L"/t:Task/t:Actions/t:Exec/t:Command");
    const auto arguments = task.Text(L"/t:Task/t:Actions/t:Exec/t:Arguments");
    const auto folder = task.Text(L"/t:Task/t:Actions/t:Exec/t:WorkingDirectory");
    ASSERT_TRUE(command && arguments && folder) << Utf8(xml);

    // The program goes first, in quotes, as it becomes the started program's argument 0; without
    // it the first real argument would be taken for the name. CreateProcessW may write into the
    // line, so it gets the string's own buffer.
    std::wstring line = L"\"" + Wide(*command) + L"\" " + Wide(*arguments);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(Wide(*command).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               Wide(*folder).c_str(), &start, &process))
        << Utf8(line);
    // Taken over at once, so both handles are closed even when the wait below fails and leaves the
    // test.
    const win32::Handle processHandle(process.hProcess);
    const win32::Handle threadHandle(process.hThread);
    // At most two minutes, so that a program that hangs fails the test. The exit code means
    // something only once the process has ended.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u) << Utf8(line);
    // The destination holds the source's path without its drive.
    const std::string arrived = destination + source.substr(2);
    // With the source at "C:\T\Quelle" the first file is looked for at destination +
    // "\T\Quelle\a.txt": substr(2) drops the drive letter and colon and keeps the backslash that
    // joins the two.
    for (const auto& [file, content] : files)
        EXPECT_EQ(ReadAll(arrived + file), content) << arrived + file;
}

} // namespace
} // namespace trelvani::platform
