#!/usr/bin/python3
"""Passes a folder through FUSE, but badly: every write call waits, and opening a file whose
name begins with "block-" waits as well. On request it also spoils writes and holds calls.

    slow_fuse.py BACKING MOUNTPOINT [--write-delay-ms N] [--open-block-ms M]
                 [--flip-writes [--flip-writes-limit K]] [--hold-file CONTROL]
                 [--call-log LOG] [--refuse-renames-to PREFIX]

--flip-writes: each write call to a file whose name contains "flip-" stores its data with the
  first byte inverted; with --flip-writes-limit K only the first K such calls (0: all).
--hold-file CONTROL: while the file CONTROL (outside the mount) exists, every call whose operation
  name (rename, mkdir, create, write, unlink, utimens, chmod, fsync, open, getattr, truncate,
  release, statfs, readdir, ...) is a line of it waits until CONTROL is gone or no longer lists it.
--call-log LOG: each create, write, truncate, chmod, utimens, fsync (or fdatasync), rename and
  unlink that succeeded is appended to LOG (outside the mount) once done, as a line "OPERATION<TAB>PATH"
  ("rename<TAB>OLD<TAB>NEW"), paths as seen in the mount, so a test can tell what a power cut at any
  call would have left.
--refuse-renames-to PREFIX: a rename whose new name begins with PREFIX fails with EACCES.

Runs in the foreground until unmounted (fusermount -u) or sent SIGTERM; prints nothing on success.
A call that waits (held, or a blocked open) gives up with EIO once the daemon is told to stop.
"""

import argparse
import ctypes
import errno
import os
import sys
import threading
import time

try:
    import fuse as fusepy
except ImportError:
    try:
        # Debian's python3-fusepy installs the module under this name.
        import fusepy
    except ImportError:
        sys.exit("slow_fuse.py: the Python module fusepy is not installed for " + sys.executable)
FUSE, FuseOSError, Operations = fusepy.FUSE, fusepy.FuseOSError, fusepy.Operations

POLL_SECONDS = 0.01
CONTROL_LIMIT = 64 * 1024


