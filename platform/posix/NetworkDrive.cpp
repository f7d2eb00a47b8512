// Network drives through GVfs: the share is mounted by the GVfs daemons, its files appear in their
// FUSE folder, and the drive letter is a link to that folder.
//
// Waiting: GIO hands its results to the default GLib main context, so a waiting caller iterates that
// context until the call has ended; the call's steps are a coroutine that sources of that context
// resume, with a time limit on every step. A program whose event loop runs
// on the same context (Qt on the GLib dispatcher) keeps handling its events inside that iteration;
// any other gets setup.whileWaiting about every 10 ms. Call from the thread that runs the default
// context: GVfs delivers some results there whatever context the call was made from.
#include <gio/gio.h>

#include "platform/NetworkDrive.h"

#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/posix/MountRecord.h"
#include "platform/posix/SmbLogin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace trelvani::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a call keeps iterating after its own cancel, for GIO to hand back the operation.
constexpr auto CancelGrace = std::chrono::seconds(2);
// The FUSE folder of a new mount appears a little after the mount has finished.
constexpr auto FolderPoll = std::chrono::milliseconds(10);
// How long a disconnect waits for the FUSE folder of the share to go.
constexpr auto FolderGone = std::chrono::seconds(5);

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

struct FreeText {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, FreeText>;

// The reason of the last failed system call, as the user reads it.
std::string LastReason() {
    return ReasonText({errno, std::generic_category()});
}

void Say(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
}

// What a waiting caller and GIO's callbacks share; each callback holds its own reference, so a
// result that comes after the caller gave up lands here and is dropped.
struct Call {
    bool done = false;
    bool succeeded = false;
    bool alreadyMounted = false;
    int passwordAsks = 0;
    bool credentialsRefused = false;
    std::string error;
    Ref<GMount> mount;
    // Only for the ask-password answer; wiped when the call ends.
    std::string user;
    std::string domain;
    std::string password;

    ~Call() {
        if (!password.empty())
            explicit_bzero(password.data(), password.size());
    }
};
using CallPtr = std::shared_ptr<Call>;

// A reference for a C callback, given back by Take.
gpointer Hold(const CallPtr& call) {
    return new CallPtr(call);
}
std::unique_ptr<CallPtr> Take(gpointer data) {
    return std::unique_ptr<CallPtr>(static_cast<CallPtr*>(data));
}
void Release(gpointer data, GClosure*) {
    Take(data);
}

void Finish(Call& call, GError* error) {
    if (error) {
        call.error = error->message;
        g_error_free(error);
    }
    call.done = true;
    g_main_context_wakeup(nullptr);
}

void OnAskPassword(GMountOperation* op, const char*, const char* defaultUser, const char* defaultDomain,
                   GAskPasswordFlags flags, gpointer data) {
    Call& call = **static_cast<CallPtr*>(data);
    // GVfs asks again only when the answer before was refused.
    if (++call.passwordAsks > 1 || ((flags & G_ASK_PASSWORD_NEED_PASSWORD) && call.password.empty())) {
        call.credentialsRefused = true;
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    const std::string user = call.user.empty() && defaultUser ? std::string(defaultUser) : call.user;
    if (flags & G_ASK_PASSWORD_NEED_USERNAME)
        g_mount_operation_set_username(op, user.empty() ? g_get_user_name() : user.c_str());
    if (flags & G_ASK_PASSWORD_NEED_DOMAIN) {
        if (!call.domain.empty())
            g_mount_operation_set_domain(op, call.domain.c_str());
        else if (defaultDomain)
            g_mount_operation_set_domain(op, defaultDomain);
    }
    if (flags & G_ASK_PASSWORD_NEED_PASSWORD)
        g_mount_operation_set_password(op, call.password.c_str());
    g_mount_operation_set_anonymous(op, FALSE);
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void OnAskQuestion(GMountOperation* op, const char*, const char**, gpointer) {
    // Nobody is there to answer a question of the server's.
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

void OnMounted(GObject* source, GAsyncResult* result, gpointer data) {
    const auto call = Take(data);
    GError* error = nullptr;
    if (g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
        (*call)->succeeded = true;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        (*call)->succeeded = (*call)->alreadyMounted = true;
        g_clear_error(&error);
    }
    Finish(**call, error);
}

void OnMountFound(GObject* source, GAsyncResult* result, gpointer data) {
    const auto call = Take(data);
    GError* error = nullptr;
    if (GMount* mount = g_file_find_enclosing_mount_finish(G_FILE(source), result, &error)) {
        (*call)->mount.reset(mount);
        (*call)->succeeded = true;
    }
    Finish(**call, error);
}

void OnUnmounted(GObject* source, GAsyncResult* result, gpointer data) {
    const auto call = Take(data);
    GError* error = nullptr;
    (*call)->succeeded = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error);
    Finish(**call, error);
}

gboolean KeepTicking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// The steps of a call are a coroutine that GLib sources resume, not a stack frame that waits: a
// caller that waits inside another caller's wait (a nested event loop) can then see a call end
// that the outer caller started, and the outer one finds it ended when its turn comes back.
template <typename T> class [[nodiscard]] Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        struct Resumer {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                const auto next = self.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Resumer final_suspend() noexcept { return {}; }
        template <typename U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
        void unhandled_exception() { std::terminate(); }
    };

    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_)
            handle_.destroy();
    }
    bool done() const { return handle_.done(); }
    T& result() { return *handle_.promise().value; }

