#!/usr/bin/env python3
"""Counts the SMB2 requests in an strace log of gvfsd-smb (strace -f -xx -s 80 -e trace=writev):
each writev to the server is one request, its commands read from the SMB2 headers (several when
compounded). Prints "N per file (COMMAND n, ...)" for FILES files."""
import collections
import re
import sys

NAMES = {0: 'NEGOTIATE', 1: 'SESSION_SETUP', 2: 'LOGOFF', 3: 'TREE_CONNECT', 4: 'TREE_DISCONNECT',
         5: 'CREATE', 6: 'CLOSE', 7: 'FLUSH', 8: 'READ', 9: 'WRITE', 10: 'LOCK', 11: 'IOCTL',
         12: 'CANCEL', 13: 'ECHO', 14: 'QUERY_DIRECTORY', 15: 'CHANGE_NOTIFY', 16: 'QUERY_INFO',
         17: 'SET_INFO', 18: 'OPLOCK_BREAK'}


def main(log, files):
    requests = 0
    commands = collections.Counter()
    with open(log, errors='replace') as lines:
        for line in lines:
            if 'writev(' not in line:
                continue
            pieces = re.findall(r'iov_base="((?:\\x[0-9a-f]{2})*)"', line)
            data = b''.join(bytes.fromhex(p.replace('\\x', '')) for p in pieces)[4:]  # after the length
            offset = 0
            found = False
            while offset + 64 <= len(data) and data[offset:offset + 4] == b'\xfeSMB':
                found = True
                command = int.from_bytes(data[offset + 12:offset + 14], 'little')
                commands[NAMES.get(command, str(command))] += 1
                following = int.from_bytes(data[offset + 20:offset + 24], 'little')
                if not following:
                    break
                offset += following
            requests += found
    listed = ', '.join('%s %.1f' % (name, count / files) for name, count in commands.most_common())
    print('%.1f per file (%s)' % (requests / files, listed))


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]))
