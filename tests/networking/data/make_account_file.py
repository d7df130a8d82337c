#!/usr/bin/python3
# Writes AccountInfo.bin from the byte layout alone (Qt 5.15 data stream, big-endian), so the
# client's reader and writer are checked against an independent encoder.
import struct
import sys
import uuid


def qstring(text):
    if text is None:
        return struct.pack(">I", 0xFFFFFFFF)
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def qbytearray(data):
    if data is None:
        return struct.pack(">I", 0xFFFFFFFF)
    return struct.pack(">I", len(data)) + data


def quuid(text):
    return uuid.UUID(text).bytes if text else bytes(16)


def account(token, expiry, token_type, refresh, user, xmpp, forum, key, domain, api_domain, api_key):
    # A user type inside a QVariant: the user marker, the null flag, then the type's name with its NUL.
    name = b"DataServerAccountInfo\0"
    head = struct.pack(">IbI", 1024, 0, len(name)) + name
    return (head + qstring(token) + struct.pack(">q", expiry) + qstring(token_type) + qstring(refresh) +
            qstring(user) + qstring(xmpp) + qstring(forum) + quuid(None) + qbytearray(key) + quuid(domain) +
            quuid(api_domain) + qstring(api_key))


entries = {
    "https://directory.vantre.test": account(
        "access-\u00e9\u4e16", 1893456000123, "Bearer", "refresh-1", "Alice", "xmpp-pw", "forum-key",
        bytes(range(40)), "11111111-2222-3333-4444-555555555555", "66666666-7777-8888-9999-aaaaaaaaaaaa",
        "domain-api-key"),
    "http://localhost:40102": account(None, -1, None, None, None, None, None, None, None, None, None),
}

out = struct.pack(">I", len(entries))
for key in sorted(entries, reverse=True):  # a map is written from its last key to its first
    out += qstring(key) + entries[key]
sys.stdout.buffer.write(out)