    bool await_ready() const noexcept { return handle_.done(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { handle_.promise().continuation = waiting; }
    T await_resume() { return std::move(*handle_.promise().value); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle)
        : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Resumes the coroutine once ready() holds or the deadline has passed; gives ready().
//
// GCC 12 may destroy a temporary of a co_await expression twice: nothing that owns memory is made
// a temporary there (predicates capture by reference, coroutines take references or pointers).
template <typename Ready> class Until {
public:
    Until(Ready ready, Clock::time_point deadline)
        : ready_(std::move(ready))
        , deadline_(deadline) {}
    Until(const Until&) = delete;
    Until& operator=(const Until&) = delete;
    ~Until() {
        if (source_)
            g_source_remove(source_);
    }
    bool await_ready() {
        reached_ = ready_();
        return reached_ || Clock::now() >= deadline_;
    }
    void await_suspend(std::coroutine_handle<> waiting) {
        waiting_ = waiting;
        source_ = g_timeout_add(std::chrono::milliseconds(FolderPoll).count(), &Until::Tick, this);
    }
    bool await_resume() const { return reached_; }

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Until*>(data);
        self->reached_ = self->ready_();
        if (!self->reached_ && Clock::now() < self->deadline_)
            return G_SOURCE_CONTINUE;
        self->source_ = 0;
        // Resuming ends this awaiter's life: nothing of it is touched afterwards.
        self->waiting_.resume();
        return G_SOURCE_REMOVE;
    }

    Ready ready_;
    Clock::time_point deadline_;
    bool reached_ = false;
    guint source_ = 0;
    std::coroutine_handle<> waiting_;
};

// Waits for the call; when the deadline passes first, cancels it and waits a short grace more.
Task<bool> Wait(const CallPtr& call, GCancellable* cancel, Clock::time_point deadline) {
    const bool answered = co_await Until([&call] { return call->done; }, deadline);
    if (answered)
        co_return true;
    g_cancellable_cancel(cancel);
    co_await Until([&call] { return call->done; }, Clock::now() + CancelGrace);
    call->error = "keine Antwort innerhalb der Frist";
    co_return false;
}

bool SmbIsSupported() {
    const char* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes)
        if (std::strcmp(*schemes, "smb") == 0)
            return true;
    return false;
}

std::string EntryOf(char letter, const NetworkDriveSetup& setup) {
    return WithTrailingSeparator(setup.drivesFolder) + letter;
}

enum class EntryKind { Missing, Link, Other };

EntryKind KindOf(const std::string& entry, std::string* target) {
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0)
        return EntryKind::Missing;
    if (!S_ISLNK(st.st_mode))
        return EntryKind::Other;
    if (target) {
        std::string buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(entry.c_str(), buffer.data(), buffer.size());
        target->assign(buffer.data(), n > 0 ? std::size_t(n) : 0);
    }
    return EntryKind::Link;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The share's folder answers: a listing works. Right after the same share was unmounted the old
// folder can linger for a moment and only give I/O errors.
bool Answers(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    errno = 0;
    readdir(dir);
    const bool listed = errno == 0;
    closedir(dir);
    return listed;
}

// Points the entry at target, replacing a stale link in one step.
bool MakeLink(const std::string& entry, const std::string& target, std::string* why) {
    const std::string folder = entry.substr(0, entry.rfind(PathSeparator));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Say(why, folder + ": " + LastReason());
        return false;
    }
    const std::string temporary = entry + ".new" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), entry.c_str()) != 0) {
        Say(why, entry + ": " + LastReason());
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

Task<bool> Unmount(GMount* mount, Clock::time_point deadline, std::string* why) {
    auto call = std::make_shared<Call>();
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_FORCE, nullptr, cancel.get(), OnUnmounted,
                                   Hold(call));
    const bool answered = co_await Wait(call, cancel.get(), deadline);
    if (!answered || !call->succeeded) {
        Say(why, "Aushängen fehlgeschlagen: " + call->error);
        co_return false;
    }
    co_return true;
}