class SlowPassthrough(Operations):
    use_ns = True

    def __init__(self, backing, write_delay_ms, open_block_ms, flip_writes=False, flip_limit=0,
                 hold_file=None, call_log=None, refuse_prefix=None):
        self.backing = os.path.realpath(backing)
        self.write_delay = write_delay_ms / 1000.0
        self.open_block = open_block_ms / 1000.0
        self.flip_writes = flip_writes
        self.flip_limit = flip_limit
        self.flipped = 0
        self.flip_lock = threading.Lock()
        self.hold_file = hold_file
        self.refuse_prefix = refuse_prefix
        self.log_lock = threading.Lock()
        self.log = open(call_log, "a", buffering=1, encoding="utf-8", errors="surrogateescape") \
            if call_log else None

    LOGGED = ("create", "write", "truncate", "chmod", "utimens", "fsync", "rename", "unlink")

    def __call__(self, op, *args):
        if self.hold_file:
            self._wait(lambda: op in self._held())
        result = super().__call__(op, *args)
        if self.log and op in self.LOGGED:
            names = args[:2] if op == "rename" else args[:1]
            if op == "fsync" and args[1]:
                op = "fdatasync"
            with self.log_lock:
                self.log.write("\t".join((op,) + tuple(names)) + "\n")
        return result

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    # libfuse's workers finish the call they are in before the daemon can stop, so a wait that
    # did not look for the stop would keep the daemon alive until it is killed.
    @staticmethod
    def _stopping():
        context = fusepy._libfuse.fuse_get_context()
        return bool(context and context.contents.fuse and
                    fusepy._libfuse.fuse_exited(ctypes.c_void_p(context.contents.fuse)))

    # Waits while holds() says so, at most seconds when given.
    def _wait(self, holds, seconds=None):
        end = None if seconds is None else time.monotonic() + seconds
        while holds():
            left = POLL_SECONDS if end is None else min(POLL_SECONDS, end - time.monotonic())
            if left <= 0:
                return
            if self._stopping():
                raise FuseOSError(errno.EIO)
            time.sleep(left)

    def _held(self):
        try:
            with open(self.hold_file, "rb") as control:
                text = control.read(CONTROL_LIMIT)
        except OSError:
            return ()
        return {line.strip() for line in text.decode("utf-8", "replace").splitlines()}

    def _maybe_block(self, path):
        if os.path.basename(path).startswith("block-"):
            self._wait(lambda: True, self.open_block)

    def _spoils(self, path):
        if not self.flip_writes or "flip-" not in os.path.basename(path):
            return False
        with self.flip_lock:
            if self.flip_limit and self.flipped >= self.flip_limit:
                return False
            self.flipped += 1
            return True

    def getattr(self, path, fh=None):
        st = os.fstat(fh.fh) if fh else os.lstat(self._full(path))
        attrs = {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_rdev", "st_blocks", "st_blksize")}
        attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns, st_ctime=st.st_ctime_ns)
        return attrs

    def readdir(self, path, fh):
        self._maybe_block(path)
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def access(self, path, amode):
        if not os.access(self._full(path), amode, follow_symlinks=False):
            raise FuseOSError(errno.EACCES)

    def statfs(self, path):
        sv = os.statvfs(self._full(path))
        return {key: getattr(sv, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree", "f_favail",
            "f_flag", "f_namemax")}

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def unlink(self, path):
        os.unlink(self._full(path))

    def rename(self, old, new):
        if self.refuse_prefix and os.path.basename(new).startswith(self.refuse_prefix):
            raise FuseOSError(errno.EACCES)
        os.rename(self._full(old), self._full(new))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def link(self, target, source):
        os.link(self._full(source), self._full(target))

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._full(path), uid, gid)

    # libfuse 2 calls this only when both times are set (a lone UTIME_OMIT never gets here).
    def utimens(self, path, times=None):
        if times is None:
            os.utime(self._full(path), follow_symlinks=False)
        else:
            os.utime(self._full(path), ns=times, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        if fh:
            os.ftruncate(fh.fh, length)
        else:
            os.truncate(self._full(path), length)

    # The file-info object comes in as is (raw_fi), so create keeps the caller's access mode.
    def create(self, path, mode, fi):
        self._maybe_block(path)
        fi.fh = os.open(self._full(path), fi.flags | os.O_CREAT, mode)
        return 0

    def open(self, path, fi):
        self._maybe_block(path)
        fi.fh = os.open(self._full(path), fi.flags)
        return 0

    def read(self, path, size, offset, fi):
        return os.pread(fi.fh, size, offset)

    def write(self, path, data, offset, fi):
        time.sleep(self.write_delay)
        if data and self._spoils(path):
            data = bytes([data[0] ^ 0xFF]) + data[1:]
        return os.pwrite(fi.fh, data, offset)

    def fsync(self, path, datasync, fi):
        if datasync:
            os.fdatasync(fi.fh)
        else:
            os.fsync(fi.fh)

    def release(self, path, fi):
        os.close(fi.fh)


def main():
    parser = argparse.ArgumentParser(description="A slow pass-through FUSE file system.")
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("--write-delay-ms", type=int, default=0)
    parser.add_argument("--open-block-ms", type=int, default=0)
    parser.add_argument("--flip-writes", action="store_true")
    parser.add_argument("--flip-writes-limit", type=int, default=0)
    parser.add_argument("--hold-file")
    parser.add_argument("--call-log")
    parser.add_argument("--refuse-renames-to")
    args = parser.parse_args()
    if args.flip_writes_limit < 0 or (args.flip_writes_limit and not args.flip_writes):
        parser.error("--flip-writes-limit wants a count of 0 or more, and --flip-writes")
    hold_file = os.path.abspath(args.hold_file) if args.hold_file else None
    call_log = os.path.abspath(args.call_log) if args.call_log else None
    # The daemon reads the control file for every call and writes the log: inside the mount, it would
    # wait on itself.
    for option, name in (("--hold-file", hold_file), ("--call-log", call_log)):
        if name and (os.path.realpath(name) + "/").startswith(os.path.realpath(args.mountpoint) + "/"):
            parser.error(option + " must lie outside the mount point")
    ops = SlowPassthrough(args.backing, args.write_delay_ms, args.open_block_ms, args.flip_writes,
                          args.flip_writes_limit, hold_file, call_log, args.refuse_renames_to)
    # As root, allow_other needs no user_allow_other in /etc/fuse.conf; big_writes lets one call
    # carry up to 128 KiB instead of one page, so the delay is per chunk, as on a real stick.
    try:
        # hard_remove: libfuse 2 would otherwise rename a file that is removed while its release is
        # still on the way to ".fuse_hidden…", a rename of its own that a held "rename" would catch.
        FUSE(ops, args.mountpoint, raw_fi=True, foreground=True, nothreads=False, fsname="slow_fuse",
             subtype="slow_fuse", default_permissions=True, allow_other=True, big_writes=True, hard_remove=True)
    except RuntimeError:
        sys.exit("slow_fuse.py: could not mount " + args.mountpoint)  # libfuse said why above


if __name__ == "__main__":
    main()
