// Network drives through GVfs: the share is mounted by the GVfs daemons, its files appear in their
// FUSE folder, and the drive letter is a link to that folder.
//
// Waiting: GIO hands its results to the default GLib main context, so the calls below iterate that
// context themselves until the result is there or the time is up. A program whose event loop runs
// on the same context (Qt on the GLib dispatcher) keeps handling its events inside that iteration;
// any other gets setup.whileWaiting about every 10 ms. Call from the thread that runs the default
// context: GVfs delivers some results there whatever context the call was made from.
#include <gio/gio.h>

#include "platform/NetworkDrive.h"

#include "platform/Paths.h"
#include "platform/posix/MountRecord.h"
#include "platform/posix/SmbLogin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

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

// Iterates the default context until ready() or the deadline. The tick wakes the iteration so the
// deadline is seen and whileWaiting gets its turn.
template <typename Ready>
bool IterateUntil(Ready ready, Clock::time_point deadline, const std::function<void()>& whileWaiting) {
    const guint tick = g_timeout_add(std::chrono::milliseconds(FolderPoll).count(), KeepTicking, nullptr);
    bool reached = ready();
    while (!reached && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        if (whileWaiting)
            whileWaiting();
        reached = ready();
    }
    g_source_remove(tick);
    return reached;
}

// Waits for the call; when the deadline passes first, cancels it and waits a short grace more.
bool Wait(const CallPtr& call, GCancellable* cancel, Clock::time_point deadline,
          const std::function<void()>& whileWaiting) {
    const auto done = [&call] { return call->done; };
    if (IterateUntil(done, deadline, whileWaiting))
        return true;
    g_cancellable_cancel(cancel);
    IterateUntil(done, Clock::now() + CancelGrace, whileWaiting);
    call->error = "no answer within the time limit";
    return false;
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
        Say(why, folder + ": " + std::strerror(errno));
        return false;
    }
    const std::string temporary = entry + ".new" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), entry.c_str()) != 0) {
        Say(why, entry + ": " + std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool Unmount(GMount* mount, Clock::time_point deadline, const NetworkDriveSetup& setup, std::string* why) {
    auto call = std::make_shared<Call>();
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_FORCE, nullptr, cancel.get(), OnUnmounted,
                                   Hold(call));
    if (!Wait(call, cancel.get(), deadline, setup.whileWaiting) || !call->succeeded) {
        Say(why, "unmount failed: " + call->error);
        return false;
    }
    return true;
}

// The GVfs mount that holds file, or nothing when none answers before the deadline.
Ref<GMount> MountOf(GFile* file, Clock::time_point deadline, const NetworkDriveSetup& setup,
                    std::string* why) {
    auto call = std::make_shared<Call>();
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_file_find_enclosing_mount_async(file, G_PRIORITY_DEFAULT, cancel.get(), OnMountFound, Hold(call));
    if (!Wait(call, cancel.get(), deadline, setup.whileWaiting) || !call->mount) {
        Say(why, call->error);
        return nullptr;
    }
    return std::move(call->mount);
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

// Asks the server itself for the login on a thread of its own, while the caller's events go on.
posix::LoginCheck CheckLogin(const std::string& address, const std::string& domain, const std::string& user,
                             const std::string& password, Clock::time_point deadline,
                             const NetworkDriveSetup& setup) {
    struct Pending {
        std::atomic<bool> done{false};
        posix::LoginCheck check;
    };
    auto pending = std::make_shared<Pending>();
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::thread worker([pending, address, domain, user, secret = std::string(password), timeout]() mutable {
        pending->check = posix::CheckSmbLogin(address, domain, user, secret, timeout);
        explicit_bzero(secret.data(), secret.size());
        pending->done = true;
        g_main_context_wakeup(nullptr);
    });
    if (!IterateUntil([&pending] { return pending->done.load(); }, deadline + CancelGrace,
                      setup.whileWaiting)) {
        // The library cannot be stopped; its own time limit ends the thread soon.
        worker.detach();
        posix::LoginCheck late;
        late.why = "the server did not answer the login within the time limit";
        return late;
    }
    worker.join();
    return pending->check;
}

} // namespace

bool ConnectDrive(const std::string& drive, const std::string& remoteName, const std::string& userName,
                  const std::string& password, const NetworkDriveSetup& setup, std::string* why) {
    const auto deadline = Clock::now() + setup.timeout;
    const auto letter = DriveLetterOf(drive);
    if (!letter) {
        Say(why, "not a drive letter with colon: " + drive);
        return false;
    }
    const auto address = SmbAddress(remoteName);
    if (!address) {
        Say(why, "not a network share name: " + remoteName);
        return false;
    }
    if (setup.drivesFolder.empty()) {
        Say(why, "no folder for the drive letters (no home folder)");
        return false;
    }
    const std::string entry = EntryOf(*letter, setup);
    std::string current;
    const EntryKind kind = KindOf(entry, &current);
    if (kind == EntryKind::Other) {
        Say(why, entry + " is not a drive link");
        return false;
    }
    const bool letterInUse = kind == EntryKind::Link && IsFolder(entry);
    if (!SmbIsSupported()) {
        Say(why, "GVfs offers no smb:// here: is a session bus running and gvfs-backends installed?");
        return false;
    }

    auto call = std::make_shared<Call>();
    // "DOMAIN\user" names the user's domain as well.
    if (const auto bs = userName.find('\\'); bs != std::string::npos) {
        call->domain = userName.substr(0, bs);
        call->user = userName.substr(bs + 1);
    } else {
        call->user = userName;
    }
    call->password = password;

    const Ref<GFile> file(g_file_new_for_uri(address->c_str()));
    const Ref<GMountOperation> op(g_mount_operation_new());
    const gulong asking = g_signal_connect_data(op.get(), "ask-password", G_CALLBACK(OnAskPassword),
                                                Hold(call), Release, GConnectFlags(0));
    g_signal_connect_data(op.get(), "ask-question", G_CALLBACK(OnAskQuestion), nullptr, nullptr,
                          GConnectFlags(0));
    const Ref<GCancellable> cancel(g_cancellable_new());
    g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, op.get(), cancel.get(), OnMounted,
                                  Hold(call));
    const bool answered = Wait(call, cancel.get(), deadline, setup.whileWaiting);
    explicit_bzero(call->password.data(), call->password.size());
    call->password.clear();
    g_signal_handler_disconnect(op.get(), asking);
    if (!answered || !call->succeeded) {
        Say(why, call->credentialsRefused ? "the server refused the user name or password"
                                          : "mount failed: " + call->error);
        return false;
    }

    // From here on a failure takes back a mount made by this call.
    const auto fail = [&](std::string reason) {
        Say(why, std::move(reason));
        if (!call->alreadyMounted) {
            const auto undoDeadline = Clock::now() + std::chrono::seconds(5);
            if (Ref<GMount> mount = MountOf(file.get(), undoDeadline, setup, nullptr)) {
                const std::string root = RootFolderOf(mount.get());
                mount = CurrentMount(root, std::move(mount));
                Unmount(mount.get(), undoDeadline, setup, nullptr);
            }
        }
        return false;
    };

    const GText local(g_file_get_path(file.get()));
    if (!local)
        return fail("the share is mounted but has no local folder: is gvfsd-fuse running?");
    const std::string target = local.get();
    if (!IterateUntil([&target] { return Answers(target); }, deadline, setup.whileWaiting))
        return fail("the share's local folder did not appear: " + target);
    if (letterInUse && current != target)
        return fail(entry + " leads to another folder: " + current);

    // GVfs took no login from us: the share was mounted already (by us or another program), or GVfs
    // used one of its own. Only the server can say whether the given one is right.
    if (call->passwordAsks == 0) {
        const std::string user = call->user.empty() ? std::string(g_get_user_name()) : call->user;
        const auto check = CheckLogin(*address, call->domain, user, password, deadline, setup);
        if (check.answer != posix::LoginAnswer::Accepted)
            return fail(check.why);
    }

    const Ref<GMount> mount = MountOf(file.get(), deadline, setup, nullptr);
    const std::string root = mount ? RootFolderOf(mount.get()) : std::string();
    if (!letterInUse && !MakeLink(entry, target, why))
        return fail(why ? *why : std::string());
    // Which mounts are ours decides what a disconnect may unmount. A record that cannot be written
    // only keeps our mount up longer; it never costs the connection.
    posix::MountRecord record(setup.drivesFolder);
    if (root.empty())
        return true;
    if (!call->alreadyMounted)
        record.Add(root, nullptr);
    else if (!letterInUse && record.Contains(root) && !record.LetterLeadsInto(root, *letter))
        // No letter of ours uses it, so whoever mounted it now, it was not this program.
        record.Remove(root, nullptr);
    return true;
}