// The GVfs mount that holds file, or nothing when none answers before the deadline.
Task<Ref<GMount>> MountOf(GFile* file, Clock::time_point deadline, std::string* why) {
    auto call = std::make_shared<Call>();
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_file_find_enclosing_mount_async(file, G_PRIORITY_DEFAULT, cancel.get(), OnMountFound, Hold(call));
    const bool answered = co_await Wait(call, cancel.get(), deadline);
    if (!answered || !call->mount) {
        Say(why, call->error);
        co_return nullptr;
    }
    co_return std::move(call->mount);
}

// The local folder of a mount's root: what the record of our own mounts keeps.
std::string RootFolderOf(GMount* mount) {
    const Ref<GFile> root(g_mount_get_root(mount));
    const GText path(g_file_get_path(root.get()));
    return path ? std::string(path.get()) : std::string();
}

// The mount whose root has this local folder, as the volume monitor knows it now. GIO's lookup of a
// path caches the daemon behind it, and when another program unmounted the share and it was
// mounted again since, that daemon is gone while the folder is the same.
Ref<GMount> CurrentMount(const std::string& rootFolder, Ref<GMount> fallback) {
    const Ref<GVolumeMonitor> monitor(g_volume_monitor_get());
    GList* mounts = g_volume_monitor_get_mounts(monitor.get());
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = G_MOUNT(item->data);
        if (RootFolderOf(mount) == rootFolder) {
            fallback.reset(G_MOUNT(g_object_ref(mount)));
            break;
        }
    }
    g_list_free_full(mounts, g_object_unref);
    return fallback;
}

struct BusCall {
    bool done = false;
    Ref<GDBusConnection> bus;
    GVariant* reply = nullptr;
    ~BusCall() {
        if (reply)
            g_variant_unref(reply);
    }
};

void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    const auto call = std::unique_ptr<std::shared_ptr<BusCall>>(static_cast<std::shared_ptr<BusCall>*>(data));
    (*call)->bus.reset(g_bus_get_finish(result, nullptr));
    (*call)->done = true;
    g_main_context_wakeup(nullptr);
}

void OnListed(GObject* source, GAsyncResult* result, gpointer data) {
    const auto call = std::unique_ptr<std::shared_ptr<BusCall>>(static_cast<std::shared_ptr<BusCall>*>(data));
    (*call)->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    (*call)->done = true;
    g_main_context_wakeup(nullptr);
}

