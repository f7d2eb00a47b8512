#!/usr/bin/python3
"""Passes a folder through FUSE, but slowly: every write call waits, and opening a file whose
name begins with "block-" waits as well.

    slow_fuse.py BACKING MOUNTPOINT --write-delay-ms N --open-block-ms M

Runs in the foreground until unmounted (fusermount -u) or sent SIGTERM; prints nothing on success.
"""

import argparse
import errno
import os
import sys
import time

try:
    from fuse import FUSE, FuseOSError, Operations
except ImportError:
    try:
        # Debian's python3-fusepy installs the module under this name.
        from fusepy import FUSE, FuseOSError, Operations
    except ImportError:
        sys.exit("slow_fuse.py: the Python module fusepy is not installed for " + sys.executable)


class SlowPassthrough(Operations):
    use_ns = True

    def __init__(self, backing, write_delay_ms, open_block_ms):
        self.backing = os.path.realpath(backing)
        self.write_delay = write_delay_ms / 1000.0
        self.open_block = open_block_ms / 1000.0

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _maybe_block(self, path):
        if os.path.basename(path).startswith("block-"):
            time.sleep(self.open_block)

    def getattr(self, path, fh=None):
        st = os.fstat(fh.fh) if fh else os.lstat(self._full(path))
        attrs = {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_rdev", "st_blocks", "st_blksize")}
        attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns, st_ctime=st.st_ctime_ns)
        return attrs

    def readdir(self, path, fh):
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
    args = parser.parse_args()
    ops = SlowPassthrough(args.backing, args.write_delay_ms, args.open_block_ms)
    # As root, allow_other needs no user_allow_other in /etc/fuse.conf; big_writes lets one call
    # carry up to 128 KiB instead of one page, so the delay is per chunk, as on a real stick.
    try:
        FUSE(ops, args.mountpoint, raw_fi=True, foreground=True, nothreads=False, fsname="slow_fuse",
             subtype="slow_fuse", default_permissions=True, allow_other=True, big_writes=True)
    except RuntimeError:
        sys.exit("slow_fuse.py: could not mount " + args.mountpoint)  # libfuse said why above


if __name__ == "__main__":
    main()