bool DisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup, std::string* why) {
    const auto deadline = Clock::now() + setup.timeout;
    const auto letter = DriveLetterOf(drive);
    if (!letter || setup.drivesFolder.empty()) {
        Say(why, "not a drive letter with colon: " + drive);
        return false;
    }
    const std::string entry = EntryOf(*letter, setup);
    std::string target;
    if (KindOf(entry, &target) != EntryKind::Link) {
        Say(why, "not connected: " + drive);
        return false;
    }
    if (!IsFolder(entry)) {
        // The share went away without us: the letter is free again.
        unlink(entry.c_str());
        Say(why, "not connected: " + drive);
        return false;
    }

    // The FUSE folder leads GIO back to the GVfs mount behind it.
    const Ref<GFile> file(g_file_new_for_path(target.c_str()));
    std::string error;
    const Ref<GMount> mount = MountOf(file.get(), deadline, setup, &error);
    if (!mount) {
        Say(why, "no network mount behind " + target + ": " + error);
        return false;
    }
    // Never the FUSE file system itself, nor a local disk: only a share.
    const Ref<GFile> root(g_mount_get_root(mount.get()));
    if (!g_file_has_uri_scheme(root.get(), "smb")) {
        Say(why, target + " is not on a network share");
        return false;
    }
    // Only a mount of our own that no other letter of ours uses is unmounted; otherwise the letter
    // goes and the share stays, as other programs and letters expect.
    const std::string rootFolder = RootFolderOf(mount.get());
    posix::MountRecord record(setup.drivesFolder);
    const bool unmount =
        !rootFolder.empty() && record.Contains(rootFolder) && !record.LetterLeadsInto(rootFolder, *letter);
    if (unmount) {
        const Ref<GMount> current = CurrentMount(rootFolder, nullptr);
        if (!Unmount(current ? current.get() : mount.get(), deadline, setup, why))
            return false;
    }
    if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
        Say(why, entry + ": " + std::strerror(errno));
        return false;
    }
    if (!unmount)
        return true;
    record.Remove(rootFolder, nullptr);
    // The FUSE folder goes a moment after the unmount; a connection made before that would find
    // the old one. Unmounted is unmounted, though: this wait decides nothing.
    IterateUntil([&target] { return !IsFolder(target); }, std::min(deadline, Clock::now() + FolderGone),
                 setup.whileWaiting);
    return true;
}

} // namespace trelvani::platform