// Every GVfs mount there is now, by the local folder of its root, with what tells this very mount
// from a later one at the same folder. Measured: when another client unmounts the share and mounts it
// again, the folder, its device and the FUSE mount's id stay; its inode changes, but the kernel may
// also renumber it on its own. What identifies the mount is the GVfs backend that serves it: its
// unique name on the session bus (never given twice on one bus) and object path, with the bus's own
// id, since a new session's bus starts its names again. GVfs's mount tracker lists them.
Task<posix::MountRecord::Mounts> MountIdentities(Clock::time_point deadline) {
    const auto limit = std::min(deadline, Clock::now() + std::chrono::seconds(5));
    const Ref<GCancellable> cancel(g_cancellable_new());
    auto call = std::make_shared<BusCall>();
    g_bus_get(G_BUS_TYPE_SESSION, cancel.get(), OnBus, new std::shared_ptr<BusCall>(call));
    const bool connected = co_await Until([&call] { return call->done; }, limit);
    if (!connected) {
        g_cancellable_cancel(cancel.get());
        co_return std::nullopt;
    }
    const char* guid = call->bus ? g_dbus_connection_get_guid(call->bus.get()) : nullptr;
    if (!guid)
        co_return std::nullopt;
    const std::string bus = guid;
    auto list = std::make_shared<BusCall>();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
    g_dbus_connection_call(call->bus.get(), "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker",
                           "org.gtk.vfs.MountTracker", "ListMounts2", g_variant_new("(b)", FALSE),
                           G_VARIANT_TYPE("(a(sossssssbay(aya{sv})ay))"), G_DBUS_CALL_FLAGS_NONE,
                           int(std::max<long long>(millis, 1)), cancel.get(), OnListed,
                           new std::shared_ptr<BusCall>(list));
    const bool listed = co_await Until([&list] { return list->done; }, limit + CancelGrace);
    if (!listed || !list->reply) {
        g_cancellable_cancel(cancel.get());
        co_return std::nullopt;
    }
    std::map<std::string, std::string> mounts;
    GVariant* entries = g_variant_get_child_value(list->reply, 0);
    const gsize count = g_variant_n_children(entries);
    for (gsize i = 0; i < count; ++i) {
        GVariant* entry = g_variant_get_child_value(entries, i);
        const char* daemon = nullptr;
        const char* object = nullptr;
        g_variant_get_child(entry, 0, "&s", &daemon);
        g_variant_get_child(entry, 1, "&o", &object);
        GVariant* folder = g_variant_get_child_value(entry, 9);
        const char* root = g_variant_get_bytestring(folder);
        if (root && *root && daemon && object)
            mounts[root] = bus + " " + daemon + " " + object;
        g_variant_unref(folder);
        g_variant_unref(entry);
    }
    g_variant_unref(entries);
    co_return mounts;
}

std::string IdentityAt(const posix::MountRecord::Mounts& mounts, const std::string& root) {
    if (!mounts)
        return {};
    const auto found = mounts->find(root);
    return found == mounts->end() ? std::string() : found->second;
}

// Asks the server itself for the login on a thread of its own, while the caller's events go on.
Task<posix::LoginCheck> CheckLogin(const std::string& address, const std::string& domain,
                                   const std::string& user, const std::string& password,
                                   Clock::time_point deadline) {
    struct Pending {
        std::atomic<bool> done{false};
        posix::LoginCheck check;
    };
    auto pending = std::make_shared<Pending>();
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::thread worker([pending, address, domain, user, secret = password, timeout]() mutable {
        pending->check = posix::CheckSmbLogin(address, domain, user, secret, timeout);
        explicit_bzero(secret.data(), secret.size());
        pending->done = true;
        g_main_context_wakeup(nullptr);
    });
    const bool answered = co_await Until([&pending] { return pending->done.load(); }, deadline + CancelGrace);
    if (!answered) {
        // The library cannot be stopped; its own time limit ends the thread soon.
        worker.detach();
        posix::LoginCheck late;
        late.why = "der Server hat auf die Anmeldung nicht innerhalb der Frist geantwortet";
        co_return late;
    }
    worker.join();
    co_return pending->check;
}

// What a call was asked to do; the password is wiped as soon as it is not needed.
struct Request {
    std::string drive;
    std::string remoteName;
    std::string userName;
    std::string password;
    NetworkDriveSetup setup;
    ~Request() { explicit_bzero(password.data(), password.size()); }
};
using RequestPtr = std::shared_ptr<const Request>;

// Takes back the mount of a failed connection when it is still the one that connection made.
Task<bool> Undo(const std::string& root, const std::string& identity) {
    if (identity.empty())
        co_return false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const auto mounts = co_await MountIdentities(deadline);
    Ref<GMount> mount = IdentityAt(mounts, root) == identity ? CurrentMount(root, nullptr) : nullptr;
    if (mount)
        co_await Unmount(mount.get(), deadline, nullptr);
    co_return false;
}

Task<bool> Connect(RequestPtr request, std::shared_ptr<std::string> why) {
    const NetworkDriveSetup& setup = request->setup;
    const auto deadline = Clock::now() + setup.timeout;
    const auto letter = DriveLetterOf(request->drive);
    if (!letter) {
        *why = "kein Laufwerksbuchstabe mit Doppelpunkt: " + request->drive;
        co_return false;
    }
    const auto address = SmbAddress(request->remoteName);
    if (!address) {
        *why = "kein Name einer Netzwerkfreigabe: " + request->remoteName;
        co_return false;
    }
    if (setup.drivesFolder.empty()) {
        *why = "kein Ordner für die Laufwerksbuchstaben (kein Benutzerordner)";
        co_return false;
    }
    const std::string entry = EntryOf(*letter, setup);
    std::string current;
    const EntryKind kind = KindOf(entry, &current);
    if (kind == EntryKind::Other) {
        *why = entry + " ist kein Laufwerksverweis";
        co_return false;
    }
    const bool letterInUse = kind == EntryKind::Link && IsFolder(entry);
    if (!SmbIsSupported()) {
        *why = "GVfs bietet hier kein smb:// an: läuft ein Sitzungsbus, ist gvfs-backends installiert?";
        co_return false;
    }

    auto call = std::make_shared<Call>();
    // "DOMAIN\user" names the user's domain as well.
    if (const auto bs = request->userName.find('\\'); bs != std::string::npos) {
        call->domain = request->userName.substr(0, bs);
        call->user = request->userName.substr(bs + 1);
    } else {
        call->user = request->userName;
    }
    call->password = request->password;

    const Ref<GFile> file(g_file_new_for_uri(address->c_str()));
    const Ref<GMountOperation> op(g_mount_operation_new());
    const gulong asking = g_signal_connect_data(op.get(), "ask-password", G_CALLBACK(OnAskPassword),
                                                Hold(call), Release, GConnectFlags(0));
    g_signal_connect_data(op.get(), "ask-question", G_CALLBACK(OnAskQuestion), nullptr, nullptr,
                          GConnectFlags(0));
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, op.get(), cancel.get(), OnMounted,
                                  Hold(call));
    const bool answered = co_await Wait(call, cancel.get(), deadline);
    explicit_bzero(call->password.data(), call->password.size());
    call->password.clear();
    g_signal_handler_disconnect(op.get(), asking);
    if (!answered || !call->succeeded) {
        *why = call->credentialsRefused ? "der Server hat Benutzername oder Passwort abgelehnt"
                                        : "Einhängen fehlgeschlagen: " + call->error;
        co_return false;
    }

    // Which mount this call made, told apart from one that another program makes at the same folder
    // later: at once, before anyone else has had much of a chance.
    std::string root;
    std::string identity;
    Ref<GMount> made = co_await MountOf(file.get(), deadline, nullptr);
    if (made)
        root = RootFolderOf(made.get());
    made.reset();
    if (!call->alreadyMounted && !root.empty()) {
        const auto mounts = co_await MountIdentities(deadline);
        identity = IdentityAt(mounts, root);
    }

    // From here on a failure takes back the mount this call made, if it is still that one.
    const GText local(g_file_get_path(file.get()));
    if (!local) {
        *why = "die Freigabe ist eingehängt, hat aber keinen lokalen Ordner: läuft gvfsd-fuse?";
        co_await Undo(root, identity);
        co_return false;
    }
    const std::string target = local.get();
    const bool answers = co_await Until([&target] { return Answers(target); }, deadline);
    if (!answers) {
        *why = "der lokale Ordner der Freigabe ist nicht erschienen: " + target;
        co_await Undo(root, identity);
        co_return false;
    }
    if (letterInUse && current != target) {
        *why = entry + " führt zu einem anderen Ordner: " + current;
        co_await Undo(root, identity);
        co_return false;
    }

    // GVfs took no login from us: the share was mounted already (by us or another program), or GVfs
    // used one of its own. Only the server can say whether the given one is right.
    if (call->passwordAsks == 0) {
        const std::string user = call->user.empty() ? std::string(g_get_user_name()) : call->user;
        const auto check = co_await CheckLogin(*address, call->domain, user, request->password, deadline);
        if (check.answer != posix::LoginAnswer::Accepted) {
            *why = check.why;
            co_await Undo(root, identity);
            co_return false;
        }
    }

    std::string linkWhy;
    if (!letterInUse && !MakeLink(entry, target, &linkWhy)) {
        *why = linkWhy;
        co_await Undo(root, identity);
        co_return false;
    }
    // Which mounts are ours decides what a disconnect may unmount. A record that cannot be written
    // only keeps our mount up longer; it never costs the connection. Reading it drops entries whose
    // mount is gone or another one by now.
    if (!identity.empty() || !root.empty()) {
        auto mounts = co_await MountIdentities(deadline);
        posix::MountRecord record(setup.drivesFolder, std::move(mounts));
        if (!identity.empty())
            record.Add(root, identity, nullptr);
    }
    co_return true;
}

Task<bool> Disconnect(RequestPtr request, std::shared_ptr<std::string> why) {
    const NetworkDriveSetup& setup = request->setup;
    const auto deadline = Clock::now() + setup.timeout;
    const auto letter = DriveLetterOf(request->drive);
    if (!letter || setup.drivesFolder.empty()) {
        *why = "kein Laufwerksbuchstabe mit Doppelpunkt: " + request->drive;
        co_return false;
    }
    const std::string entry = EntryOf(*letter, setup);
    std::string target;
    if (KindOf(entry, &target) != EntryKind::Link) {
        *why = "nicht verbunden: " + request->drive;
        co_return false;
    }
    if (!IsFolder(entry)) {
        // The share went away without us: the letter is free again.
        unlink(entry.c_str());
        *why = "nicht verbunden: " + request->drive;
        co_return false;
    }

    // The FUSE folder leads GIO back to the GVfs mount behind it.
    const Ref<GFile> file(g_file_new_for_path(target.c_str()));
    std::string error;
    const Ref<GMount> mount = co_await MountOf(file.get(), deadline, &error);
    if (!mount) {
        *why = "keine Netzwerkeinhängung hinter " + target + ": " + error;
        co_return false;
    }
    // Never the FUSE file system itself, nor a local disk: only a share.
    const Ref<GFile> root(g_mount_get_root(mount.get()));
    if (!g_file_has_uri_scheme(root.get(), "smb")) {
        *why = target + " liegt auf keiner Netzwerkfreigabe";
        co_return false;
    }
    // Only the very mount we made, when no other letter of ours uses it, is unmounted; otherwise the
    // letter goes and the share stays, as other programs and letters expect.
    const std::string rootFolder = RootFolderOf(mount.get());
    auto mounts = co_await MountIdentities(deadline);
    posix::MountRecord record(setup.drivesFolder, std::move(mounts));
    const bool unmount =
        !rootFolder.empty() && record.Ours(rootFolder) && !record.LetterLeadsInto(rootFolder, *letter);
    if (unmount) {
        const Ref<GMount> current = CurrentMount(rootFolder, nullptr);
        if (!current) {
            *why = "die Einhängung unter " + rootFolder + " ist verschwunden";
            co_return false;
        }
        const bool unmounted = co_await Unmount(current.get(), deadline, why.get());
        if (!unmounted)
            co_return false;
    }
    if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
        *why = entry + ": " + LastReason();
        co_return false;
    }
    if (!unmount)
        co_return true;
    record.Remove(rootFolder, nullptr);
    // The FUSE folder goes a moment after the unmount; a connection made before that would find
    // the old one. Unmounted is unmounted, though: this wait decides nothing.
    co_await Until([&target] { return !IsFolder(target); }, std::min(deadline, Clock::now() + FolderGone));
    co_return true;
}

class CoroutineCall final : public DriveCall {
public:
    CoroutineCall(RequestPtr request, Task<bool> (*steps)(RequestPtr, std::shared_ptr<std::string>))
        : whileWaiting_(request->setup.whileWaiting)
        , why_(std::make_shared<std::string>())
        , task_(steps(std::move(request), why_)) {}

    bool Finished() const override { return task_.done(); }

    bool Wait(std::string* why) override {
        // The tick wakes the iteration so that whileWaiting gets its turn; the steps' own time
        // limits end the call.
        const guint tick = g_timeout_add(std::chrono::milliseconds(FolderPoll).count(), KeepTicking, nullptr);
        while (!task_.done()) {
            g_main_context_iteration(nullptr, TRUE);
            if (whileWaiting_)
                whileWaiting_();
        }
        g_source_remove(tick);
        Say(why, *why_);
        return task_.result();
    }

private:
    std::function<void()> whileWaiting_;
    std::shared_ptr<std::string> why_;
    Task<bool> task_;
};

} // namespace

bool DriveLetterFree(char letter, const std::string& drivesFolder) {
    if (drivesFolder.empty())
        return true;
    const auto status = StatusOf(WithTrailingSeparator(drivesFolder) + letter);
    return !(status && status->isDirectory);
}

std::shared_ptr<DriveCall> StartConnectDrive(const std::string& drive, const std::string& remoteName,
                                             const std::string& userName, const std::string& password,
                                             const NetworkDriveSetup& setup) {
    auto request = std::make_shared<Request>();
    request->drive = drive;
    request->remoteName = remoteName;
    request->userName = userName;
    request->password = password;
    request->setup = setup;
    return std::make_shared<CoroutineCall>(std::move(request), Connect);
}

std::shared_ptr<DriveCall> StartDisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup) {
    auto request = std::make_shared<Request>();
    request->drive = drive;
    request->setup = setup;
    return std::make_shared<CoroutineCall>(std::move(request), Disconnect);
}

bool ConnectDrive(const std::string& drive, const std::string& remoteName, const std::string& userName,
                  const std::string& password, const NetworkDriveSetup& setup, std::string* why) {
    return StartConnectDrive(drive, remoteName, userName, password, setup)->Wait(why);
}

bool DisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup, std::string* why) {
    return StartDisconnectDrive(drive, setup)->Wait(why);
}

std::string ShareMountFolder(const std::string& remoteName) {
    const auto address = SmbAddress(remoteName);
    if (!address)
        return {};
    // GVfs answers with its FUSE folder only while the share is mounted.
    const Ref<GFile> file(g_file_new_for_uri(address->c_str()));
    const GText path(g_file_get_path(file.get()));
    if (!path || !IsFolder(path.get()))
        return {};
    return path.get();
}

} // namespace trelvani::platform
